/*
 * Passes the installed-program question on to the backend in use.
 */
#include "plataforma/instalados.hpp"

namespace kestrin::plataforma::instalados {

bool obs() { return escritorio().obs(); }

}  // namespace kestrin::plataforma::instalados
