/*
 * Returns the start menu's programs as text from "apps_inicio": a string goes out as it stands,
 * even if it is not valid JSON, null gives an empty string, and other values are written as
 * compact JSON.
 */
#include "plataforma/menu_inicio.hpp"

#include "comun/json.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

class MenuInicio final : public menu_inicio::Escritorio {
public:
    std::string listar() override {
        Json v = estado("apps_inicio");
        if (v.is_null()) return "";
        if (v.is_string()) return v.get<std::string>();
        return json::escribir_compacto(v);
    }
};

}  // namespace

menu_inicio::Escritorio& menu_inicio() {
    static MenuInicio m;
    return m;
}

}  // namespace kestrin::plataforma::falsa
