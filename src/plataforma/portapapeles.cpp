/*
 * Relays clipboard calls to the backend in force; exceptions from reading or writing reach the
 * caller.
 */
#include "plataforma/portapapeles.hpp"

namespace kestrin::plataforma::portapapeles {

bool disponible() { return escritorio().disponible(); }
std::string leer() { return escritorio().leer(); }
void poner(const std::string& texto) { escritorio().poner(texto); }

}  // namespace kestrin::plataforma::portapapeles
