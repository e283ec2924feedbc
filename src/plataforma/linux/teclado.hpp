#pragma once
// What the Linux backend of the keyboard offers beyond the interface.
#include <string>

namespace kestrin::plataforma::teclado {

// The X key symbol for a key name: a name of the key table, "f1" … "f35",
// or a name X itself knows as a key symbol (letters, digits and "_" only, so
// no name can pass for an option of the synthesiser); anything else throws
// ErrorValidacion("Tecla desconocida: " + nombre).
std::string simbolo_x(const std::string& nombre);

// For tests: look for keyboard synthesis again at the next call.
void volver_a_mirar_para_tests();

}  // namespace kestrin::plataforma::teclado
