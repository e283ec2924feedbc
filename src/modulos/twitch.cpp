#include "modulos/twitch.hpp"

#include "comun/json.hpp"

namespace kestrin::twitch {

// No Twitch account can be linked from this build yet.
std::string boton(const std::string&) { throw ErrorValidacion("Conecta tu cuenta de Twitch primero"); }

}  // namespace kestrin::twitch
