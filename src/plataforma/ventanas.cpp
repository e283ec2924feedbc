/*
 * Relays window questions and focus requests to the backend in force, filtering out only the null
 * window.
 */
#include "plataforma/ventanas.hpp"

namespace kestrin::plataforma::ventanas {

bool disponible() { return escritorio().disponible(); }
std::int64_t delante() { return escritorio().delante(); }
std::string clase(std::int64_t ventana) { return escritorio().clase(ventana); }

std::uint32_t pid_de(std::int64_t ventana) {
    // delante() answers 0 when no window is in front, so its result can be passed here directly.
    if (ventana == 0) return 0;
    return escritorio().pid_de(ventana);
}

std::vector<Ventana> todas() { return escritorio().todas(); }
void enfocar(std::int64_t ventana, bool restaurar) { escritorio().enfocar(ventana, restaurar); }

}  // namespace kestrin::plataforma::ventanas
