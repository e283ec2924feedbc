#pragma once
// The game link: Counter-Strike 2.
#include <string>

#include "comun/json.hpp"

namespace kestrin::cs2 {

// ---- Settings section `cs2` ----

// ---- Console commands ----

// The commands a button may never send: key binds, aliases, scripts, leaving
// or joining servers, passwords, remote control, and +/- toggles (movement,
// attack...). Searched anywhere in the command, without regard to case.
inline constexpr const char* PROHIBIDO =
    R"((^|[;\s])[+-][a-z_]|\b(bind|unbind|alias|exec|quit|exit|connect|password|rcon\w*|unbindall)\b)";

// A console command checked for a button: an empty value counts as the empty
// text, any other value is taken in its text form. Returns it trimmed of
// surrounding white space, placeholders {rifle} and {molotov} kept. Throws
// ErrorValidacion "Comando de CS2 vacío o demasiado largo" when it is empty,
// longer than 1500 characters or holds a line break, and "Ese comando de CS2
// no está permitido (Kestrin no hace nada que juegue por ti)" when PROHIBIDO
// matches it with the placeholders removed.
std::string validar_comando(const Json& texto);

}  // namespace kestrin::cs2
