#pragma once
// Colour themes of the panel.
#include <filesystem>
#include <string>

#include "comun/json.hpp"

namespace kestrin::temas {

// Every built-in theme adapted for the tablet, in catalogue order.
Json lista();

// Stores the theme choice {id, mis_colores, iconos} in config.json under the
// document lock; an unknown id fails with "Ese tema no existe" and writes nothing.
void guardar(const std::filesystem::path& archivo, const std::string& id, bool mis_colores, const std::string& iconos);

}  // namespace kestrin::temas
