#pragma once
// What the Linux backend of the keyboard offers beyond the interface.
#include <string>

namespace kestrin::plataforma::teclado {

// The X key symbol for a key name. Only known names, letters, digits and
// "_" pass, so no name can pass for an option of the synthesiser; anything
// else throws ErrorValidacion("Tecla desconocida: " + nombre).
std::string simbolo_x(const std::string& nombre);

// For tests: look for keyboard synthesis again at the next call.
void volver_a_mirar_para_tests();

}  // namespace kestrin::plataforma::teclado
