/*
 * Controls OBS over one kept connection and reads the OBS section of the configuration. Work for
 * OBS is wrapped in small functions (Pedido) and handed to detalle::_pedir, which takes the lock,
 * connects when needed, runs them and repeats them once on a fresh connection if the first breaks.
 * A Pedido must therefore bear being run twice and must not call _pedir itself, as the lock is not
 * recursive. A refusal by OBS (Rechazo) passes through _pedir, and ejecutar, hacer and foto turn
 * it into a short text. Starts and stops are confirmed by polling, with the lock free between
 * readings.
 */
#include "modulos/obs.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "comun/archivos.hpp"
#include "comun/secretos.hpp"
#include "comun/valores.hpp"
#include "plataforma/instalados.hpp"
#include "plataforma/procesos.hpp"

namespace kestrin::obs {

namespace {

// Looks for an "obs_" action in a button, in its `larga` and in each of its `pasos`, by calling
// itself on the nested values. Whatever is not an object answers false, which is also what ends
// the recursion.
bool usa(const Json& b) {
    if (!b.is_object()) return false;
    const Json& accion = valores::miembro(b, "accion");
    // rfind with position 0 tests the beginning alone: "obs_escena" matches, "mi_obs_escena" does
    // not. A null action is read as empty text and so cannot match.
    if (valores::texto_de(accion.is_null() ? Json("") : accion).rfind("obs_", 0) == 0) return true;
    if (usa(valores::miembro(b, "larga"))) return true;
    const Json& pasos = valores::miembro(b, "pasos");
    if (pasos.is_array())
        for (const auto& p : pasos)
            if (usa(p)) return true;
    return false;
}

// The section, or one of its parts, read where an object belongs: an empty
// value is an empty object, another kind is a malformed document.
const Json& objeto(const Json& v, const char* que) {
    // Static, so the reference handed out outlives the call. In the other case the result refers
    // to `v` itself, which the caller must keep alive.
    static const Json vacio = Json::object();
    if (valores::vacio(v)) return vacio;
    if (!v.is_object()) throw ErrorValidacion(std::string("La configuración de OBS está mal formada (") + que + ")");
    return v;
}

// The password keys of the section, protected in place; true when one was plain.
bool proteger_claves(Json& seccion) {
    bool cambiado = false;
    // proteger_en stands on the left of the || on purpose: the other way round, a change in
    // `contrasena` would short-circuit the call and leave `password` unprotected.
    for (const char* k : {"contrasena", "password"})
        if (auto it = seccion.find(k); it != seccion.end()) cambiado = secretos::proteger_en(*it) || cambiado;
    return cambiado;
}

}  // namespace

// These are both the default values and the list of known switches: opciones and validar_opciones
// drop a key that is not here. A new switch has to be added here before it can be stored or sent.
const Json& OPCIONES() {
    static const Json t = {{"escenas", true},  {"transiciones", true}, {"estudio", true}, {"fuentes", true},
                           {"filtros", true},  {"audio", true},        {"directo", true}, {"confirmar_directo", true},
                           {"grabar", true},   {"replay", true},       {"camara", true},  {"captura", true},
                           {"perfiles", true}, {"estado", true}};
    return t;
}

// Lays the stored switches over the defaults. With {"audio": false, "otra": true} stored, the
// result has audio off, the other switches on and no "otra". Throws ErrorValidacion when the
// section or its `opciones` is of the wrong kind.
Json opciones(const Json& config) {
    const Json& seccion = objeto(valores::miembro(config, "obs"), "obs");
    const Json& guardadas = objeto(valores::miembro(seccion, "opciones"), "opciones");
    Json r = OPCIONES();
    for (auto it = guardadas.begin(); it != guardadas.end(); ++it)
        if (r.contains(it.key())) r[it.key()] = valores::verdad(it.value());
    return r;
}

// Copies the switches and nothing else, so the host, port and password of the section do not
// travel to the tablet.
Json para_tablet(const Json& config) {
    Json r = Json::object();
    r["opciones"] = opciones(config);
    return r;
}

// Builds the new section to be stored and leaves `config` untouched. The other keys of the section
// are kept, and a plain password is protected in the copy on the way.
Json validar_opciones(const Json& cambios, const Json& config) {
    Json seccion = objeto(valores::miembro(config, "obs"), "obs");
    proteger_claves(seccion);
    // Changes that are not an object leave the stored switches as they were; the passwords have
    // been protected by then.
    if (!cambios.is_object()) return seccion;
    // Starting from the switches in force means that a message with one key changes that one and
    // keeps the rest.
    Json nuevas = opciones(config);
    for (auto it = cambios.begin(); it != cambios.end(); ++it)
        if (nuevas.contains(it.key())) nuevas[it.key()] = valores::verdad(it.value());
    seccion["opciones"] = std::move(nuevas);
    return seccion;
}

namespace {

// The password of a section: `contrasena`, else `password`, in plain form.
std::string contrasena_de(const Json& seccion) {
    // The first key that yields a password wins. An empty `contrasena`, or one that cannot be
    // opened, falls through to `password`, and the result is "" when neither helps.
    for (const char* k : {"contrasena", "password"}) {
        const Json& v = valores::miembro(seccion, k);
        if (valores::vacio(v)) continue;
        auto plano = secretos::abrir_valor(v);
        if (!plano) continue;  // protected by another user: as if it were not there
        return plano->is_string() ? plano->get<std::string>() : valores::texto_de(*plano);
    }
    return "";
}

}  // namespace

std::string contrasena(const Json& config) { return contrasena_de(valores::miembro(config, "obs")); }

// Changes `config` in place. True tells the caller that a plain password was replaced, so the
// document now differs from what was read; a missing or malformed section gives false.
bool proteger_secretos(Json& config) {
    if (!config.is_object()) return false;
    auto it = config.find("obs");
    return it != config.end() && it->is_object() && proteger_claves(*it);
}

// True as soon as one page is of type "obs" or holds a button that reaches an "obs_" action,
// nested ones included. Malformed pages and pages without a button list are skipped, not reported.
bool se_usa(const Json& config) {
    const Json& paginas = valores::miembro(config, "paginas");
    if (!paginas.is_array()) return false;
    for (const auto& p : paginas) {
        if (!p.is_object()) continue;
        const Json& tipo = valores::miembro(p, "tipo");
        if (tipo.is_string() && tipo.get_ref<const std::string&>() == "obs") return true;
        const Json& botones = valores::miembro(p, "botones");
        if (!botones.is_array()) continue;
        for (const auto& b : botones)
            if (usa(b)) return true;
    }
    return false;
}

// ---- The connection and request layer ----

namespace {

using detalle::Pedido;
using obs_cliente::Cliente;
using obs_cliente::Rechazo;
using Reloj = std::chrono::steady_clock;

// The one lock of every exchange with OBS, and the kept connection it guards.
std::mutex candado;
std::unique_ptr<Cliente> cliente;

// Both are atomic because _fijar_tiempos writes them, and _esperar reads the factor, without
// holding `candado`.
std::atomic<long long> espera_ms{3000};
std::atomic<double> escala{1.0};

// Pieces of input kinds, looked for anywhere in the name: "wasapi_input_capture" is found through
// "wasapi". con_sonido and listas share them.
const char* const TIPOS_AUDIO[] = {"wasapi", "input_capture", "output_capture", "pulse", "coreaudio", "alsa"};

// The text of a value read where text is wanted: "" for a missing or null one.
std::string texto(const Json& v) {
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

Json pedido(Cliente& c, const char* tipo, const Json& datos = Json::object()) { return c.pedir(tipo, datos); }

// One request that answers one field of its response.
Pedido campo(const char* tipo, const char* clave) {
    // A missing field makes at() throw, which _pedir takes as a bad answer and tries again. The
    // pointers are captured as they are, so `tipo` and `clave` must outlive the Pedido, as string
    // literals do.
    return [tipo, clave](Cliente& c) { return c.pedir(tipo).at(clave); };
}

// One request whose answer does not matter.
Pedido orden(const char* tipo, Json datos = Json::object()) {
    // The closure owns its data, so a second run after a reconnection sends exactly the same
    // request.
    return [tipo, datos = std::move(datos)](Cliente& c) {
        c.pedir(tipo, datos);
        return Json();
    };
}

// The caller must hold `candado`. Calling it without a connection does nothing, and the next
// conectar builds a new one.
void olvidar() noexcept {
    if (cliente) cliente->cerrar();
    cliente.reset();
}

// The caller must hold `candado`. A kept connection is returned without looking at `ajustes`, so a
// changed host, port or password counts from the next connection on. The checks run from the
// general to the particular (program, server, port, login) so that the user reads the message
// closest to the cause.
Cliente& conectar(const Json& ajustes) {
    if (cliente) return *cliente;
    if (!obs_abierto()) throw ErrorObs(obs_instalado() ? "Abre OBS primero" : "No encuentro OBS en este PC");
    const Json completos = detalle::_ajustes_completos(ajustes);
    // Set by _ajustes_completos when we have no password of our own and OBS's settings file says
    // that its server is off.
    if (completos["servidor_apagado"] == true) throw ErrorObs(AVISO_WEBSOCKET);
    const Json& p = completos["puerto"];
    // A list, an object or a text that spells no number leaves 4455 in place. The 64 bits keep an
    // oversized value intact until the range check below, which has to come before the cast to
    // int.
    std::int64_t puerto = 4455;
    if (p.is_number() || p.is_boolean() || p.is_string())
        if (auto n = valores::entero_de(p)) puerto = *n;
    // No connection can be made to such a port: said like a refused one.
    if (puerto < 1 || puerto > 65535) throw ErrorObs(AVISO_WEBSOCKET);
    // If the constructor throws, `cliente` stays null and the next request tries to connect again.
    // A network failure points to the server's settings; any other failure here is told as a wrong
    // password.
    try {
        cliente = std::make_unique<Cliente>(completos["host"].get<std::string>(), static_cast<int>(puerto),
                                            completos["contrasena"].get<std::string>(),
                                            std::chrono::milliseconds(espera_ms.load()));
    } catch (const obs_cliente::FalloRed&) {
        throw ErrorObs(AVISO_WEBSOCKET);
    } catch (const std::exception&) {
        throw ErrorObs("OBS no deja entrar: revisa la contraseña");
    }
    return *cliente;
}

// Carries the same `conectado` key as a full record, so the reader can tell both apart by that one
// field.
Json fallo_foto(const std::string& motivo) { return Json{{"conectado", false}, {"motivo", motivo}}; }

double redondo1(const Json& v) { return valores::redondear(v.get<double>(), 1); }

// The start and stop operations that wait for OBS to confirm.
struct Salida {
    // The status request, and the true/false field of its response that tells whether the
    // operation is on.
    const char* estado;
    const char* campo;
    const char* encender;
    const char* apagar;
    // Seconds to wait for the wanted state, before `escala` is applied.
    double limite;
    // The hecho texts are for a state seen in time and the falta texts for one that was not; "si"
    // goes with switching on, "no" with switching off.
    const char* hecho_si;
    const char* hecho_no;
    const char* falta_si;
    const char* falta_no;
};

const Salida GRABAR = {"GetRecordStatus",
                       "outputActive",
                       "StartRecord",
                       "StopRecord",
                       4,
                       "\u23fa\ufe0f Grabando",
                       "Grabación guardada",
                       "OBS no ha podido empezar a grabar: mira OBS en el PC",
                       "OBS sigue cerrando la grabación"};
const Salida DIRECTO = {"GetStreamStatus",
                        "outputActive",
                        "StartStream",
                        "StopStream",
                        8,
                        "\U0001F534 Directo empezado",
                        "Directo terminado",
                        "El directo no ha empezado: mira OBS en el PC",
                        "OBS sigue cerrando el directo"};
// Asks the same status request as GRABAR but reads another field. Here "on" means paused, so the
// request that switches on is PauseRecord and the one that switches off is ResumeRecord.
const Salida PAUSA = {"GetRecordStatus",
                      "outputPaused",
                      "PauseRecord",
                      "ResumeRecord",
                      2,
                      "\u23f8\ufe0f Grabación en pausa",
                      "\u23fa\ufe0f Grabando",
                      "OBS no deja pausar con tus ajustes de grabación",
                      "OBS no ha podido seguir grabando"};

// Brings an output to the wanted state and answers with a text for the user. Reading, order and
// wait are separate calls to _pedir, so requests from other threads can run between them.
std::string poner(const Salida& s, const Json& ajustes, bool querer) {
    const Pedido leer = campo(s.estado, s.campo);
    const bool ahora = valores::verdad(detalle::_pedir(ajustes, leer));
    // Nothing is sent when the state is already right, as OBS refuses to start what is running. A
    // stream that is already on gets no StartStream, the first reading of the wait succeeds, and
    // the answer is the text for a started stream.
    if (ahora != querer) detalle::_pedir(ajustes, orden(querer ? s.encender : s.apagar));
    // OBS accepts the order before the output has really started or stopped, hence the success
    // text waits until the status shows it.
    const bool visto = detalle::_esperar(ajustes, leer, querer, s.limite);
    if (visto) return querer ? s.hecho_si : s.hecho_no;
    return querer ? s.falta_si : s.falta_no;
}

// Whether an input of GetInputList carries sound.
bool con_sonido(Cliente& c, const Json& entrada) {
    std::string tipo;
    // The kind without a version comes first because the comparisons below are exact: a kind with
    // a version suffix would not equal "browser_source".
    for (const char* k : {"unversionedInputKind", "inputKind"}) {
        const Json& v = valores::miembro(entrada, k);
        if (v.is_string() && !v.get_ref<const std::string&>().empty()) {
            tipo = v.get<std::string>();
            break;
        }
    }
    // These kinds carry sound depending on a setting of the input, so the setting decides for them
    // and the capability bits are not looked at.
    const char* ajuste = tipo == "game_capture" || tipo == "window_capture" ? "capture_audio"
                         : tipo == "browser_source"                         ? "reroute_audio"
                                                                            : nullptr;
    if (ajuste != nullptr) {
        Json r = pedido(c, "GetInputSettings", {{"inputName", entrada.at("inputName")}});
        return valores::verdad(valores::miembro(r.at("inputSettings"), ajuste));
    }
    if (entrada.is_object() && entrada.contains("inputKindCaps")) {
        // The bit of value 2 decides: 3 & 2 is 2, so there is sound; 1 & 2 is 0, so there is none.
        // A value that cannot be read counts as no sound. When this field is present, the name
        // search below is not reached.
        auto caps = valores::entero_de(entrada["inputKindCaps"]);
        return caps && (*caps & 2) != 0;
    }
    if (tipo.empty()) return false;
    for (const char* f : TIPOS_AUDIO)
        if (tipo.find(f) != std::string::npos) return true;
    return false;
}

// `escena` and `id` together are what SetSceneItemEnabled needs to address the item. For a member
// of a group, `escena` therefore holds the name of the group and not that of the scene on show.
Json fuente_de(const Json& item, const std::string& escena, const std::string& grupo) {
    Json f = Json::object();
    f["escena"] = escena;
    f["id"] = item.at("sceneItemId");
    f["nombre"] = item.at("sourceName");
    f["visible"] = item.at("sceneItemEnabled");
    f["grupo"] = grupo;
    return f;
}

// The sources of a scene, last item first, each group followed by its members.
Json fuentes_de(Cliente& c, const std::string& escena) {
    Json r = Json::array();
    // Copied, not bound by reference: at() points into a response that is gone at the end of this
    // statement.
    const Json items = pedido(c, "GetSceneItemList", {{"sceneName", escena}}).at("sceneItems");
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        r.push_back(fuente_de(*it, escena, ""));
        // A missing `isGroup` reads as null, which differs from true, so the item is treated as a
        // plain source.
        if (valores::miembro(*it, "isGroup") != true) continue;
        const std::string grupo = it->at("sourceName").get<std::string>();
        // A group is asked for like a scene, by its own name. Its members are read in reverse too,
        // so the whole list keeps one direction.
        const Json miembros = pedido(c, "GetGroupSceneItemList", {{"sceneName", grupo}}).at("sceneItems");
        for (auto m = miembros.rbegin(); m != miembros.rend(); ++m) r.push_back(fuente_de(*m, grupo, grupo));
    }
    return r;
}

// The level in decibels with one decimal, or null where there is no useful figure: -23.456 gives
// -23.5, while -100 and anything lower give null.
Json db_de(const Json& v) {
    if (!v.is_number()) return Json();
    const double d = v.get<double>();
    if (!std::isfinite(d) || d <= -100) return Json();
    return valores::redondear(d, 1);
}

// An output that OBS may lack: {hay, activo}.
Json salida_opcional(Cliente& c, const char* tipo) {
    // A refusal means that this output is not to be had and must not spoil the rest of the record.
    // Other failures go on to _pedir, which can then reconnect.
    try {
        Json r = pedido(c, tipo);
        return Json{{"hay", true}, {"activo", r.at("outputActive")}};
    } catch (const Rechazo&) {
        return Json{{"hay", false}, {"activo", false}};
    }
}

// Gathers the whole state of the page in one Pedido, under one hold of the lock. `op` decides
// which parts are asked for, so a part that is switched off costs no requests, apart from the
// scene, studio, stream and recording states, which are read regardless. Fields read with at() are
// indispensable and their absence fails the run; those read with miembro may be missing.
Json leer_foto(Cliente& c, const Json& op) {
    auto si = [&op](const char* k) { return valores::verdad(op, k); };
    Json r = Json::object();
    r["conectado"] = true;
    const Json escenas = pedido(c, "GetSceneList");
    const bool estudio = pedido(c, "GetStudioModeEnabled").at("studioModeEnabled").get<bool>();
    r["actual"] = escenas.at("currentProgramSceneName");
    // Outside studio mode there is no preview, and the null here is what sends the source list
    // below to the program scene.
    r["previa"] = estudio ? valores::miembro(escenas, "currentPreviewSceneName") : Json();
    r["estudio"] = estudio;
    if (si("escenas") || si("estudio")) {
        Json l = Json::array();
        const Json& lista = escenas.at("scenes");
        // Walked backwards, as in listas, so that the page and the editor show the scenes in the
        // same order.
        for (auto it = lista.rbegin(); it != lista.rend(); ++it) l.push_back(it->at("sceneName"));
        r["escenas"] = std::move(l);
    }
    if (si("transiciones")) {
        const Json t = pedido(c, "GetSceneTransitionList");
        Json l = Json::array();
        for (const auto& x : t.at("transitions")) l.push_back(x.at("transitionName"));
        r["transiciones"] = std::move(l);
        r["transicion"] = valores::miembro(t, "currentSceneTransitionName");
        r["duracion"] = valores::miembro(pedido(c, "GetCurrentSceneTransition"), "transitionDuration");
    }
    if (si("fuentes") || si("filtros")) {
        const Json& previa = r["previa"];
        const bool hay_previa = previa.is_string() && !previa.get_ref<const std::string&>().empty();
        // With a preview, the sources are those of the scene being prepared; without one, those of
        // the scene on air. The name is copied before "fuentes" is added to the record it comes
        // from.
        const std::string escena = (hay_previa ? previa : r["actual"]).get<std::string>();
        r["fuentes"] = fuentes_de(c, escena);
    }
    if (si("audio")) {
        Json audio = Json::array();
        const Json entradas = pedido(c, "GetInputList").at("inputs");
        for (const auto& e : entradas) {
            // The try is inside the loop so that one refused input does not cost the others. The
            // entry is added as the last step, which keeps half-filled ones out of the list.
            try {
                if (!con_sonido(c, e)) continue;
                const Json nombre = e.at("inputName");
                const Json vol = pedido(c, "GetInputVolume", {{"inputName", nombre}});
                const Json mudo = pedido(c, "GetInputMute", {{"inputName", nombre}});
                Json a = Json::object();
                a["nombre"] = nombre;
                a["volumen"] = detalle::_mul_a_volumen(vol.at("inputVolumeMul").get<double>());
                a["db"] = db_de(valores::miembro(vol, "inputVolumeDb"));
                a["silencio"] = mudo.at("inputMuted");
                audio.push_back(std::move(a));
            } catch (const Rechazo&) {
                // OBS refused something about this input: it is left out.
            }
        }
        r["audio"] = std::move(audio);
    }
    // Read whatever the switches say. The "estado" part further down takes its lost and total
    // frames from this same answer instead of asking again.
    const Json emision = pedido(c, "GetStreamStatus");
    r["directo"] = Json{{"activo", emision.at("outputActive")},
                        {"ms", emision.at("outputDuration")},
                        {"bytes", emision.at("outputBytes")},
                        {"reconectando", emision.at("outputReconnecting")}};
    const Json grabacion = pedido(c, "GetRecordStatus");
    r["grabar"] = Json{{"activo", grabacion.at("outputActive")},
                       {"pausa", grabacion.at("outputPaused")},
                       {"ms", grabacion.at("outputDuration")}};
    if (si("replay")) r["replay"] = salida_opcional(c, "GetReplayBufferStatus");
    if (si("camara")) r["camara"] = salida_opcional(c, "GetVirtualCamStatus");
    if (si("perfiles")) {
        const Json perfiles = pedido(c, "GetProfileList");
        const Json colecciones = pedido(c, "GetSceneCollectionList");
        r["perfiles"] = perfiles.at("profiles");
        r["perfil"] = perfiles.at("currentProfileName");
        r["colecciones"] = colecciones.at("sceneCollections");
        r["coleccion"] = colecciones.at("currentSceneCollectionName");
    }
    if (si("estado")) {
        // The disk figure is divided by 1024 to get from megabytes to gigabytes: 51200 becomes
        // 50.0. `perdidos` counts frames the stream skipped, `lentos` those skipped while
        // rendering.
        const Json s = pedido(c, "GetStats");
        r["estado"] = Json{{"fps", redondo1(s.at("activeFps"))},
                           {"cpu", redondo1(s.at("cpuUsage"))},
                           {"disco_gb", valores::redondear(s.at("availableDiskSpace").get<double>() / 1024, 1)},
                           {"perdidos", emision.at("outputSkippedFrames")},
                           {"total", emision.at("outputTotalFrames")},
                           {"lentos", s.at("renderSkippedFrames")},
                           {"lentos_total", s.at("renderTotalFrames")}};
    }
    return r;
}

// A whole number of the message: a number cut toward zero or a text that
// spells one; `defecto` when missing; anything else is unusable.
std::int64_t entero_del_mensaje(const Json& msg, const char* clave, std::int64_t defecto) {
    // The default is for an absent key alone. A key that is present with null or a boolean goes on
    // to the exception, which hacer answers with a text.
    if (!msg.is_object() || !msg.contains(clave)) return defecto;
    const Json& v = msg[clave];
    if (v.is_number() || v.is_string())
        if (auto n = valores::entero_de(v)) return *n;
    throw ErrorValidacion("Eso no se ha podido cambiar");
}

// The time is written with hyphens because Windows does not allow a colon in a file name. Its 19
// characters and the closing zero fit in the buffer.
std::string hora_de_captura() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H-%M-%S", &local);
    return b;
}

}  // namespace

// The entries must be in lower case, since obs_abierto lowers the process name and then compares
// whole names.
const std::vector<std::string>& NOMBRES_OBS() {
    static const std::vector<std::string> t = {"obs64.exe", "obs32.exe", "obs.exe", "obs"};
    return t;
}

// A process without a name is compared as empty text and matches nothing. If the process list
// cannot be had, OBS counts as closed and no exception gets out.
bool obs_abierto() {
    try {
        const auto& nombres = NOMBRES_OBS();
        for (const auto& p : plataforma::procesos::lista()) {
            const std::string n = valores::minusculas(p.nombre.value_or(""));
            for (const auto& o : nombres)
                if (n == o) return true;
        }
    } catch (...) {
    }
    return false;
}

// Tries the usual program folders and then asks the platform. The error_code form makes a folder
// that cannot be examined count as absent instead of throwing. In this module the answer just
// chooses between two messages for the user.
bool obs_instalado() {
    for (const char* v : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        const char* carpeta = std::getenv(v);
        if (carpeta == nullptr || *carpeta == '\0') continue;
        std::error_code ec;
        if (std::filesystem::is_directory(std::filesystem::path(carpeta) / "obs-studio", ec)) return true;
    }
    return plataforma::instalados::obs();
}

namespace detalle {

// Reads the settings OBS keeps for its own server. The first variable that is set fixes the
// folder, and the others are not tried if the file is missing there. An unreadable or malformed
// file gives an empty object, so callers need no error handling.
Json _config_de_obs() {
    std::filesystem::path carpeta;
    if (const char* a = std::getenv("APPDATA"); a != nullptr && *a != '\0') {
        carpeta = a;
    } else if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0') {
        carpeta = x;  // where OBS keeps its settings on Linux
    } else if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        carpeta = std::filesystem::path(h) / ".config";
    } else {
        return Json::object();
    }
    try {
        std::string t =
            archivos::leer_texto(carpeta / "obs-studio" / "plugin_config" / "obs-websocket" / "config.json");
        // Removes a UTF-8 byte order mark, three bytes, so that the text handed to the parser
        // begins with the JSON itself.
        if (t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);
        Json j = json::leer(t);
        if (j.is_object()) return j;
    } catch (...) {
    }
    return Json::object();
}

// Completes the settings into host, port, password and whether the server is off. OBS's own file
// is consulted just when we have no password; with one, our port is used as it stands and the
// server is taken to be on.
Json _ajustes_completos(const Json& ajustes) {
    const Json& h = valores::miembro(ajustes, "host");
    const std::string host = valores::vacio(h) ? std::string("localhost") : texto(h);
    const Json& p = valores::miembro(ajustes, "puerto");
    Json puerto = valores::vacio(p) ? Json(4455) : p;
    std::string clave = contrasena_de(ajustes);
    bool apagado = false;
    if (clave.empty()) {
        const Json f = _config_de_obs();
        if (!f.empty()) {
            const Json& suyo = valores::miembro(f, "server_port");
            // A port other than the default was chosen by the user and stays: ours 5000 remains
            // 5000, while ours 4455 gives way to a 4460 in the file. Comparing as text treats 4455
            // and "4455" alike.
            if (valores::texto_de(puerto) == "4455" && valores::verdad(suyo)) puerto = suyo;
            // A file that does not mention authentication is read as requiring it, so its password
            // is used.
            const bool pide = f.contains("auth_required") ? valores::verdad(f["auth_required"]) : true;
            const Json& suya = valores::miembro(f, "server_password");
            if (pide && valores::verdad(suya)) clave = texto(suya);
            const Json& encendido = valores::miembro(f, "server_enabled");
            // An absent or odd value does not count as off: the connection is then attempted and
            // its result decides.
            if (encendido.is_boolean() && !encendido.get<bool>()) apagado = true;
        }
    }
    Json r = Json::object();
    r["host"] = host;
    r["puerto"] = puerto;
    r["contrasena"] = clave;
    r["servidor_apagado"] = apagado;
    return r;
}

// Runs `que` with the lock held from connecting to the last answer, so the requests of one Pedido
// are not mixed with those of another thread. The price is that a long Pedido keeps the others
// waiting.
Json _pedir(const Json& ajustes, const Pedido& que) {
    std::lock_guard g(candado);
    for (int intento = 0;; ++intento) {
        // Outside the try on purpose: what conectar throws already has its text for the user and
        // leaves at once, without a second attempt.
        Cliente& c = conectar(ajustes);
        try {
            return que(c);
        } catch (const obs_cliente::Agotado&) {
            // A timeout is not repeated, which would double the wait. The connection is dropped,
            // so the next request does not continue on one with an answer still pending.
            olvidar();
            throw ErrorObs("OBS tarda en contestar. Prueba otra vez");
        } catch (const Rechazo&) {
            // OBS did answer, so the connection is good and is kept; the caller gives the refusal
            // its meaning.
            throw;
        } catch (...) {
            // The connection broke (OBS restarted?) or the answer was not
            // what it should be: once more on a fresh connection.
            olvidar();
            // `intento` is 0 for the kept or first connection and 1 for the fresh one, so there
            // are two runs at the most.
            if (intento >= 1) throw ErrorObs("Abre OBS primero");
        }
    }
}

// Reads until the value equals `querido` or the time is up. There is at least one reading, even
// with no time given, and errors of _pedir pass to the caller.
bool _esperar(const Json& ajustes, const Pedido& leer, bool querido, double segundos) {
    const double factor = escala.load();
    const auto fin =
        Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(segundos * factor));
    const auto pausa = std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(0.2 * factor));
    for (;;) {
        if (valores::verdad(_pedir(ajustes, leer)) == querido) return true;
        // Checked after the reading, so a change that comes during the last pause is still seen.
        // With 4 seconds and a factor of 1 there are about 20 readings when OBS answers quickly.
        if (Reloj::now() > fin) return false;
        // _pedir has released the lock by now, so other requests get through during the pause.
        std::this_thread::sleep_for(pausa);
    }
}

// The form of olvidar for callers that do not hold the lock; inside a Pedido it would wait for
// itself.
void _olvidar_ahora() {
    std::lock_guard g(candado);
    olvidar();
}

// Tells whether a connection is being kept, not whether it still works: a broken one shows at the
// next request.
bool _hay_cliente() {
    std::lock_guard g(candado);
    return cliente != nullptr;
}

std::string _texto_error(const Rechazo& e) {
    // Without a code, or with one that is not listed, the answer is built from OBS's own comment,
    // or "sin motivo" if that is empty.
    if (e.codigo()) switch (*e.codigo()) {
            case 207:
                return "OBS aún se está abriendo. Prueba en unos segundos";
            case 500:
                return "Eso ya está en marcha en OBS";
            case 501:
                return "Eso ya está parado en OBS";
            case 600:
                return "OBS ya no tiene eso (¿le has cambiado el nombre?)";
            default:
                break;
        }
    return "OBS dice que no: " + (e.comentario().empty() ? std::string("sin motivo") : e.comentario());
}

std::string _texto_replay(const Rechazo& e) {
    // A refusal without a code does not equal 501 and so gets the advice to activate the buffer.
    if (e.codigo() == 501) return "La repetición está apagada: enciéndela en la página OBS";
    return "Activa el búfer de repetición en OBS";
}

std::string _grabar(const Json& ajustes, bool encender) { return poner(GRABAR, ajustes, encender); }
std::string _directo(const Json& ajustes, bool encender) { return poner(DIRECTO, ajustes, encender); }
std::string _pausar(const Json& ajustes, bool pausar) { return poner(PAUSA, ajustes, pausar); }

// Without `callar` the sound is toggled and the new state is taken from OBS's answer; with it,
// that state is set and no reading is needed. The text returned names the state that results.
std::string _silenciar(const Json& ajustes, const std::string& fuente, std::optional<bool> callar) {
    bool ahora;
    if (!callar) {
        ahora = valores::verdad(_pedir(ajustes, [&fuente](Cliente& c) {
            return c.pedir("ToggleInputMute", {{"inputName", fuente}}).at("inputMuted");
        }));
    } else {
        _pedir(ajustes, orden("SetInputMute", {{"inputName", fuente}, {"inputMuted", *callar}}));
        ahora = *callar;
    }
    return fuente + (ahora ? ": silenciado" : ": activado");
}

std::string _captura(const Json& ajustes) {
    // The scene, the folder and the capture go in one Pedido, so no other request of this program
    // can change the scene in between.
    const Json nombre = _pedir(ajustes, [](Cliente& c) {
        const Json escena = c.pedir("GetCurrentProgramScene").at("currentProgramSceneName");
        const std::string archivo = "Captura " + hora_de_captura() + ".png";
        // Closing separators are removed because one is added below: "C:/Videos/" becomes
        // "C:/Videos", and "/" becomes empty and gets its slash back.
        std::string carpeta = c.pedir("GetRecordDirectory").at("recordDirectory").get<std::string>();
        while (!carpeta.empty() && (carpeta.back() == '/' || carpeta.back() == '\\')) carpeta.pop_back();
        c.pedir("SaveSourceScreenshot",
                {{"sourceName", escena}, {"imageFormat", "png"}, {"imageFilePath", carpeta + "/" + archivo}});
        return Json(archivo);
    });
    return "\U0001F4F8 " + nombre.get<std::string>() + " (en la carpeta de grabaciones)";
}

// Turns the 0 to 100 of the slider into OBS's multiplier along a cubic curve, finer at the quiet
// end: 50 gives 0.5 cubed, 0.125. Values outside are brought to the nearest end, so 150 gives 1
// and -20 gives 0. Text that spells no number is rejected.
double _volumen_a_mul(const Json& valor) {
    std::optional<double> x;
    if (valor.is_number()) x = valor.get<double>();
    else if (valor.is_string()) x = valores::real_de(valor);
    if (!x) throw ErrorValidacion("Eso no se ha podido cambiar");
    double v = *x < 100.0 ? *x : 100.0;  // NaN stays at 100, as min(100, NaN) does
    v = v > 0.0 ? v : 0.0;
    return std::pow(v / 100, 3);
}

// The inverse of _volumen_a_mul: 0.125 has the cube root 0.5 and gives 50. The rounding matters,
// as pow can land slightly below the whole number and the cast would cut it to 49. An input
// amplified beyond 1 shows as 100.
std::int64_t _mul_a_volumen(double mul) {
    double m = mul > 0.0 ? mul : 0.0;  // NaN becomes 0
    m = m < 1.0 ? m : 1.0;
    return static_cast<std::int64_t>(valores::redondear(std::pow(m, 0.3333333333333333) * 100));
}

// `espera` reaches the connections made from now on, not the kept one. `factor` stretches or
// shrinks both the limit and the pause of the waits that start afterwards.
void _fijar_tiempos(std::chrono::milliseconds espera, double factor) {
    espera_ms = espera.count();
    escala = factor;
}

}  // namespace detalle

// ---- Button actions ----

std::string ejecutar(const std::string& accion, const std::string& valor, const Json& ajustes) {
    static const char* const conocidas[] = {"obs_escena", "obs_grabar", "obs_directo", "obs_micro", "obs_replay"};
    // Checked before anything else, so an unknown action neither looks for OBS nor opens a
    // connection.
    bool conocida = false;
    for (const char* c : conocidas) conocida = conocida || accion == c;
    if (!conocida) return "No conozco la acción '" + accion + "'";
    try {
        if (accion == "obs_escena") {
            detalle::_pedir(ajustes, orden("SetCurrentProgramScene", {{"sceneName", valor}}));
            return "Escena: " + valor;
        }
        // The button toggles: the present state is read and its opposite asked for. _grabar reads
        // the state again by itself before it sends an order. The stream below works the same way.
        if (accion == "obs_grabar")
            return detalle::_grabar(
                ajustes, !valores::verdad(detalle::_pedir(ajustes, campo("GetRecordStatus", "outputActive"))));
        if (accion == "obs_directo")
            return detalle::_directo(
                ajustes, !valores::verdad(detalle::_pedir(ajustes, campo("GetStreamStatus", "outputActive"))));
        if (accion == "obs_micro") return detalle::_silenciar(ajustes, valor);
        // Just obs_replay gets this far. A name added to `conocidas` without a branch above would
        // end up saving the replay.
        detalle::_pedir(ajustes, orden("SaveReplayBuffer"));
        return "Repetición guardada";
    } catch (const ErrorObs& e) {
        return e.what();
    } catch (const Rechazo& e) {
        // For a scene or a microphone any refusal is told as a name that does not exist, without
        // looking at the code.
        if (accion == "obs_escena") return "No hay ninguna escena '" + valor + "' en OBS";
        if (accion == "obs_micro") return "No hay ninguna fuente '" + valor + "' en OBS";
        if (accion == "obs_replay") return detalle::_texto_replay(e);
        return detalle::_texto_error(e);
    }
}

// ---- The OBS page ----

Json foto(const Json& ajustes, const Json& op) {
    // With OBS closed the kept connection is of no use; dropping it here makes the first record
    // after a restart begin with a new one.
    if (!obs_abierto()) {
        detalle::_olvidar_ahora();
        return fallo_foto(obs_instalado() ? "Abre OBS primero" : "No encuentro OBS en este PC");
    }
    try {
        // Each run starts from an empty record: a second run after a dropped
        // connection never mixes with the first.
        return detalle::_pedir(ajustes, [&op](Cliente& c) { return leer_foto(c, op); });
    } catch (const ErrorObs& e) {
        return fallo_foto(e.what());
    } catch (const Rechazo& e) {
        return fallo_foto(detalle::_texto_error(e));
    } catch (...) {
        return fallo_foto("OBS no ha contestado. Prueba otra vez");
    }
}

// Unlike foto, it does not turn failures into a result: ErrorObs and Rechazo reach the caller.
Json filtros(const Json& ajustes, const std::string& fuente) {
    return detalle::_pedir(ajustes, [&fuente](Cliente& c) {
        Json l = Json::array();
        const Json lista = c.pedir("GetSourceFilterList", {{"sourceName", fuente}}).at("filters");
        for (const auto& f : lista)
            l.push_back(Json{{"nombre", f.at("filterName")}, {"activo", f.at("filterEnabled")}});
        return l;
    });
}

// Pairs each action of the page with the switch of OPCIONES that permits it. Several share one:
// "pausa" goes with "grabar", "previa" and "pasar" with "estudio".
const std::vector<std::pair<std::string, std::string>>& NECESITA() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"escena", "escenas"},          {"previa", "estudio"},
        {"estudio", "estudio"},         {"pasar", "estudio"},
        {"transicion", "transiciones"}, {"duracion", "transiciones"},
        {"fuente", "fuentes"},          {"filtros", "filtros"},
        {"filtro", "filtros"},          {"volumen", "audio"},
        {"silencio", "audio"},          {"directo", "directo"},
        {"grabar", "grabar"},           {"pausa", "grabar"},
        {"replay", "replay"},           {"guardar_replay", "replay"},
        {"camara", "camara"},           {"captura", "captura"},
        {"perfil", "perfiles"},         {"coleccion", "perfiles"},
    };
    return t;
}

// Carries out one action of the page and returns the text to show, where "" means there is nothing
// to say. An action missing from NECESITA is ignored with "", and one whose switch is off gets an
// explanation; neither reaches OBS.
std::string hacer(const std::string& accion, const Json& msg, const Json& ajustes, const Json& op) {
    const std::string* interruptor = nullptr;
    for (const auto& [a, s] : NECESITA())
        if (a == accion) interruptor = &s;
    if (interruptor == nullptr) return "";
    if (!valores::verdad(op, *interruptor)) return "Esa función de OBS está apagada (⚙️ de la página OBS)";
    const std::string nombre = valores::cortar(texto(valores::miembro(msg, "nombre")), 300);
    const bool encender = valores::verdad(msg, "encender");
    try {
        if (accion == "directo") return detalle::_directo(ajustes, encender);
        if (accion == "grabar") return detalle::_grabar(ajustes, encender);
        if (accion == "pausa") return detalle::_pausar(ajustes, encender);
        if (accion == "captura") return detalle::_captura(ajustes);
        if (accion == "silencio") {
            // The result text is dropped and the action ends without a message.
            detalle::_silenciar(ajustes, nombre, encender);
            return "";
        }
        if (accion == "guardar_replay") {
            detalle::_pedir(ajustes, orden("SaveReplayBuffer"));
            return "\U0001F3AC Repetición guardada";
        }
        // The one-request actions: every value is read before OBS is asked.
        Pedido que;
        std::string hecho;
        if (accion == "escena") {
            que = orden("SetCurrentProgramScene", {{"sceneName", nombre}});
        } else if (accion == "previa") {
            que = orden("SetCurrentPreviewScene", {{"sceneName", nombre}});
        } else if (accion == "estudio") {
            que = orden("SetStudioModeEnabled", {{"studioModeEnabled", encender}});
            hecho = encender ? "Modo estudio encendido" : "Modo estudio apagado";
        } else if (accion == "pasar") {
            que = orden("TriggerStudioModeTransition");
        } else if (accion == "transicion") {
            que = orden("SetCurrentSceneTransition", {{"transitionName", nombre}});
        } else if (accion == "duracion") {
            // A missing time counts as 300 ms, and the rest is held between 50 and 20000: 10
            // becomes 50 and 60000 becomes 20000.
            const std::int64_t ms = std::clamp<std::int64_t>(entero_del_mensaje(msg, "ms", 300), 50, 20000);
            que = orden("SetCurrentSceneTransitionDuration", {{"transitionDuration", ms}});
        } else if (accion == "fuente") {
            const std::int64_t id = entero_del_mensaje(msg, "id", 0);
            que = orden("SetSceneItemEnabled", {{"sceneName", texto(valores::miembro(msg, "escena"))},
                                                {"sceneItemId", id},
                                                {"sceneItemEnabled", encender}});
        } else if (accion == "filtro") {
            que = orden("SetSourceFilterEnabled", {{"sourceName", nombre},
                                                   {"filterName", texto(valores::miembro(msg, "filtro"))},
                                                   {"filterEnabled", encender}});
        } else if (accion == "volumen") {
            // An absent value means volume 0. A present one of the wrong kind, null included,
            // makes _volumen_a_mul throw before anything is sent.
            const Json valor = msg.is_object() && msg.contains("valor") ? msg["valor"] : Json(0);
            que = orden("SetInputVolume", {{"inputName", nombre}, {"inputVolumeMul", detalle::_volumen_a_mul(valor)}});
        } else if (accion == "replay") {
            que = orden(encender ? "StartReplayBuffer" : "StopReplayBuffer");
            hecho = encender ? "Búfer de repetición encendido" : "Búfer de repetición apagado";
        } else if (accion == "camara") {
            que = orden(encender ? "StartVirtualCam" : "StopVirtualCam");
            hecho = encender ? "Cámara virtual encendida" : "Cámara virtual apagada";
        } else if (accion == "perfil") {
            que = orden("SetCurrentProfile", {{"profileName", nombre}});
            hecho = "Perfil: " + nombre;
        } else if (accion == "coleccion") {
            que = orden("SetCurrentSceneCollection", {{"sceneCollectionName", nombre}});
            hecho = "Colección: " + nombre;
        } else {
            return "";  // "filtros" comes here only while its switch is off, answered above
        }
        // `hecho` was prepared beforehand but is returned just after OBS has accepted; a refusal
        // or a failure leaves through the catches below.
        detalle::_pedir(ajustes, que);
        return hecho;
    } catch (const ErrorObs& e) {
        return e.what();
    } catch (const Rechazo& e) {
        const auto codigo = e.codigo();
        if ((accion == "replay" || accion == "guardar_replay") && (codigo == 501 || codigo == 604))
            return detalle::_texto_replay(e);
        // Code 500 would read as "already running" in _texto_error, which explains nothing when
        // changing a profile or collection, so here the user is told what to stop.
        if ((accion == "perfil" || accion == "coleccion") && codigo == 500)
            return "Para el directo y la grabación antes de cambiar";
        return detalle::_texto_error(e);
    } catch (const ErrorValidacion&) {
        return "Eso no se ha podido cambiar";
    }
}

// ---- OBS's state and the editor's lists ----

Json estado(const Json& ajustes, const Json& micros) {
    // A light state for the buttons: recording, streaming and which of `micros` are muted. Null
    // stands for OBS closed and for any failure, so the caller has no exceptions to handle.
    if (!obs_abierto()) {
        detalle::_olvidar_ahora();
        return Json();
    }
    try {
        return detalle::_pedir(ajustes, [&micros](Cliente& c) {
            Json silenciados = Json::array();
            if (micros.is_array())
                for (const auto& m : micros) {
                    const std::string nombre = texto(m);
                    try {
                        // The inner catches leave out of the muted list an input that OBS refuses
                        // or is late to answer, and go on with the next. A broken connection is
                        // not caught there and makes _pedir start over with an empty list.
                        if (valores::verdad(c.pedir("GetInputMute", {{"inputName", nombre}}).at("inputMuted")))
                            silenciados.push_back(nombre);
                    } catch (const Rechazo&) {
                    } catch (const obs_cliente::Agotado&) {
                    }
                }
            Json r = Json::object();
            r["grabando"] = c.pedir("GetRecordStatus").at("outputActive");
            r["directo"] = c.pedir("GetStreamStatus").at("outputActive");
            r["silenciados"] = std::move(silenciados);
            return r;
        });
    } catch (...) {
        return Json();
    }
}

// Lists for the editor. The three keys exist from the start, so on a failure the caller finds
// empty lists and the reason in `error`, which is null when all went well.
Json listas(const Json& ajustes) {
    Json r = Json::object();
    r["escenas"] = Json::array();
    r["micros"] = Json::array();
    r["error"] = nullptr;
    if (!obs_abierto()) {
        r["error"] = obs_instalado() ? "Abre OBS primero" : "No encuentro OBS en este PC";
        return r;
    }
    try {
        Json dos = detalle::_pedir(ajustes, [](Cliente& c) {
            Json escenas = Json::array();
            const Json lista = c.pedir("GetSceneList").at("scenes");
            for (auto it = lista.rbegin(); it != lista.rend(); ++it) escenas.push_back(it->at("sceneName"));
            const Json entradas = c.pedir("GetInputList").at("inputs");
            Json audio = Json::array();
            Json todas = Json::array();
            for (const auto& e : entradas) {
                // Added before the kind is looked at, so an input without a readable kind still
                // counts for the fallback list.
                todas.push_back(e.at("inputName"));
                const Json& k = valores::miembro(e, "inputKind");
                if (!k.is_string()) continue;
                const std::string tipo = valores::minusculas(k.get<std::string>());
                for (const char* f : TIPOS_AUDIO)
                    if (tipo.find(f) != std::string::npos) {
                        audio.push_back(e.at("inputName"));
                        break;
                    }
            }
            // If no kind is recognised as sound, every input is offered rather than an empty list.
            // Json::array is explicit because plain braces around two lists of two names could be
            // taken for the keys and values of an object.
            return Json::array({std::move(escenas), audio.empty() ? std::move(todas) : std::move(audio)});
        });
        r["escenas"] = std::move(dos[0]);
        r["micros"] = std::move(dos[1]);
    } catch (const ErrorObs& e) {
        r["error"] = e.what();
    } catch (...) {
        r["error"] = "OBS no ha contestado. Prueba otra vez";
    }
    return r;
}
}  // namespace kestrin::obs
