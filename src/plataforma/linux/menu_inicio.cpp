#include "plataforma/menu_inicio.hpp"

#include "comun/json.hpp"
#include "plataforma/aplicaciones.hpp"
#include "plataforma/linux/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

class MenuInicio final : public menu_inicio::Escritorio {
public:
    std::string listar() override {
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
