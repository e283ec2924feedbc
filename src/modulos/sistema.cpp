#include "modulos/sistema.hpp"

namespace kestrin::sistema {

const std::vector<std::pair<std::string, std::string>>& NOMBRES() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"apagar", "Apagar"},       {"reiniciar", "Reiniciar"},         {"suspender", "Suspender"},
        {"hibernar", "Hibernar"},   {"bloquear", "Bloquear"},           {"cerrar_sesion", "Cerrar sesión"},
        {"no_molestar", "No molestar"},
    };
    return t;
}

std::string nombre(std::string_view id) {
    for (const auto& [k, v] : NOMBRES())
        if (k == id) return v;
    return "";
}

Json nombres_json() {
    Json r = Json::object();
    for (const auto& [k, v] : NOMBRES()) r[k] = v;
    return r;
}

}  // namespace kestrin::sistema
