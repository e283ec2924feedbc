#pragma once
// The process's life on the PC: start-up, single instance, tray, restart, exit.
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::arrancar {

// The whole start-up sequence; returns the process's exit code.
int principal(const std::vector<std::string>& argumentos);

// The one way out of the process: lets a save in progress finish, flushes
// the log and ends with `codigo` through _exit, so that no thread outlives
// what it uses.
[[noreturn]] void salir_del_proceso(int codigo);

// The tray texts translated into the language fixed at start-up.
std::string T(std::string_view texto);
// A notice on the PC (a tray balloon); never raises.
void avisar(const std::string& texto);
// The tooltip's status line for `n` connected tablets.
std::string linea_estado(std::size_t n);

// The tray image: 64 × 64 RGBA, row by row: logo/emblema-256.png of the
// program's folder resized, or, when that file is missing or damaged, the
// drawn emblem (a dark rounded square with four coloured tiles on a
// transparent background).
std::vector<unsigned char> dibujar_icono();

// The single-instance guard: true when another copy holds the lock.
bool ya_funcionando();

}  // namespace kestrin::arrancar
