#pragma once
// The seam with the desktop. Each area has its own header in this folder:
// an interface, `<area>::Escritorio`, whose defaults are the answers given
// when the facility is missing, and the plain functions callers use, which
// answer through the backend chosen at start-up (plataforma.cpp):
//  - linux:   plataforma/linux/<area>.cpp, real where it is cheap, else the
//             unavailable answer;
//  - ninguna: the interface's defaults;
//  - falsa:   plataforma/falsa/<area>.cpp, for tests: state read from
//             $KESTRIN_PLATAFORMA_FALSA/estado.json and every side effect
//             appended to .../acciones.jsonl (plataforma/falsa/registro.hpp).
#include <string_view>

#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma {

enum class Backend { LINUX, NINGUNA, FALSA };

// KESTRIN_PLATAFORMA=linux|ninguna|falsa, honoured only in a test instance;
// linux otherwise. Read once.
Backend backend();
std::string_view nombre(Backend b);

// For unit tests: force a backend.
void fijar_backend_para_tests(Backend b);

}  // namespace kestrin::plataforma
