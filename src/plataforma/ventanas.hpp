#pragma once
// Top-level windows: the one in front, their owners, and bringing one forward.
//  - linux:   X11 through EWMH (the window manager's _NET_ACTIVE_WINDOW and
//             _NET_CLIENT_LIST, the windows' _NET_WM_PID, else the process
//             the X Resource extension names for the window's client); nothing without an
//             X display (Wayland alone has no way to see other windows);
//  - ninguna: no windows;
//  - falsa:   the state's "delante" and "ventanas".
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::plataforma::ventanas {

struct Ventana {
    std::int64_t id = 0;
    std::uint32_t pid = 0;
    bool visible = false;
    bool con_titulo = false;
    bool minimizada = false;
    // The window it belongs to, 0 when none: a dialog or tool window of
    // another (X11: WM_TRANSIENT_FOR).
    std::int64_t dueno = 0;
    // Whether a taskbar would show it: false for the windows that ask to be
    // left out of it and for the desktop and the panels (X11: the state
    // skip-taskbar, the types desktop and dock).
    bool en_la_barra = true;
};

// Whether this desktop lets the program see and focus windows (linux: an X
// display can be opened).
bool disponible();

// The window in front, 0 when none (falsa: the state's "delante"). On X11 the
// desktop and the panels (windows of type desktop or dock) count as none.
std::int64_t delante();
// The class name of a window, at most 63 characters (X11: the class part of WM_CLASS).
std::string clase(std::int64_t ventana);
// The process that made a window, 0 when it is no window or neither the
// window nor the X server says (a client from another machine).
std::uint32_t pid_de(std::int64_t ventana);
// Every top-level window in the system's order (falsa: the state's "ventanas",
// each {"id", "pid", "visible", "titulo", "minimizada", "clase", "dueno"};
// X11: the window manager's client list, oldest first; minimised windows are
// visible).
std::vector<Ventana> todas();

// Restores the window when `restaurar` and asks for it to be in front (X11:
// the window manager's _NET_ACTIVE_WINDOW request, or raise and focus without
// one). falsa records {"que": "enfocar", "ventana": id, "restaurar": restaurar}.
void enfocar(std::int64_t ventana, bool restaurar);

// What a desktop answers; the defaults are a desktop whose windows cannot be seen.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool disponible() { return false; }
    virtual std::int64_t delante() { return 0; }
    virtual std::string clase(std::int64_t) { return ""; }
    // `ventana` is not 0.
    virtual std::uint32_t pid_de(std::int64_t) { return 0; }
    virtual std::vector<Ventana> todas() { return {}; }
    virtual void enfocar(std::int64_t, bool) {}
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::ventanas
