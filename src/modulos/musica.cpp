#include "modulos/musica.hpp"

namespace kestrin::musica {

// No media session is reachable from this build yet.
bool control(const std::string&) { return false; }

}  // namespace kestrin::musica
