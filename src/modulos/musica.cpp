/*
 * Turns the platform's media session into the JSON sent to the tablet and passes playback commands
 * back to it. Reading and commanding both ask first whether sessions can be had, then work inside
 * a try block, so a failure ends as null or false and not as an exception. The cover has a try
 * block of its own, which lets a failed cover leave title and artist intact. Program names are
 * worked out from the text alone, without a session.
 */
#include "modulos/musica.hpp"

#include <iostream>

#include "comun/base64.hpp"
#include "comun/valores.hpp"
#include "plataforma/medios.hpp"

namespace kestrin::musica {

namespace pm = plataforma::medios;

namespace {

// Covers larger than this are left out (exactly this size is still read).
constexpr std::size_t MAX_PORTADA = 2000000;

// The search resumes where the last piece was cut. `que` must not be empty: an empty text is found
// again at the same place and the loop would not end.
void quitar_todo(std::string& s, const std::string& que) {
    for (auto i = s.find(que); i != std::string::npos; i = s.find(que, i)) s.erase(i, que.size());
}

// The cover as a data URL (always labelled PNG), or null.
Json portada() {
    try {
        auto bytes = pm::portada(MAX_PORTADA);
        if (!bytes || bytes->empty()) return Json();
        return "data:image/png;base64," + base64::codificar(*bytes);
    } catch (const std::exception& e) {
        std::cout << "Sin portada: " << e.what() << std::endl;
        return Json();
    }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& NOMBRES_APPS() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"opera", "Opera"}, {"spotify", "Spotify"}, {"chrome", "Chrome"},
        {"msedge", "Edge"}, {"edge", "Edge"},       {"firefox", "Firefox"},
    };
    return t;
}

std::string _nombre_app(const std::string& app_id) {
    // Without a '!' the search gives npos and substr keeps the whole text.
    std::string nombre = app_id.substr(0, app_id.find('!'));
    // The ending is matched by case: "Spotify.EXE" keeps it, goes on as a dotted name and is still
    // found by the substring search below.
    if (nombre.size() >= 4 && nombre.compare(nombre.size() - 4, 4, ".exe") == 0) nombre.resize(nombre.size() - 4);
    const std::string minusculas = valores::minusculas(nombre);
    if (nombre.find('.') == std::string::npos) {
        for (const auto& [clave, visible] : NOMBRES_APPS())
            if (clave == minusculas) return visible;
        return nombre;
    }
    for (const auto& [clave, visible] : NOMBRES_APPS())
        if (minusculas.find(clave) != std::string::npos) return visible;
    // No known program: "MiSoftware.Reproductor" gives "Mi", while "Software.X" leaves nothing and
    // so comes back whole.
    std::string parte = nombre.substr(0, nombre.find('.'));
    quitar_todo(parte, "Software");
    quitar_todo(parte, "Inc");
    parte = valores::quitar_blancos(parte);
    return parte.empty() ? nombre : parte;
}

bool DISPONIBLE() { return pm::disponible(); }

Json ahora_suena(bool con_portada) {
    if (!DISPONIBLE()) return Json();
    try {
        auto s = pm::sesion();
        if (!s) return Json();
        Json r = Json::object();
        r["titulo"] = s->titulo;
        r["artista"] = s->artista;
        r["app"] = _nombre_app(s->app);
        r["sonando"] = s->sonando;
        if (con_portada) r["portada"] = portada();
        return r;
    } catch (const std::exception& e) {
        std::cout << "No pude leer la música: " << e.what() << std::endl;
        return Json();
    }
}

bool control(const std::string& accion) {
    if (!DISPONIBLE()) return false;
    try {
        if (accion == "playpause" || accion == "siguiente" || accion == "anterior") return pm::orden(accion);
        return pm::sesion().has_value();  // nothing to send, but a session is there
    } catch (...) {
        return false;
    }
}

}  // namespace kestrin::musica
