/*
 * Lists the system's notifications and turns those that are new to one mirror, and come from
 * chosen apps, into JSON records. An Espejo remembers the ids of its last successful listing,
 * while app names from both listing calls go into one process-wide set behind cerrojo_apps, which
 * apps_conocidas merges with the common names. The members of an Espejo have no lock, so one
 * mirror must not be polled from two threads at once.
 */
#include "modulos/avisos.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "comun/valores.hpp"
#include "plataforma/notificaciones_entrantes.hpp"

namespace kestrin::avisos {

namespace pn = plataforma::notificaciones_entrantes;

namespace {

// Every non-empty app name met in a listing; it only grows.
std::mutex cerrojo_apps;
std::set<std::string> apps_vistas;

void anotar_apps(const std::vector<pn::Notificacion>& lista) {
    std::lock_guard g(cerrojo_apps);
    for (const auto& n : lista)
        if (!n.app.empty()) apps_vistas.insert(n.app);
}

// Removed before title and text are picked, so positions count real texts: "", "Ana", "Hola" gives
// the title "Ana" and the text "Hola".
std::vector<std::string> sin_vacios(const std::vector<std::string>& textos) {
    std::vector<std::string> r;
    for (const auto& t : textos)
        if (!t.empty()) r.push_back(t);
    return r;
}

}  // namespace

namespace detalle {

std::string _texto(const std::vector<std::string>& textos) {
    // The first text serves as the title, so alone it leaves nothing here; a fourth or later one
    // is ignored.
    if (textos.size() < 2) return "";
    if (textos.size() == 2) return textos[1];
    return textos[1] + " · " + textos[2];
}

void _olvidar_apps() {
    std::lock_guard g(cerrojo_apps);
    apps_vistas.clear();
}

}  // namespace detalle

const std::set<std::string>& TIPICAS() {
    static const std::set<std::string> t = {"Correo", "Discord", "Outlook",  "Slack",   "Spotify",
                                            "Steam",  "Teams",   "Telegram", "WhatsApp"};
    return t;
}

std::string permiso(bool pedir) { return pn::acceso(pedir); }

Json apps_conocidas() {
    try {
        anotar_apps(pn::lista());
    } catch (...) {
        // Without access only the names seen before are offered.
    }
    std::vector<std::string> nombres(TIPICAS().begin(), TIPICAS().end());
    {
        std::lock_guard g(cerrojo_apps);
        // The comparison is exact, so "discord" is offered beside "Discord" if an app calls itself
        // that.
        for (const auto& a : apps_vistas)
            if (!TIPICAS().count(a)) nombres.push_back(a);
    }
    std::vector<std::pair<std::string, std::string>> claves;
    // std::move is only a cast here: the name is emptied inside emplace_back, after minusculas has
    // read it.
    for (auto& n : nombres) claves.emplace_back(valores::minusculas(n), std::move(n));
    // Names equal but for letter case keep the order above: common ones first.
    std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json r = Json::array();
    for (auto& c : claves) r.push_back(std::move(c.second));
    return r;
}

Json Espejo::nuevos(const Json& apps, bool solo_app) {
    std::vector<pn::Notificacion> lista;
    try {
        lista = pn::lista();
    } catch (...) {
        return Json::array();
    }
    anotar_apps(lista);
    std::set<std::string> elegidas;
    if (apps.is_array())
        for (const auto& a : apps)
            elegidas.insert(valores::minusculas(a.is_string() ? a.get<std::string>() : valores::texto_de(a)));
    Json r = Json::array();
    std::set<std::uint32_t> ahora;
    for (const auto& n : lista) {
        // Ids of apps not chosen are noted too, so choosing an app later does not bring up its old
        // notifications.
        ahora.insert(n.id);
        if (!hecha_ || vistos_.count(n.id)) continue;
        if (!elegidas.count(valores::minusculas(n.app))) continue;
        const std::vector<std::string> textos = solo_app ? std::vector<std::string>() : sin_vacios(n.textos);
        Json aviso = Json::object();
        aviso["app"] = n.app;
        aviso["titulo"] = textos.empty() ? std::string() : textos[0];
        aviso["texto"] = detalle::_texto(textos);
        r.push_back(std::move(aviso));
    }
    // Replaced, not merged: ids that left the listing are forgotten, which keeps the set from
    // growing without end.
    vistos_ = std::move(ahora);
    hecha_ = true;
    return r;
}

}  // namespace kestrin::avisos
