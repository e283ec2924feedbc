#pragma once
// Editions: presets for one main use of the panel.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::versiones {

struct Edicion {
    std::string icono;
    std::string nombre;
    std::string texto;
    std::optional<std::vector<std::string>> funciones;  // none: every switch allowed
    std::vector<std::string> enciende;
    std::optional<std::vector<std::string>> tipos;      // none: every page type
};

// The six editions in table order: pc, cs2, obs, cs2_obs, streamer, completo.
const std::vector<std::pair<std::string, Edicion>>& VERSIONES();
// The row of an id, or nullptr.
const Edicion* buscar(std::string_view id);

// One object per row, `id` first and then the six fields.
Json lista();
// The edition in force: the stored `ajustes.version` when it names a row, else "completo".
std::string de(const Json& config);
// Whether the edition allows the switch; throws std::out_of_range for an unknown edition.
bool permite(std::string_view version, std::string_view funcion);
// Whether the page belongs to the edition's panel; throws std::out_of_range likewise.
bool se_ve(std::string_view version, const Json& pagina);

}  // namespace kestrin::versiones
