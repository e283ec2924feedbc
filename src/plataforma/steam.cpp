/*
 * Relays the candidate folders, in the backend's order, without checking them.
 */
#include "plataforma/steam.hpp"

namespace kestrin::plataforma::steam {

std::vector<std::filesystem::path> carpetas_posibles() { return escritorio().carpetas_posibles(); }

}  // namespace kestrin::plataforma::steam
