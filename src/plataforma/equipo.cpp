/*
 * Asks the chosen backend for the name and language on each call.
 */
#include "plataforma/equipo.hpp"

namespace kestrin::plataforma::equipo {

std::string nombre() { return escritorio().nombre(); }
std::string idioma() { return escritorio().idioma(); }

}  // namespace kestrin::plataforma::equipo
