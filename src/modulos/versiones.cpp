/*
 * Keeps a fixed table of editions, answers what each one allows or shows, and applies one to the
 * stored configuration. The questions only read the table and the JSON they are given. poner
 * instead prepares the whole new document in memory and writes it as its last step, so data that
 * fails validation leaves the file as it was. Throughout, an absent list means no restriction,
 * while an empty list names nothing.
 */
#include "modulos/versiones.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/paginas.hpp"
#include "modulos/sistema.hpp"

namespace kestrin::versiones {

namespace {

using Lista = std::vector<std::string>;

// Takes `a` by value, so the shared constant passed in stays unchanged.
Lista unir(Lista a, const Lista& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These lists are filled during start-up, so VERSIONES must not be called from a static
// initialiser of another source file: it could copy them while still empty, and the table is built
// only once.
const Lista COMUNES = {"macros", "en_vivo", "modo_noche"};
const Lista PC = {"pomodoro", "frases", "avisos", "sistema", "tiempo", "uso_claude"};
const Lista DIRECTOS = {"obs", "chat", "twitch"};

// Each row follows the field order of Edicion: icon, name, text, funciones, enciende, tipos. Keep
// enciende within funciones, or an edition would switch on a feature that permite then denies.
std::vector<std::pair<std::string, Edicion>> construir() {
    return {
        {"pc",
         {"\U0001F5A5\uFE0F",
          "PC",
          "Controla tu PC: programas, música, procesos y energía",
          unir(COMUNES, PC),
          {"sistema"},
          Lista{"botones", "musica", "procesos", "mezclador", "sonidos"}}},
        {"cs2",
         {"\U0001F3AF",
          "CS2",
          "Solo el juego: partida en directo, miras y granadas",
          unir(COMUNES, {"cs2"}),
          {"cs2"},
          Lista{}}},
        {"obs",
         {"\U0001F3AC",
          "OBS",
          "Solo OBS: escenas, fuentes, grabar y emitir",
          unir(COMUNES, {"obs", "streamer"}),
          {"obs"},
          DIRECTOS}},
        {"cs2_obs",
         {"\U0001F3AE",
          "CS2 + OBS",
          "El juego y OBS a la vez, para grabar tus partidas",
          unir(COMUNES, {"cs2", "obs", "streamer"}),
          {"cs2", "obs"},
          DIRECTOS}},
        {"streamer",
         {"\U0001F4FA",
          "Directos",
          "Para emitir: OBS, chat, Twitch, sonidos y mezclador",
          unir(COMUNES, {"obs", "streamer"}),
          {"obs", "streamer"},
          unir(DIRECTOS, {"sonidos", "mezclador"})}},
        {"completo",
         {"\u2B50",
          "Completo",
          "Todo a la vez: PC, juego, OBS y directos",
          std::nullopt,
          {"sistema", "cs2", "obs"},
          std::nullopt}},
    };
}

// Turns an unknown id into an exception for permite and se_ve; poner calls buscar itself to give
// its own message.
const Edicion& fila(std::string_view version) {
    const Edicion* e = buscar(version);
    if (e == nullptr) throw std::out_of_range("No existe la edición '" + std::string(version) + "'");
    return *e;
}

// Null says "no restriction" and [] says "nothing listed"; a reader of the JSON must keep them
// apart.
Json como_lista(const std::optional<Lista>& l) {
    if (!l) return nullptr;
    return Json(*l);
}

}  // namespace

const std::vector<std::pair<std::string, Edicion>>& VERSIONES() {
    static const auto tabla = construir();
    return tabla;
}

const Edicion* buscar(std::string_view id) {
    // Binding by reference matters: the address returned must be that of the row in the static
    // table, which outlives the call, not that of a loop copy.
    for (const auto& [k, e] : VERSIONES())
        if (k == id) return &e;
    return nullptr;
}

Json lista() {
    Json r = Json::array();
    for (const auto& [id, e] : VERSIONES()) {
        Json o = Json::object();
        o["id"] = id;
        o["icono"] = e.icono;
        o["nombre"] = e.nombre;
        o["texto"] = e.texto;
        o["funciones"] = como_lista(e.funciones);
        o["enciende"] = e.enciende;
        o["tipos"] = como_lista(e.tipos);
        r.push_back(std::move(o));
    }
    return r;
}

// Any stored value that is not the text of a known id falls back to "completo", so the result can
// go to permite and se_ve without making them throw.
std::string de(const Json& config) {
    const Json& ajustes = valores::miembro(config, "ajustes");
    const Json& v = valores::miembro(ajustes, "version");
    if (v.is_string() && buscar(v.get_ref<const std::string&>()) != nullptr) return v.get<std::string>();
    return "completo";
}

bool permite(std::string_view version, std::string_view funcion) {
    const auto& f = fila(version).funciones;
    if (!f) return true;
    return std::find(f->begin(), f->end(), funcion) != f->end();
}

bool se_ve(std::string_view version, const Json& pagina) {
    const auto& tipos = fila(version).tipos;
    if (!tipos) return true;
    const Json& seccion = valores::miembro(pagina, "seccion");
    // Comes before the label test, so in an edition with a type list a page of this section stays
    // hidden even when labelled for that edition.
    if (seccion.is_string() && seccion.get_ref<const std::string&>() == "cs2") return false;
    const Json& etiqueta = valores::miembro(pagina, "version");
    // The label wins over the type list: a "chat" page labelled "pc" shows in "pc", though that
    // edition does not list "chat".
    if (etiqueta.is_string() && etiqueta.get_ref<const std::string&>() == version) return true;
    const Json& t = valores::miembro(pagina, "tipo");
    // A page without a type is a button page; a type that is not a text is not a listed type.
    std::string tipo = t.is_null() ? "botones" : (t.is_string() ? t.get<std::string>() : valores::texto_de(t));
    if (std::find(tipos->begin(), tipos->end(), tipo) == tipos->end()) return false;
    // Only button pages are held back by a label for another edition. In "pc" a "musica" page
    // labelled "obs" still shows, but a "botones" page with that label does not.
    if (tipo != "botones") return true;
    return valores::vacio(etiqueta);
}

namespace {

bool tiene_tipo(const Json& paginas, const char* tipo) {
    for (const auto& p : paginas)
        if (valores::miembro(p, "tipo") == tipo) return true;
    return false;
}

// One button with the action "sistema" is enough, whatever its value, to count the system page as
// present.
bool hay_boton_de_sistema(const Json& paginas) {
    for (const auto& p : paginas) {
        const Json& botones = valores::miembro(p, "botones");
        if (!botones.is_array()) continue;
        for (const auto& b : botones)
            if (valores::miembro(b, "accion") == "sistema") return true;
    }
    return false;
}

struct BotonSistema {
    const char* valor;
    const char* icono;
    const char* color;
};
// Each valor is both stored in its button and passed to sistema::nombre for the label, so it must
// be a value that function knows.
constexpr BotonSistema BOTONES_SISTEMA[] = {
    {"apagar", "\u23FB", "#c0392b"},          {"reiniciar", "\U0001F504", "#d35400"},
    {"suspender", "\U0001F4A4", "#34495e"},   {"bloquear", "\U0001F512", "#2d6cdf"},
    {"no_molestar", "\U0001F515", "#8e44ad"},
};

}  // namespace

void poner(const std::filesystem::path& archivo, const std::string& version, bool hay_cs2,
           const std::function<std::string(const std::string&)>& tr, bool a_mano) {
    const Edicion* e = buscar(version);
    if (e == nullptr) throw ErrorValidacion("Versión desconocida");
    // Only the two editions built around the game are refused without it; "completo" goes on and
    // merely leaves "cs2" out further down.
    if ((version == "cs2" || version == "cs2_obs") && !hay_cs2)
        throw ErrorValidacion("No encuentro Counter-Strike 2 en este PC");

    // One read-modify-write with one save: the pages and the settings
    // change together or not at all, and no other writer comes between.
    std::lock_guard g(archivos::bloqueo_documento());
    // `antes` stays untouched: it is what the tests for missing pages look at and what the backup
    // stores. Changes go into the copy `doc`.
    const Json antes = json::leer_archivo(archivo);
    if (!antes.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    Json doc = antes;
    // A choice by hand adds no pages, switches on no features and makes no backup.
    if (a_mano) {
        ajustes::cambiar(doc, Json{{"version", version}});
        documento::escribir_config(archivo, doc);
        return;
    }

    // For "completo" without the game, {sistema, cs2, obs} becomes {sistema, obs}.
    std::vector<std::string> enciende;
    for (const auto& f : e->enciende)
        if (f != "cs2" || hay_cs2) enciende.push_back(f);
    auto enciende_ = [&](const char* f) { return std::find(enciende.begin(), enciende.end(), f) != enciende.end(); };

    // A document without a page list (or with something else in its place) has no pages.
    const Json& guardadas = valores::miembro(antes, "paginas");
    const Json actuales = guardadas.is_array() ? guardadas : Json::array();
    // Collects only pages whose type is missing from the stored ones, so existing pages are not
    // doubled. For "streamer" with "obs" and "chat" pages already there, just "sonidos" and
    // "mezclador" are added.
    Json nuevas = Json::array();
    if (enciende_("obs") && !tiene_tipo(actuales, "obs")) nuevas.push_back(Json{{"nombre", "OBS"}, {"tipo", "obs"}});
    if (version == "streamer") {
        const std::pair<const char*, const char*> directos[] = {
            {"Chat", "chat"}, {"Sonidos", "sonidos"}, {"Mezclas", "mezclador"}};
        for (const auto& [nombre, tipo] : directos)
            if (!tiene_tipo(actuales, tipo)) nuevas.push_back(Json{{"nombre", tr(nombre)}, {"tipo", tipo}});
    }
    // Once asistente_hecho holds true the system page is not added, even if no system button
    // exists.
    if (enciende_("sistema") && !valores::verdad(antes, "asistente_hecho") && !hay_boton_de_sistema(actuales)) {
        Json botones = Json::array();
        for (const auto& b : BOTONES_SISTEMA)
            botones.push_back(Json{{"texto", tr(sistema::nombre(b.valor))},
                                   {"icono", b.icono},
                                   {"color", b.color},
                                   {"accion", "sistema"},
                                   {"valor", b.valor}});
        nuevas.push_back(Json{{"nombre", tr("Sistema")}, {"botones", std::move(botones)}});
    }
    const bool con_paginas = !nuevas.empty();
    if (con_paginas) {
        // New pages go after the existing ones, keeping their order. The joined list is validated
        // whole, so a stored page that fails stops the change as well.
        Json lista = actuales;
        for (auto& p : nuevas) lista.push_back(std::move(p));
        doc["paginas"] = paginas::validar(lista);
    }

    // Carries only features to switch on; none is passed as false.
    Json funciones = Json::object();
    for (const auto& f : enciende) funciones[f] = true;
    ajustes::cambiar(doc, Json{{"version", version}, {"funciones", std::move(funciones)}});
    // The page save's backup, of the document as it was; no pages, no backup.
    if (con_paginas) documento::copia_de_seguridad(archivo, antes);
    // Comes after the validations and the backup, so the old document is already copied when it is
    // replaced.
    documento::escribir_config(archivo, doc);
}

}  // namespace kestrin::versiones
