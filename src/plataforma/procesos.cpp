/*
 * Answers questions about processes through the backend in force, and supplies the default answers
 * that need no view of other processes: own id, clock and user. The user is the elaborate one:
 * when the program runs as root, it is deduced from who owns the graphical session's sockets or
 * runtime folder, tried from the most specific clue to the least.
 */
#include "plataforma/procesos.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kestrin::plataforma::procesos {

namespace fs = std::filesystem;

namespace {

// The owner of a socket (or folder) that is not root's.
std::optional<std::uint32_t> dueno_no_root(const fs::path& ruta, bool socket) {
    // Following symbolic links, stat must find the expected kind of file; a missing path, a wrong
    // kind or root as owner all give none, so the caller moves on to its next clue.
    struct stat st {};
    if (ruta.empty() || ::stat(ruta.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
    if (socket ? !S_ISSOCK(st.st_mode) : !S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint32_t>(st.st_uid);
}

std::string variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v ? v : "";
}

// The user of the graphical session this program runs in, as root sees it.
std::optional<std::uint32_t> usuario_de_la_sesion() {
    const fs::path en_marcha = variable("XDG_RUNTIME_DIR");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (!wayland.empty()) {
        // With XDG_RUNTIME_DIR=/run/user/1000, "wayland-0" becomes /run/user/1000/wayland-0, while
        // an absolute value is used as it is. A relative one without a runtime folder becomes an
        // empty path, which dueno_no_root refuses.
        const fs::path ruta = wayland.front() == '/' ? fs::path(wayland)
                              : en_marcha.empty()    ? fs::path()
                                                     : en_marcha / wayland;
        if (auto u = dueno_no_root(ruta, true)) return u;
    }
    // A local X display ":N" or ":N.M" has its socket in /tmp/.X11-unix.
    const std::string x = variable("DISPLAY");
    // Only an empty host or "unix" is local: "localhost:10.0" is skipped, as it names a TCP
    // display.
    if (auto dos = x.find(':'); dos != std::string::npos && (dos == 0 || x.compare(0, dos, "unix") == 0)) {
        std::string n = x.substr(dos + 1);
        // ":1.0" leaves "1", hence the socket X1. The digits check below keeps any other text out
        // of the path.
        n = n.substr(0, n.find('.'));
        if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            if (auto u = dueno_no_root(fs::path("/tmp/.X11-unix") / ("X" + n), true)) return u;
    }
    // The last clue, for when neither display gave an owner: whoever owns the runtime folder.
    return dueno_no_root(en_marcha, false);
}

}  // namespace

std::uint32_t Escritorio::yo() { return static_cast<std::uint32_t>(::getpid()); }

double Escritorio::reloj() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An ordinary user is answered at once, without consulting the environment; only root goes on to
// the session, and 0 comes back when that finds nobody.
std::uint32_t Escritorio::usuario_propio() {
    const auto yo = static_cast<std::uint32_t>(::getuid());
    if (yo != 0) return yo;
    return usuario_de_la_sesion().value_or(0);
}

// With no return value, throwing is the only way to tell the caller that nothing was started.
void Escritorio::lanzar_linea(const std::string&) { throw std::runtime_error("No pude lanzar el comando"); }

std::vector<Proceso> lista() { return escritorio().lista(); }
std::optional<std::string> nombre(std::uint32_t pid) { return escritorio().nombre(pid); }
std::optional<std::string> ruta(std::uint32_t pid) { return escritorio().ruta(pid); }
std::optional<int> nucleos() { return escritorio().nucleos(); }
std::uint32_t yo() { return escritorio().yo(); }
double reloj() { return escritorio().reloj(); }
std::optional<std::uint32_t> usuario(std::uint32_t pid) { return escritorio().usuario(pid); }
std::uint32_t usuario_propio() { return escritorio().usuario_propio(); }
bool terminar(std::uint32_t pid) { return escritorio().terminar(pid); }
void lanzar_linea(const std::string& linea) { escritorio().lanzar_linea(linea); }

}  // namespace kestrin::plataforma::procesos
