#pragma once
// Grenade line-ups and their photos, in the folder cs2_lineups.
#include <filesystem>
#include <optional>

#include "comun/json.hpp"

namespace kestrin::cs2_lineups {

// The folder `cs2_lineups` in the program's folder.
std::filesystem::path CARPETA();

// The photo <ident>.jpg when `ident` is a text of exactly 12 characters of
// 0-9 and a-f and the file exists; otherwise none.
std::optional<std::filesystem::path> archivo_foto(const Json& ident);

}  // namespace kestrin::cs2_lineups
