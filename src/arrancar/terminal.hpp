#pragma once
// What the program says on the terminal it was started from, if it was one:
// the log takes the standard output over at start-up, so the terminal is
// kept aside for the few lines that say where to pair a tablet, or why
// this copy does not serve.
#include <string>
#include <vector>

namespace kestrin::arrancar::terminal {

// Keeps the standard output aside when it is a terminal; call before the
// log takes it over. Nothing is kept otherwise.
void guardar();

// Whether a terminal is kept (and nothing said on it yet).
bool guardada();

// Writes `lineas` to the kept terminal, one per line, and lets it go: only
// the first call says anything. Without a kept terminal, nothing.
void decir(const std::vector<std::string>& lineas);

}  // namespace kestrin::arrancar::terminal
