#pragma once
// The fake desktop can be told to fail one kind of side effect: its state key
// "fallos" lists the kinds ("abrir", "tecla", "portapapeles", …) whose next
// calls fail, so tests can see how the callers report a failing platform.
#include <string_view>

namespace kestrin::plataforma::falsa {

// Whether the state lists `que` among "fallos".
bool falla(std::string_view que);
// Throws std::runtime_error("Fallo simulado: " + que) when `que` fails.
void fallar_si_toca(std::string_view que);

}  // namespace kestrin::plataforma::falsa
