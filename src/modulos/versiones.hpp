#pragma once
// Editions: presets for one main use of the panel.
#include <filesystem>
#include <functional>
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
    std::optional<std::vector<std::string>> tipos;  // none: every page type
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

// Makes `version` the edition in force in the document at `archivo`. Chosen
// by hand (`a_mano`) it only stores the edition; otherwise it also adds the
// pages the edition needs that are missing (OBS, the streaming pages, the
// system page, named through `tr`) and switches the edition's features on
// (cs2 only when `hay_cs2`). Pages and settings are one change of the
// document, saved once under the document lock (with a backup of the
// document before it when pages are added): a failure or a kill leaves the
// old document or the new one, never half of the change. Throws
// ErrorValidacion "Versión desconocida", "No encuentro Counter-Strike 2 en
// este PC" or the message of the page or settings validation.
void poner(const std::filesystem::path& archivo, const std::string& version, bool hay_cs2,
           const std::function<std::string(const std::string&)>& tr, bool a_mano = false);

}  // namespace kestrin::versiones
