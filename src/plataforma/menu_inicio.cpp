#include "plataforma/menu_inicio.hpp"

#include <stdexcept>

#include "comun/json.hpp"
#include "plataforma/aplicaciones.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::menu_inicio {

std::string listar() {
    switch (backend()) {
        case Backend::NINGUNA:
            return "";
        case Backend::LINUX: {
            Json r = Json::array();
            for (const auto& e : aplicaciones::del_menu()) r.push_back({{"Name", e.nombre}, {"AppID", e.id}});
            return json::escribir_compacto(r);
        }
        case Backend::FALSA:
            break;
    }
    Json v = falsa::estado("apps_inicio");
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    return json::escribir_compacto(v);
}

void lanzar(const std::string& valor) {
    const std::string id = valor.substr(valor.rfind(PREFIJO, 0) == 0 ? PREFIJO.size() : 0);
    auto e = aplicaciones::por_id(id);
    if (!e) throw std::runtime_error("No encuentro la app " + id);
    aplicaciones::lanzar(*e);
}

}  // namespace kestrin::plataforma::menu_inicio
