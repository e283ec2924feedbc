#pragma once
// Running processes: their names, memory and processor time; ending one; and
// the user's own command line of a button.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::plataforma::procesos {

struct Proceso {
    std::uint32_t pid = 0;
    std::optional<std::string> nombre;     // executable name, none when unreadable
    std::optional<std::uint64_t> memoria;  // resident bytes
    std::optional<double> cpu_segundos;    // processor time used so far (user + kernel)
    std::uint64_t inicio = 0;              // start time; with pid it tells a process apart
};

// Every process in ascending id order, never pid 1 or a kernel thread.
// linux: /proc; ninguna: none; falsa: the state's "procesos", each
// {"pid", "nombre", "memoria", "cpu", "inicio"}.
std::vector<Proceso> lista();

// The name of a process: the base name of its executable (/proc/<pid>/exe),
// else its short name; none when the process does not exist or hides it.
std::optional<std::string> nombre(std::uint32_t pid);

// The full path of a process's executable (linux: the target of
// /proc/<pid>/exe, without the " (deleted)" mark of a file replaced since);
// none when the process does not exist or hides it. ninguna: none; falsa:
// the fake process's "exe".
std::optional<std::string> ruta(std::uint32_t pid);

// Logical processors, none when unknown (falsa: the state's "nucleos").
std::optional<int> nucleos();

// This program's own process id (falsa: the state's "yo" when present).
std::uint32_t yo();

// A clock in seconds for measuring processor use (falsa: the state's "reloj" when present).
double reloj();

// The user a process runs as: its real user id when the effective one is the
// same; none when they differ (a set-user-id program), when the process is
// gone or cannot be read. falsa: the fake process's "usuario", else usuario_propio().
std::optional<std::uint32_t> usuario(std::uint32_t pid);

// The user whose processes the program may end: the one it runs as; when
// that is root, the user of the graphical session (the owner of the Wayland
// or X display socket, or of XDG_RUNTIME_DIR), and root itself only when no
// such user is found. falsa: the state's "usuario", 1000 when missing.
std::uint32_t usuario_propio();

// Ends a process by force, not waited for; false when it no longer exists or
// refuses. falsa records {"que": "cerrar_proceso", "pid", "nombre"}; a fake
// process with "niega": true refuses.
bool terminar(std::uint32_t pid);

// Starts a button's command line through the system shell, detached, not
// waited for. falsa records {"que": "comando", "linea": linea}. Throws
// std::runtime_error when it cannot be started.
void lanzar_linea(const std::string& linea);

// What a desktop answers for processes; the defaults are a system whose
// processes cannot be seen (the clock, the own process and user still are).
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::vector<Proceso> lista() { return {}; }
    virtual std::optional<std::string> nombre(std::uint32_t) { return std::nullopt; }
    virtual std::optional<std::string> ruta(std::uint32_t) { return std::nullopt; }
    virtual std::optional<int> nucleos() { return std::nullopt; }
    virtual std::uint32_t yo();
    virtual double reloj();
    virtual std::optional<std::uint32_t> usuario(std::uint32_t) { return std::nullopt; }
    virtual std::uint32_t usuario_propio();
    virtual bool terminar(std::uint32_t) { return false; }
    virtual void lanzar_linea(const std::string& linea);
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::procesos
