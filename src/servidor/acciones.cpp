/*
 * Turns a JSON button record into an action on the PC and a short notice text. A press goes from
 * `boton` through `preparar_boton`, which picks the normal or long-press record and holds back a
 * dangerous one, to `correr_boton`, which turns exceptions into text around `ejecutar`. `ejecutar`
 * looks the name up in a fixed table, then tries the "obs_" prefix. A macro calls `ejecutar` again
 * for its steps, so records can nest. Settings come from a document snapshot taken during the
 * press.
 */
#include "servidor/acciones.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/audio.hpp"
#include "modulos/claude_app.hpp"
#include "modulos/cs2.hpp"
#include "modulos/ia.hpp"
#include "modulos/musica.hpp"
#include "modulos/obs.hpp"
#include "modulos/sistema.hpp"
#include "modulos/twitch.hpp"
#include "modulos/ventanas.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/procesos.hpp"
#include "plataforma/teclado.hpp"
#include "comun/documento.hpp"

namespace kestrin::servidor {

namespace teclado = plataforma::teclado;

namespace {

// A field as text: missing or null gives `defecto`, a text itself, anything
// else its text form.
std::string campo(const Json& r, std::string_view clave, const std::string& defecto = "") {
    if (!r.is_object()) return defecto;
    auto it = r.find(clave);
    if (it == r.end() || it->is_null()) return defecto;
    return it->is_string() ? it->get<std::string>() : valores::texto_de(*it);
}

// Empty pieces are kept: "a++b" split at '+' gives "a", "" and "b". An empty text gives one empty
// piece, so the result has at least one element.
std::vector<std::string> partir(const std::string& s, char sep) {
    std::vector<std::string> r;
    std::string::size_type a = 0;
    for (;;) {
        auto b = s.find(sep, a);
        r.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) return r;
        a = b + 1;
    }
}

// The last component of a path (either slash), without its extension, with
// its first letter in upper case and the rest in lower case.
std::string nombre_visible(const std::string& valor) {
    // Without a slash the whole text is the name; "C:\apps\EDITOR.exe" leaves "EDITOR.exe" here
    // and ends as "Editor".
    std::string base = valor.substr(valor.find_last_of("/\\") == std::string::npos ? 0 : valor.find_last_of("/\\") + 1);
    auto punto = base.rfind('.');
    // Leading dots do not start an extension: ".perfil" and "..x" stay whole, while "a.tar.gz"
    // loses just ".gz".
    if (punto != std::string::npos && punto > 0 && base.find_first_not_of('.') < punto) base.resize(punto);
    return valores::capitalizar(base);
}

std::int64_t entero_del_paso(const Json& paso, const char* que) {
    // A value that does not convert to an integer throws, which ends the macro at this step; the
    // message quotes the value so that the user can find it.
    auto n = valores::entero_de(valores::miembro(paso, "valor"));
    if (!n)
        throw ErrorValidacion(std::string("Valor no válido en el paso '") + que +
                              "': " + valores::texto_de(valores::miembro(paso, "valor")));
    return *n;
}

// Runs the steps in order on the calling thread. An exception from a step skips the rest and the
// closing notice, and what earlier steps did is not undone. Without a `pasos` array it reports 0
// steps.
std::string macro(const Json& boton, const std::string&) {
    int hechos = 0;
    const Json& pasos = valores::miembro(boton, "pasos");
    if (pasos.is_array()) {
        for (const auto& paso : pasos) {
            const Json& a = valores::miembro(paso, "accion");
            // A step whose `accion` is missing or not a text becomes "" here and falls through to
            // `ejecutar`, which throws the fitting error.
            const std::string accion = a.is_string() ? a.get<std::string>() : "";
            // "esperar" and "volumen" exist just as macro steps: they are not in ACCIONES, so a
            // button with one of them gets the unknown-action text.
            if (accion == "esperar") {
                auto ms = entero_del_paso(paso, "esperar");
                if (ms < 0) throw ErrorValidacion("Una espera no puede ser negativa");
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            } else if (accion == "volumen") {
                audio::poner_volumen(entero_del_paso(paso, "volumen"));
            } else {
                ejecutar(paso);  // its text is dropped: a macro sends one notice
            }
            ++hechos;
        }
    }
    // A missing or empty `texto` falls back to "Macro", so three steps without a title give
    // "Macro: 3 pasos hechos".
    const Json& texto = valores::miembro(boton, "texto");
    std::string titulo = valores::verdad(texto) ? valores::texto_de(texto) : "Macro";
    return titulo + ": " + std::to_string(hechos) + " pasos hechos";
}

std::string comando_cs2(const Json&, const std::string& valor) {
    // The temporary snapshot is released at the end of this statement, so the settings are held by
    // value rather than by reference.
    Json aj = cs2::ajustes(documento::instantanea()->doc());
    if (!valores::verdad(aj, "comandos")) return "Enciende los comandos en 🎯⚙️ (ajustes de CS2)";
    return cs2::ejecutar(valor, campo(aj, "tecla"), cs2::equipo_actual());
}

std::string frase(const Json&, const std::string& valor) {
    // The button carries just the key of the phrase; its text is looked up at press time, so an
    // edited phrase needs no change to the button.
    auto f = ajustes::frase(documento::instantanea()->doc(), valor);
    if (!f) return "Esa frase ya no existe";
    if (!teclado::disponible()) return "Escribir no está disponible";
    return sistema::escribir(campo(*f, "texto"), valores::verdad(*f, "enter"));
}

// Tries to bring the window forward first, and opens `si_no_esta` when that fails and the field is
// set. The full `valor` goes to the window search; the shortened name is for the notices.
std::string enfocar(const Json& boton, const std::string& valor) {
    const std::string nombre = nombre_visible(valor);
    if (ventanas::enfocar(valor)) return nombre + " al frente";
    const Json& si_no_esta = valores::miembro(boton, "si_no_esta");
    if (valores::verdad(si_no_esta)) {
        plataforma::abrir::abrir(si_no_esta.is_string() ? si_no_esta.get<std::string>()
                                                        : valores::texto_de(si_no_esta));
        return "Abriendo " + nombre;
    }
    return nombre + " no está abierto";
}

}  // namespace

const std::map<std::string, std::string>& TECLAS_MUSICA() {
    static const std::map<std::string, std::string> t = {
        {"playpause", "playpause"}, {"siguiente", "nexttrack"}, {"anterior", "prevtrack"}};
    return t;
}

namespace {

// One action: the record as it came, and its `valor` as text.
using Accion = std::string (*)(const Json& boton, const std::string& valor);

// A button without `texto` shows its `valor`, while one whose `texto` is null shows "None". If
// opening throws, no success text is made.
std::string abrir(const Json& boton, const std::string& valor) {
    plataforma::abrir::abrir(valor);
    return "Abierto: " + (boton.contains("texto") ? campo(boton, "texto", "None") : valor);
}

std::string web(const Json&, const std::string& valor) {
    plataforma::abrir::web(valor);
    return "Web abierta";
}

std::string atajo(const Json&, const std::string& valor) {
    if (!teclado::disponible()) return "Atajos no disponibles";
    // "ctrl+shift+s" becomes the three keys of one chord.
    teclado::acorde(partir(valor, '+'));
    return "Atajo " + valor;
}

std::string tecla(const Json&, const std::string& valor) {
    if (!teclado::disponible()) return "Teclas no disponibles";
    teclado::pulsar(valor);
    return "Tecla " + valor;
}

std::string comando(const Json&, const std::string& valor) {
    plataforma::procesos::lanzar_linea(valor);
    return "Comando lanzado";
}

std::string claude(const Json& boton, const std::string& valor) {
    return claude_app::pedir(valor, valores::verdad(boton, "enviar"));
}

// A record without `destino` goes to "claude".
std::string pedir_ia(const Json& boton, const std::string& valor) {
    return ia::pedir(campo(boton, "destino", "claude"), valor, valores::verdad(boton, "enviar"));
}

std::string de_sistema(const Json&, const std::string& valor) { return sistema::accion(valor); }

std::string de_twitch(const Json&, const std::string& valor) { return twitch::boton(valor); }

std::string micro(const Json&, const std::string&) {
    // Two questions in one result: empty means that no microphone was found, and the value inside
    // tells whether it is now silenced.
    auto silenciado = audio::silenciar_micro();
    if (!silenciado) return "No encuentro el micrófono";
    return *silenciado ? "Micro silenciado" : "Micro activado";
}

// The empty text means that no notice is sent. `es_rapida` relies on this action doing nothing
// else.
std::string solo_dato(const Json&, const std::string&) { return ""; }

// Every action by its name; the OBS actions ("obs_…") go by their prefix.
const std::map<std::string, Accion, std::less<>>& ACCIONES() {
    // Built on first use, which C++ makes thread-safe for a local static, and constant afterwards,
    // so several workers can look names up without a lock.
    static const std::map<std::string, Accion, std::less<>> t = {
        {"abrir", abrir},   {"web", web},     {"atajo", atajo},        {"tecla", tecla},         {"comando", comando},
        {"claude", claude}, {"ia", pedir_ia}, {"sistema", de_sistema}, {"cs2", comando_cs2},     {"twitch", de_twitch},
        {"micro", micro},   {"frase", frase}, {"macro", macro},        {"solo_dato", solo_dato}, {"enfocar", enfocar},
    };
    return t;
}

std::string de_obs(const std::string& accion, const std::string& valor) {
    // The snapshot needs a name here: `seccion` refers into its document and must stay valid until
    // the OBS call returns. A section that is not an object is replaced by an empty one.
    const auto foto = documento::instantanea();
    const Json& seccion = valores::miembro(foto->doc(), "obs");
    return obs::ejecutar(accion, valor, seccion.is_object() ? seccion : Json::object());
}

}  // namespace

// A malformed record throws, whereas a well-formed one with an unknown name returns a text.
// Callers that cannot take exceptions use `correr_boton`.
std::string ejecutar(const Json& boton) {
    if (!boton.is_object()) throw ErrorValidacion("Acción mal formada");
    auto it = boton.find("accion");
    if (it == boton.end()) throw ErrorValidacion("Falta la acción");
    if (!it->is_string()) throw ErrorValidacion("La acción no es un texto");
    const std::string accion = it->get<std::string>();
    // Handlers receive `valor` as text whatever its JSON type: the number 50 arrives as "50", and
    // a missing one as "".
    const std::string valor = campo(boton, "valor");
    if (auto a = ACCIONES().find(accion); a != ACCIONES().end()) return a->second(boton, valor);
    // `rfind` from position 0 can match just at the start, so this is a prefix test. The table
    // above has priority over it.
    if (accion.rfind("obs_", 0) == 0) return de_obs(accion, valor);
    return "No conozco la acción '" + accion + "'";
}

namespace {
bool pulsacion_larga(const Json& boton, const Json& mensaje) {
    return valores::verdad(mensaje, "larga") && valores::verdad(valores::miembro(boton, "larga"));
}
}  // namespace

// The long-press record inherits nothing but `texto`, and its own fields overwrite that. A button
// {texto: "Luz", accion: "web", larga: {accion: "tecla", valor: "f5"}} gives {texto: "Luz",
// accion: "tecla", valor: "f5"}. If `larga` is set but is no object, the record has no `accion`
// and `ejecutar` rejects it.
Json registro_de_pulsacion(const Json& boton, const Json& mensaje) {
    if (!pulsacion_larga(boton, mensaje)) return boton;
    const Json& larga = valores::miembro(boton, "larga");
    Json r = Json::object();
    r["texto"] = boton.is_object() && boton.contains("texto") ? boton["texto"] : Json("");
    if (larga.is_object())
        for (auto it = larga.begin(); it != larga.end(); ++it) r[it.key()] = it.value();
    return r;
}

namespace {
// Fills one of `propio` and `boton`, or neither when the button was not found or needs confirming.
Pulsacion preparar(const Json* b, const Json& mensaje) {
    Pulsacion p;
    if (b == nullptr) return p;
    if (pulsacion_larga(*b, mensaje)) p.propio = registro_de_pulsacion(*b, mensaje);
    else p.boton = b;
    // Danger is judged on the record chosen above, so a long press can need confirming although
    // the normal press of the same button does not.
    p.confirmar = sistema::es_peligroso(*p.registro()) && !valores::verdad(mensaje, "confirmado");
    // Clearing both leaves `registro()` null, so a caller that overlooks `confirmar` still has
    // nothing to run.
    if (p.confirmar) {
        p.boton = nullptr;
        p.propio.reset();
    }
    return p;
}

// The id is read as text: the number 5 presses the button "5".
Json id_de(const Json& mensaje) { return valores::texto_de_miembro(mensaje, "id"); }
}  // namespace

Pulsacion preparar_boton(const Json& config, const Json& mensaje) {
    // The lookup only reads the document; no copy of it is made per press.
    return preparar(documento::buscar_boton(const_cast<Json&>(config), id_de(mensaje)), mensaje);
}

Pulsacion preparar_boton(const documento::Instantanea& foto, const Json& mensaje) {
    return preparar(documento::buscar_boton(foto, id_de(mensaje)), mensaje);
}

// A name that `ejecutar` would not recognise counts as slow too, and so does a macro, whatever its
// steps are.
bool es_rapida(const Json& registro) {
    const Json& a = valores::miembro(registro, "accion");
    if (!a.is_string()) return true;  // answered with its error at once
    // Only what touches no desktop: opening, keys and commands start a
    // program or talk to the display on a real one.
    return a.get_ref<const std::string&>() == "solo_dato";
}

std::string correr_boton(const Json& registro) {
    try {
        return ejecutar(registro);
    } catch (const std::exception& e) {
        return std::string("Error: ") + e.what();
    } catch (...) {
        return "Error: fallo desconocido";
    }
}

std::string boton(const Json& mensaje) {
    // Must stay in scope until `correr_boton` returns: for a normal press the record is a pointer
    // into this snapshot's document.
    const auto foto = documento::instantanea();
    Pulsacion p = preparar_boton(*foto, mensaje);
    // Tested before the record, which is null in this case as well; the other order would send no
    // notice instead of asking for confirmation.
    if (p.confirmar) return CONFIRMALO;
    if (!p.registro()) return "";
    return correr_boton(*p.registro());
}

void pulsar_tecla_musica(const std::string& accion) {
    if (!teclado::disponible()) return;
    auto it = TECLAS_MUSICA().find(accion);
    // "siguiente" presses "nexttrack"; a name outside the table is passed on as the key itself.
    teclado::pulsar(it == TECLAS_MUSICA().end() ? accion : it->second);
}

void controlar_musica(const std::string& accion) {
    if (!musica::control(accion)) pulsar_tecla_musica(accion);
}

}  // namespace kestrin::servidor
