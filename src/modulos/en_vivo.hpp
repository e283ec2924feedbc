#pragma once
// Live values shown on tiles and buttons.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::en_vivo {

// The address pinged when a ping tile names none.
inline const std::string PING_POR_DEFECTO = "1.1.1.1";

struct Variante {
    std::string nombre;
    std::string unidad;
    std::string parametro;
    std::string origen;  // "pc" or "tablet"
};

// The catalogue of variants, in the order sent to tablets.
const std::vector<std::pair<std::string, Variante>>& VARIANTES();
// The row of a variant id, or nullptr.
const Variante* variante(std::string_view id);
// One fresh {id, nombre, unidad, parametro, origen} record per row.
Json lista();

}  // namespace kestrin::en_vivo
