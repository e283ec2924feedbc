#pragma once
// The task list of the tablet: running programs grouped by name, and closing one.
#include <cstdint>
#include <set>
#include <string>

#include "comun/json.hpp"

namespace kestrin::procesos {

// Lower-case names of system processes that are never listed nor closed.
const std::set<std::string>& PROTEGIDOS();
// Lower-case names of the desktop session's own machinery (display server,
// compositor and shell, session and login managers, systemd, the message
// bus, the sound server, this program): listed, never closed.
const std::set<std::string>& PROTEGIDOS_SESION();
// Whether `nombre` may never be closed: a name of either set (letter case
// not counting) or any systemd program ("systemd-…").
bool protegido(const std::string& nombre);
// This program's own process id.
std::uint32_t YO();

// At most `limite` rows {nombre, ram (MiB), cpu (% of the whole machine),
// cuantos}, one per executable name, largest memory first. Processor use is
// measured since the previous listing that saw each process (0 at the first).
Json lista(int limite = 20);

// Ends by force every process named exactly `nombre` that runs as the
// program's user (plataforma::procesos::usuario_propio), but this program:
// "Cerrado " + nombre, "No pude cerrar " + nombre, or nombre + " está
// protegido" for a protected name and for a name whose processes all belong
// to other users.
std::string cerrar(const std::string& nombre);

}  // namespace kestrin::procesos
