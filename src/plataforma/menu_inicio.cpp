#include "plataforma/menu_inicio.hpp"

#include <stdexcept>

#include "comun/json.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::menu_inicio {

std::string listar() {
    if (backend() != Backend::FALSA) return "";
    Json v = falsa::estado("apps_inicio");
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    return json::escribir_compacto(v);
}

}  // namespace kestrin::plataforma::menu_inicio
