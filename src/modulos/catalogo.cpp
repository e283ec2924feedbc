#include "modulos/catalogo.hpp"

namespace kestrin::catalogo {

Json lista(bool) { return Json::array(); }

std::optional<Json> buscar(const std::string& id_) {
    Json todos = lista(false);
    for (const auto& e : todos)
        if (e.is_object() && e.contains("id") && e["id"] == id_) return e;
    return std::nullopt;
}

}  // namespace kestrin::catalogo
