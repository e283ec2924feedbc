#pragma once
// Top-level windows: the one in front, their owners, and bringing one forward.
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
};

// Whether this desktop lets the program see and focus windows (linux: not
// here; falsa: yes).
bool disponible();

// The window in front, 0 when none (falsa: the state's "delante").
std::int64_t delante();
// The class name of a window, at most 63 characters.
std::string clase(std::int64_t ventana);
// The process that made a window, 0 when it is no window.
std::uint32_t pid_de(std::int64_t ventana);
// Every top-level window in the system's order (falsa: the state's "ventanas",
// each {"id", "pid", "visible", "titulo", "minimizada", "clase"}).
std::vector<Ventana> todas();

// Restores the window when `restaurar`, taps Alt (so the system lets the
// program hand over the foreground) and asks for the window to be in front.
// falsa records {"que": "enfocar", "ventana": id, "restaurar": restaurar}.
void enfocar(std::int64_t ventana, bool restaurar);

}  // namespace kestrin::plataforma::ventanas
