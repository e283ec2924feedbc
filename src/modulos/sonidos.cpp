#include "modulos/sonidos.hpp"

#include "modulos/claves_app.hpp"

namespace kestrin::sonidos {

bool hay_buscador() { return !claves_app::FREESOUND().empty(); }

}  // namespace kestrin::sonidos
