#pragma once
// The program's rotating log, logs/servidor.log in the program's folder.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kestrin::registro {

enum class Nivel { INFO, WARNING, ERROR };

inline constexpr std::size_t TAMANO_MAXIMO = 500000;
inline constexpr int COPIAS_VIEJAS = 3;

// Opens (appending) the log file, creating its folder; throws std::system_error on failure.
void abrir(const std::filesystem::path& archivo);
// Closes the log; later records go to the process's standard error.
void cerrar();

// One record: "%d/%m %H:%M:%S LEVEL message" in local time, rotated by size.
void escribir(Nivel nivel, std::string_view mensaje);
inline void info(std::string_view m) { escribir(Nivel::INFO, m); }
inline void aviso(std::string_view m) { escribir(Nivel::WARNING, m); }
inline void error(std::string_view m) { escribir(Nivel::ERROR, m); }

// Sends whatever the process writes to its standard output into the log at
// INFO and its standard error at ERROR, each write stripped and dropped when
// empty.
void redirigir_salidas();

// For the way out of the process: flushes the standard streams, waits (at
// most about a second) until what they carried is in the log, and points
// them at /dev/null.
void vaciar_salidas();

}  // namespace kestrin::registro
