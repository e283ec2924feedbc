#pragma once
// Program-wide constants: version, maker, build identifier, test number, port.
#include <string>

namespace kestrin::modulos {

inline const std::string VERSION = "0.9";
inline const std::string AUTOR = "Velmora";
inline const std::string COPIA = "KN-INSTALADOR-0.9";
inline constexpr int PUERTO_NORMAL = 8765;

// Reads KESTRIN_PRUEBA once (later calls return the first reading). Throws
// ErrorValidacion when the variable holds something that is not a whole number.
void cargar_constantes();

// The test number: 0 in a normal copy, else the copy is a test instance.
int PRUEBA();
// The HTTP port: PRUEBA when it is not 0, else 8765.
int PUERTO();
inline bool es_prueba() { return PRUEBA() != 0; }

// For unit tests: pretend to be test instance `n` (0: a normal copy).
void fijar_prueba_para_tests(int n);

}  // namespace kestrin::modulos
