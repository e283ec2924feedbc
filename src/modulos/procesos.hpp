#pragma once
// The task list of the tablet: running programs grouped by name, and closing one.
#include <cstdint>
#include <set>
#include <string>

#include "comun/json.hpp"

namespace kestrin::procesos {

// Lower-case names of system processes that are never listed nor closed.
const std::set<std::string>& PROTEGIDOS();
// This program's own process id.
std::uint32_t YO();

// At most `limite` rows {nombre, ram (MiB), cpu (% of the whole machine),
// cuantos}, one per executable name, largest memory first. Processor use is
// measured since the previous listing that saw each process (0 at the first).
Json lista(int limite = 20);

// Ends by force every process named exactly `nombre` but this program:
// "Cerrado " + nombre, "No pude cerrar " + nombre, or nombre + " está
// protegido" for a protected name (letter case not counting).
std::string cerrar(const std::string& nombre);

}  // namespace kestrin::procesos
