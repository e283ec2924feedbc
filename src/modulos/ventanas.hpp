#pragma once
// The program in front, and bringing a program's window to the front.
// Programs are named by their executable file name with its extension.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace kestrin::ventanas {

// Executable names (lower case) that never count as the program in front.
const std::set<std::string>& IGNORAR();
// Window classes (exact) that never count: the desktop and the taskbars.
const std::set<std::string>& CLASES_IGNORAR();

// The executable name of the program that owns the window in front, letter
// case as the process list has it, or none.
std::optional<std::string> app_delante();
// Whether a process named `proceso` runs the program `exe`: the same name
// without regard to case, or `exe` without its ".exe" (a Linux build).
bool es_de(const std::optional<std::string>& proceso, const std::string& exe);
// A visible, titled top-level window of the program `exe` (letter case not
// counting), the first in the system's order, or none. A window whose
// process cannot be told counts as the program its class names.
std::optional<std::int64_t> buscar_ventana(const std::string& exe);
// Brings a window of `exe` to the front (restoring it when minimised); true
// when one was found and asked to come forward.
bool enfocar(const std::string& exe);
// Polls every 0.1 s until a window of `exe` is in front: true as soon as it
// is, false once `segundos` have passed.
bool esperar_delante(const std::string& exe, double segundos = 3);

}  // namespace kestrin::ventanas
