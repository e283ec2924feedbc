/*
 * Relays network questions to the backend in force, asked afresh each time.
 */
#include "plataforma/red.hpp"

namespace kestrin::plataforma::red {

std::vector<Interfaz> interfaces() { return escritorio().interfaces(); }
std::optional<std::string> adaptadores() { return escritorio().adaptadores(); }

}  // namespace kestrin::plataforma::red
