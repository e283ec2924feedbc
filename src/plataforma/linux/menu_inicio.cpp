/*
 * Lists the apps of the start menu as JSON text, and starts one app by its id or throws when no
 * entry has it.
 */
#include "plataforma/linux/menu_inicio.hpp"

#include <stdexcept>

#include "comun/json.hpp"
#include "plataforma/linux/aplicaciones.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/menu_inicio.hpp"

namespace kestrin::plataforma::menu_inicio {

void lanzar(const std::string& valor) {
    // The prefix is optional: an id with or without it leads to the same entry.
    const std::string id = valor.substr(valor.rfind(PREFIJO, 0) == 0 ? PREFIJO.size() : 0);
    auto e = aplicaciones::por_id(id);
    if (!e) throw std::runtime_error("No encuentro la app " + id);
    aplicaciones::lanzar(*e);
}

}  // namespace kestrin::plataforma::menu_inicio

namespace kestrin::plataforma::en_linux {

namespace {

class MenuInicio final : public menu_inicio::Escritorio {
public:
    std::string listar() override {
        // Made an array from the start, so a menu without apps is written as an empty list, not as
        // null.
        Json r = Json::array();
        for (const auto& e : aplicaciones::del_menu()) r.push_back({{"Name", e.nombre}, {"AppID", e.id}});
        return json::escribir_compacto(r);
    }
};

}  // namespace

menu_inicio::Escritorio& menu_inicio() {
    static MenuInicio m;
    return m;
}

}  // namespace kestrin::plataforma::en_linux
