/*
 * Checks the tablet's pages as they come in and rebuilds them from the keys it knows, so anything
 * else is left out of the result. validar walks the list through pagina and boton, which hand
 * actions to _accion and live data to _en_vivo; macro steps go through _paso, which returns to
 * _accion for ordinary actions. One set of used ids is passed through the whole walk, keeping
 * button ids unique across pages. Bad values mostly throw ErrorValidacion and end the walk, though
 * some optional ones are dropped or clamped. guardar stores a list only after the whole of it has
 * passed.
 */
#include "modulos/paginas.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"
#include "modulos/en_vivo.hpp"
#include "modulos/ia.hpp"
#include "modulos/versiones.hpp"

namespace kestrin::paginas {

const std::set<std::string>& ACCIONES() {
    static const std::set<std::string> t = {"abrir",      "atajo",          "claude",     "comando",    "cronometro",
                                            "cs2",        "enfocar",        "frase",      "ia",         "macro",
                                            "micro",      "obs_directo",    "obs_escena", "obs_grabar", "obs_micro",
                                            "obs_replay", "panel_procesos", "pomodoro",   "sistema",    "solo_dato",
                                            "tecla",      "temporizador",   "twitch",     "uso_claude", "web"};
    return t;
}

// The button actions minus seven, plus esperar and volumen, which exist only as steps because
// _accion does not know them. Leaving macro out is what keeps a macro from holding another one and
// bounds the recursion between _paso and _accion. An action added to ACCIONES becomes a valid step
// too unless it is erased here.
const std::set<std::string>& ACCIONES_PASO() {
    static const std::set<std::string> t = [] {
        std::set<std::string> r = ACCIONES();
        for (const char* fuera :
             {"cronometro", "macro", "panel_procesos", "pomodoro", "solo_dato", "temporizador", "uso_claude"})
            r.erase(fuera);
        r.insert("esperar");
        r.insert("volumen");
        return r;
    }();
    return t;
}

const std::set<std::string>& SISTEMA() {
    static const std::set<std::string> t = {"apagar",      "bloquear",  "cerrar_sesion", "hibernar",
                                            "no_molestar", "reiniciar", "suspender"};
    return t;
}

const std::vector<std::string>& TWITCH() {
    static const std::vector<std::string> t = {"clip",        "marcador",  "anuncio", "escudo",
                                               "solo_emotes", "solo_subs", "lento",   "seguidores"};
    return t;
}

const std::set<std::string>& TIPOS_PAGINA() {
    static const std::set<std::string> t = {"botones",   "sonidos",       "chat",           "procesos",  "mezclador",
                                            "musica",    "obs",           "twitch",         "cs2",       "cs2_lineups",
                                            "cs2_miras", "cs2_historial", "cs2_servidores", "cs2_pronto"};
    return t;
}

const std::set<std::string>& SECCIONES() {
    static const std::set<std::string> t = {"cs2"};
    return t;
}

namespace {

// True also for a key whose value is null, and false, not an error, when `objeto` is no object.
bool hay(const Json& objeto, const char* clave) { return objeto.is_object() && objeto.contains(clave); }

// The member, or `defecto` when the key is missing (a null value is kept).
Json o_defecto(const Json& objeto, const char* clave, const Json& defecto) {
    return hay(objeto, clave) ? objeto.at(clave) : defecto;
}

bool es_texto_de(const Json& v, const std::set<std::string>& tabla) {
    // The type test has to come first, since get<std::string> throws on a value that is not text.
    return v.is_string() && tabla.count(v.get<std::string>()) > 0;
}

// How a value that is not text reads inside a message.
std::string en_mensaje(const Json& v) { return v.is_string() ? v.get<std::string>() : valores::texto_de(v); }

// Returns the text unchanged or throws; nothing is trimmed or cut to fit. A null is refused like
// any other value that is not text, so a default from o_defecto helps only when the key is
// missing.
std::string _texto(const Json& valor, const std::string& campo, std::size_t maximo = 2000) {
    if (!valor.is_string()) throw ErrorValidacion("'" + campo + "' tiene que ser texto");
    const std::string& s = valor.get_ref<const std::string&>();
    if (valores::largo(s) > maximo) throw ErrorValidacion("'" + campo + "' es demasiado largo");
    return s;
}

// Declared ahead because _accion and _paso call each other.
Json _paso(const Json& datos, const std::string& donde);

Json _accion(const Json& datos, const std::string& donde) {
    const std::string accion = _texto(o_defecto(datos, "accion", ""), "accion", 2000);

    // A macro is finished here: its valor is always stored empty and each step is rebuilt by
    // _paso. The step number in messages counts from 1, so a fault in pasos[0] reads "paso 1".
    if (accion == "macro" && hay(datos, "pasos")) {
        const Json& pasos = datos.at("pasos");
        if (!pasos.is_array() || pasos.empty() || pasos.size() > MAX_PASOS)
            throw ErrorValidacion(donde + ": una macro necesita entre 1 y " + std::to_string(MAX_PASOS) + " pasos");
        Json limpios = Json::array();
        for (std::size_t i = 0; i < pasos.size(); ++i)
            limpios.push_back(_paso(pasos[i], donde + ", paso " + std::to_string(i + 1)));
        return Json{{"accion", "macro"}, {"valor", ""}, {"pasos", std::move(limpios)}};
    }

    const Json& valor = valores::miembro(datos, "valor");
    if (accion == "cs2") {
        try {
            // Checked for its exception alone; the text itself is stored further down. The catch
            // puts the button's name in front of the message, so the user can tell which button
            // failed.
            cs2::validar_comando(o_defecto(datos, "valor", ""));
        } catch (const ErrorValidacion& e) {
            throw ErrorValidacion(donde + ": " + e.what());
        }
    }
    if (accion == "sistema" && !es_texto_de(valor, SISTEMA()))
        throw ErrorValidacion(donde + ": elige qué hace el botón de sistema");
    if (accion == "twitch") {
        const auto& ops = TWITCH();
        if (!valor.is_string() || std::find(ops.begin(), ops.end(), valor.get<std::string>()) == ops.end())
            throw ErrorValidacion(donde + ": elige qué hace el botón de Twitch");
    }
    // A macro that gets this far had no "pasos" key, so it is refused with the same message as an
    // unknown action. A missing accion, read as empty text, ends here too.
    if (ACCIONES().count(accion) == 0 || accion == "macro")
        throw ErrorValidacion(donde + ": no conozco la acción '" + accion + "'");

    Json r = Json::object();
    r["accion"] = accion;
    r["valor"] = _texto(o_defecto(datos, "valor", ""), "valor", 2000);
    if (accion == "enfocar" && valores::verdad(datos, "si_no_esta"))
        r["si_no_esta"] = _texto(datos.at("si_no_esta"), "si_no_esta", 2000);
    // Stored as a plain boolean even when the key is missing, so a reader always finds it on these
    // two actions.
    if (accion == "claude" || accion == "ia") r["enviar"] = valores::verdad(datos, "enviar");
    if (accion == "ia") {
        // A missing or empty destino means "claude"; a name that ia::destino does not know is
        // refused, not replaced.
        Json destino = valores::verdad(datos, "destino") ? datos.at("destino") : Json("claude");
        if (!destino.is_string() || ia::destino(destino.get<std::string>()) == nullptr)
            throw ErrorValidacion(donde + ": IA desconocida");
        r["destino"] = destino;
    }
    return r;
}

Json _paso(const Json& datos, const std::string& donde) {
    if (!datos.is_object()) throw ErrorValidacion(donde + ": paso mal formado");
    const std::string accion = _texto(o_defecto(datos, "accion", ""), "accion", 2000);
    if (ACCIONES_PASO().count(accion) == 0) throw ErrorValidacion(donde + ": no conozco la acción '" + accion + "'");
    // These two must be handled before the call to _accion, which would refuse them as unknown. A
    // missing valor counts as 0, and the number is stored as text like other actions' values: an
    // esperar of 1500 becomes "1500", while 60001 throws.
    if (accion == "esperar" || accion == "volumen") {
        auto n = valores::entero_de(o_defecto(datos, "valor", 0));
        if (!n) throw ErrorValidacion(donde + ": '" + accion + "' necesita un número");
        const std::int64_t tope = accion == "esperar" ? 60000 : 100;
        if (*n < 0 || *n > tope)
            throw ErrorValidacion(donde + ": '" + accion + "' tiene que estar entre 0 y " + std::to_string(tope));
        return Json{{"accion", accion}, {"valor", std::to_string(*n)}};
    }
    return _accion(datos, donde);
}

// Rebuilds a button's live data: a known tipo, a param and up to two colour thresholds. The
// thresholds are not compared with each other, so amarillo may be above or below rojo.
Json _en_vivo(const Json& datos, const std::string& donde) {
    const Json tipo = o_defecto(datos, "tipo", "");
    if (!tipo.is_string() || en_vivo::variante(tipo.get<std::string>()) == nullptr)
        throw ErrorValidacion(donde + ": dato en vivo desconocido");
    Json r = Json::object();
    r["tipo"] = tipo;
    r["param"] = _texto(o_defecto(datos, "param", ""), "param", 100);
    for (const char* umbral : {"amarillo", "rojo"}) {
        if (!hay(datos, umbral)) continue;
        const Json& v = datos.at(umbral);
        // Null or empty text means no threshold: the key is left out and does not count as an
        // error.
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) continue;
        auto n = valores::real_de(v);
        if (!n) throw ErrorValidacion(donde + ": el aviso de color tiene que ser un número");
        r[umbral] = *n;
    }
    return r;
}

// Draws until the id is free but does not record it; the caller must insert it in `usados`, or a
// later call could return the same one.
std::string id_nuevo(const std::set<std::string>& usados) {
    for (;;) {
        std::string id = "b" + azar::hex(4, false);
        if (usados.count(id) == 0) return id;
    }
}

// Expects text already in lower case, since capitals fail: "canal_1" passes, "Canal_1" and the
// two-letter "ab" do not.
bool canal_valido(const std::string& c) {
    if (c.size() < 3 || c.size() > 25) return false;
    return std::all_of(c.begin(), c.end(),
                       [](char x) { return (x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '_'; });
}

// Returns the cleaned button and adds its id to `usados`, so the order of the buttons decides who
// keeps a repeated id.
Json boton(const Json& b, std::set<std::string>& usados) {
    if (!b.is_object()) throw ErrorValidacion("Botón mal formado");
    const std::string texto = _texto(o_defecto(b, "texto", ""), "texto", 40);
    const std::string donde = "Botón '" + texto + "'";
    Json r = Json::object();
    std::string id = _texto(o_defecto(b, "id", ""), "id", 60);
    r["id"] = id;
    r["texto"] = texto;
    r["icono"] = _texto(o_defecto(b, "icono", ""), "icono", 20);
    r["color"] = _texto(o_defecto(b, "color", "#2d6cdf"), "color", 20);
    Json accion = _accion(b, donde);
    // The keys _accion returns (accion, valor, pasos and the like) are different from the four set
    // above, so the copy overwrites none of them.
    for (auto it = accion.begin(); it != accion.end(); ++it) r[it.key()] = it.value();
    // The first button with an id keeps it. If two arrive as "b1", the second gets a new id, as
    // does a button that came with none.
    if (id.empty() || usados.count(id) > 0) {
        id = id_nuevo(usados);
        r["id"] = id;
    }
    usados.insert(id);
    const Json& imagen = valores::miembro(b, "imagen");
    if (imagen == "auto" || imagen == "subida") r["imagen"] = imagen;
    const Json& vivo = valores::miembro(b, "en_vivo");
    // Live data without a tipo is dropped quietly, but a tipo that is set and unknown throws in
    // _en_vivo.
    if (vivo.is_object() && valores::verdad(vivo, "tipo")) r["en_vivo"] = _en_vivo(vivo, donde);
    const Json& larga = valores::miembro(b, "larga");
    // The long press passes the same checks as the main action, so it may be a macro as well. It
    // is stored as a nested object and gets no id of its own.
    if (larga.is_object() && valores::verdad(larga, "accion")) r["larga"] = _accion(larga, donde + " (mantener)");
    return r;
}

Json pagina(const Json& p, std::set<std::string>& usados) {
    if (!p.is_object()) throw ErrorValidacion("Página mal formada");
    // The limit of 40 applies before trimming, so blanks around the name count towards it; a name
    // made only of blanks ends up empty and is refused.
    const std::string nombre = valores::quitar_blancos(_texto(o_defecto(p, "nombre", ""), "nombre", 40));
    if (nombre.empty()) throw ErrorValidacion("Cada página necesita un nombre");
    Json r = Json::object();
    r["nombre"] = nombre;

    const Json tipo_j = o_defecto(p, "tipo", "botones");
    if (!es_texto_de(tipo_j, TIPOS_PAGINA()))
        throw ErrorValidacion("Tipo de página desconocido: " + en_mensaje(tipo_j));
    const std::string tipo = tipo_j.get<std::string>();
    // The default type is left unwritten: a stored page without "tipo" is a page of buttons.
    if (tipo != "botones") r["tipo"] = tipo;

    // Unlike an unknown type, an unknown section or version is dropped without an error. A version
    // of "completo" is not stored either.
    if (es_texto_de(valores::miembro(p, "seccion"), SECCIONES())) r["seccion"] = p.at("seccion");
    const Json& version = valores::miembro(p, "version");
    if (version.is_string() && version != "completo" && versiones::buscar(version.get<std::string>()) != nullptr)
        r["version"] = version;

    const Json apps = o_defecto(p, "apps", Json::array());
    if (!apps.is_array()) throw ErrorValidacion("'apps' tiene que ser una lista");
    Json limpias = Json::array();
    for (const auto& app : apps) {
        // Blank entries are skipped, while an entry that is not text reaches _texto and throws.
        if (app.is_string() && valores::quitar_blancos(app.get<std::string>()).empty()) continue;
        limpias.push_back(valores::quitar_blancos(_texto(app, "apps", 100)));
    }
    if (!limpias.empty()) r["apps"] = std::move(limpias);

    if (tipo == "sonidos") {
        Json vol = valores::verdad(p, "volumenes") ? p.at("volumenes") : Json::object();
        if (!vol.is_object() || vol.size() > 500) throw ErrorValidacion("Volúmenes de sonidos mal formados");
        Json limpios = Json::object();
        for (auto it = vol.begin(); it != vol.end(); ++it) {
            auto n = valores::entero_de(it.value());
            if (!n) throw ErrorValidacion("El volumen de un sonido tiene que ser un número");
            const std::string nombre_sonido = _texto(it.key(), "sonido", 80);
            // Out-of-range volumes are pulled in, not refused as in a macro's volumen step: 130 is
            // stored as 100 and -5 as 0.
            limpios[nombre_sonido] = std::clamp<std::int64_t>(*n, 0, 100);
        }
        if (!limpios.empty()) r["volumenes"] = std::move(limpios);
    }

    if (tipo == "chat") {
        const Json& c = valores::miembro(p, "canal");
        std::string canal = valores::minusculas(valores::quitar_blancos(c.is_null() ? "" : en_mensaje(c)));
        // Leading "@" go after the trimming: a blank behind one stays and fails the pattern.
        canal.erase(0, std::min(canal.size(), canal.find_first_not_of('@')));
        if (!canal.empty() && !canal_valido(canal)) throw ErrorValidacion("El nombre del canal de Twitch no es válido");
        if (!canal.empty()) r["canal"] = canal;
    }

    // Buttons are read for this type alone; a "botones" list sent with another page type is lost.
    // Here the list is stored even when empty.
    if (tipo == "botones") {
        const Json botones = o_defecto(p, "botones", Json::array());
        if (!botones.is_array() || botones.size() > 60)
            throw ErrorValidacion("Botones mal formados en '" + nombre + "'");
        Json lista = Json::array();
        for (const auto& b : botones) lista.push_back(boton(b, usados));
        r["botones"] = std::move(lista);
    }
    return r;
}

}  // namespace

Json validar(const Json& paginas) {
    if (!paginas.is_array() || paginas.empty()) throw ErrorValidacion("Tiene que haber al menos una página");
    if (paginas.size() > 50) throw ErrorValidacion("Demasiadas páginas");
    // Shared by all the pages: with a set per page, two pages could hold buttons with the same id.
    std::set<std::string> usados;
    Json r = Json::array();
    for (const auto& p : paginas) r.push_back(pagina(p, usados));
    return r;
}

void guardar(const std::filesystem::path& archivo, const Json& paginas) {
    // Done before taking the lock and reading the file, so a refused list leaves the stored
    // document untouched.
    Json limpias = validar(paginas);
    // Held from the read to the write. Otherwise a change saved in between by another user of this
    // lock would be overwritten with the older copy in `doc`.
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = json::leer_archivo(archivo);
    if (!doc.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    // Must come before the assignment below, while `doc` still holds the old pages; afterwards the
    // backup would receive the new ones.
    documento::copia_de_seguridad(archivo, doc);
    // Replaces this one key; the document's other sections are written back as they were read.
    doc["paginas"] = std::move(limpias);
    archivos::escribir_json(archivo, doc, 2, true);
}

}  // namespace kestrin::paginas
