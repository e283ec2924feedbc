#include "modulos/versiones.hpp"

#include <algorithm>
#include <stdexcept>

#include "comun/valores.hpp"

namespace kestrin::versiones {

namespace {

using Lista = std::vector<std::string>;

Lista unir(Lista a, const Lista& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lista COMUNES = {"macros", "en_vivo", "modo_noche"};
const Lista PC = {"pomodoro", "frases", "avisos", "sistema", "tiempo", "uso_claude"};
const Lista DIRECTOS = {"obs", "chat", "twitch"};

std::vector<std::pair<std::string, Edicion>> construir() {
    return {
        {"pc", {"\U0001F5A5\uFE0F", "PC", "Controla tu PC: programas, música, procesos y energía",
                unir(COMUNES, PC), {"sistema"}, Lista{"botones", "musica", "procesos", "mezclador", "sonidos"}}},
        {"cs2", {"\U0001F3AF", "CS2", "Solo el juego: partida en directo, miras y granadas",
                 unir(COMUNES, {"cs2"}), {"cs2"}, Lista{}}},
        {"obs", {"\U0001F3AC", "OBS", "Solo OBS: escenas, fuentes, grabar y emitir",
                 unir(COMUNES, {"obs", "streamer"}), {"obs"}, DIRECTOS}},
        {"cs2_obs", {"\U0001F3AE", "CS2 + OBS", "El juego y OBS a la vez, para grabar tus partidas",
                     unir(COMUNES, {"cs2", "obs", "streamer"}), {"cs2", "obs"}, DIRECTOS}},
        {"streamer", {"\U0001F4FA", "Directos", "Para emitir: OBS, chat, Twitch, sonidos y mezclador",
                      unir(COMUNES, {"obs", "streamer"}), {"obs", "streamer"}, unir(DIRECTOS, {"sonidos", "mezclador"})}},
        {"completo", {"\u2B50", "Completo", "Todo a la vez: PC, juego, OBS y directos",
                      std::nullopt, {"sistema", "cs2", "obs"}, std::nullopt}},
    };
}

const Edicion& fila(std::string_view version) {
    const Edicion* e = buscar(version);
    if (e == nullptr) throw std::out_of_range("No existe la edición '" + std::string(version) + "'");
    return *e;
}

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
    if (seccion.is_string() && seccion.get_ref<const std::string&>() == "cs2") return false;
    const Json& etiqueta = valores::miembro(pagina, "version");
    if (etiqueta.is_string() && etiqueta.get_ref<const std::string&>() == version) return true;
    const Json& t = valores::miembro(pagina, "tipo");
    // A page without a type is a button page; a type that is not a text is not a listed type.
    std::string tipo = t.is_null() ? "botones" : (t.is_string() ? t.get<std::string>() : valores::texto_de(t));
    if (std::find(tipos->begin(), tipos->end(), tipo) == tipos->end()) return false;
    if (tipo != "botones") return true;
    return valores::vacio(etiqueta);
}

}  // namespace kestrin::versiones
