#pragma once
// Child processes: argv only, never a shell (but for the one user command
// line), every descriptor closed in the child, time-outs that kill and reap.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::hijos {

struct Resultado {
    bool lanzado = false;  // false: the program could not be started
    bool agotado = false;  // killed at the time-out
    int codigo = -1;       // exit status when it ended by itself
    std::string salida;    // standard output, whole
    std::string error;     // why it could not be started
};

// Runs `argv` (argv[0] looked up on PATH when it has no slash), standard
// input empty, standard error discarded, and waits at most `limite`.
Resultado ejecutar(const std::vector<std::string>& argv, std::chrono::milliseconds limite);

struct Opciones {
    // Given to the child on its standard input (empty input without it).
    std::optional<std::string> entrada;
    // false: standard output goes nowhere and only the child's own end is
    // waited for, so a child that leaves a helper behind holding its output
    // (a clipboard owner that stays to serve the selection) does not hold
    // the call up.
    bool capturar = true;
    // true: a child still running at the time-out is left to run (and reaped
    // by a thread when it ends) instead of killed; `agotado` says so.
    bool dejar_al_agotar = false;
};
Resultado ejecutar(const std::vector<std::string>& argv, std::chrono::milliseconds limite, const Opciones& opciones);

// Starts `argv` in a session of its own, not waited for (a thread reaps it).
// Returns false when it could not be started.
bool lanzar_separado(const std::vector<std::string>& argv, const std::filesystem::path& carpeta = {});

// The user's own command line through /bin/sh -c, detached and reaped.
bool lanzar_linea(const std::string& linea);

// A program as the executable search finds it: a name with a "/" as it is,
// a bare name in the absolute folders of PATH, in order (never the working
// folder); a regular file that may be run. None when there is none.
std::optional<std::filesystem::path> buscar_en_path(const std::string& programa);

}  // namespace kestrin::hijos
