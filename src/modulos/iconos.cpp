#include "modulos/iconos.hpp"

#include "servidor/config.hpp"

namespace kestrin::iconos {

std::filesystem::path CARPETA() { return servidor::CARPETA() / "iconos"; }

}  // namespace kestrin::iconos
