#pragma once
// The game link: Counter-Strike 2.
#include <optional>
#include <string>

#include "comun/json.hpp"

namespace kestrin::cs2 {

// ---- Settings section `cs2` ----

// The game settings normalised from the document's section `cs2`.
Json ajustes(const Json& config);

// ---- Console commands ----

// The game's last state when it is recent, else none.
std::optional<Json> ultimo();
// Sends one console command to the game through the bound key `tecla`;
// `equipo` is the player's side ("" when unknown). Answers the tablet's text,
// empty on success.
std::string ejecutar(const std::string& comando, const std::string& tecla, const std::string& equipo);

}  // namespace kestrin::cs2
