#pragma once
// The desktop's notifications, read for mirroring on the tablet. Calls
// block, each for a bounded time.
//  - linux: a monitor of the session bus's Notify calls. Not built into this
//    backend yet: it answers as a desktop without a session bus does
//    (access "no_disponible", and listing fails);
//  - ninguna: the same;
//  - falsa: the state's "notificaciones" = {"acceso": "si" | "no" |
//    "no_disponible", "lista": [{"id": 1, "app": "WhatsApp" | null,
//    "textos": ["A", …] | null}]}, listed only with "si"; asking for access
//    records {"que": "avisos_pedir"}.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::plataforma::notificaciones {

struct Notificacion {
    std::uint32_t id = 0;             // its own id while it is present
    std::string app;                  // "" when it cannot be read
    std::vector<std::string> textos;  // in order, as the app gave them
};

// "si" (allowed), "no" (not allowed or not decided) or "no_disponible";
// with `pedir` it asks for access first. Never fails.
std::string acceso(bool pedir);

// The notifications present now, in the desktop's order. Throws
// std::runtime_error when they cannot be read (no access, none available).
std::vector<Notificacion> lista();

}  // namespace kestrin::plataforma::notificaciones
