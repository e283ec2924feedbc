#pragma once
// The system clipboard, text only.
#include <string>

namespace kestrin::plataforma::portapapeles {

// Whether the clipboard can be used at all (linux: not here; falsa: unless
// the state says "portapapeles_disponible": false).
bool disponible();
// The clipboard's current text. falsa: the state's "portapapeles" (empty when
// missing). Throws std::runtime_error when it cannot be read.
std::string leer();
// Puts `texto` on the clipboard. falsa records {"que": "portapapeles", "texto": texto}.
// Throws std::runtime_error when it cannot be written.
void poner(const std::string& texto);

}  // namespace kestrin::plataforma::portapapeles
