#pragma once
// The PC as a volume mixer: the master level, the default microphone's mute,
// and one row per program that plays sound on the default output. Plain
// blocking functions without state (but the note of the last failure);
// callers run them on worker threads.
#include <cstdint>
#include <optional>
#include <string>

#include "comun/json.hpp"

namespace kestrin::audio {

// The master level 0..100, or null when the output cannot be reached. A
// failure to reach it writes "No pude acceder al volumen: <error>" when it
// begins or its text changes.
Json leer_volumen();
// Sets the master level from a JSON value (see detalle::_porcentaje); does
// nothing, whatever the value, when the output cannot be reached. Throws
// ErrorValidacion for a value that is no whole number.
void poner_volumen(const Json& porcentaje);

// EntradaMezclador rows {nombre, proceso, volumen, silencio}, one per program
// (its first session), sorted by `nombre`; empty when nothing can be listed.
Json mezclador();
// Every session of the program named exactly `proceso` gets the level; the
// value is converted only when one matches.
void poner_volumen_app(const Json& proceso, const Json& porcentaje);
// Flips the mute of every session of `proceso`, each by its own state.
void silenciar_app(const Json& proceso);

// Whether the default microphone is muted; none when there is none.
std::optional<bool> micro_silenciado();
// Mutes (true), unmutes (false) or toggles (none) the default microphone;
// the state set, none when there is no microphone.
std::optional<bool> silenciar_micro(std::optional<bool> silenciar = std::nullopt);

namespace detalle {
// A level value made a whole percentage 0..100: whole numbers as they are,
// reals cut toward zero, texts of a whole decimal number (sign and white
// space allowed); anything else throws ErrorValidacion. Huge values clamp.
std::int64_t _porcentaje(const Json& valor);
// A scalar read as a percentage: half to even, within 0..100.
std::int64_t _leer_nivel(double escalar);
// The display name of a process name: one trailing ".exe" (in lower case
// only) removed, first character upper case, the rest lower case.
std::string _nombre_visible(const std::string& proceso);
}  // namespace detalle

}  // namespace kestrin::audio
