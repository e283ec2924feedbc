#pragma once
// The system's media session.
#include <string>

namespace kestrin::musica {

// "playpause", "siguiente" or "anterior" on the current media session; false
// when there is no session or the call failed.
bool control(const std::string& accion);

}  // namespace kestrin::musica
