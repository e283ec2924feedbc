#include "modulos/avisos.hpp"

#include <algorithm>

#include "comun/valores.hpp"

namespace kestrin::avisos {

bool ES_WINDOWS() { return false; }

std::string permiso(bool) { return "no_disponible"; }

Json apps_conocidas() {
    std::vector<std::string> nombres = {"Slack", "WhatsApp", "Spotify", "Telegram", "Outlook",
                                        "Discord", "Correo", "Teams", "Steam"};
    std::stable_sort(nombres.begin(), nombres.end(), [](const std::string& a, const std::string& b) {
        return valores::minusculas(a) < valores::minusculas(b);
    });
    return Json(nombres);
}

Json nuevos(const std::vector<std::string>&, bool) { return Json::array(); }

}  // namespace kestrin::avisos
