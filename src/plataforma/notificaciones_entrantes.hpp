#pragma once
// The notifications coming from the desktop, read for mirroring on the
// tablet (the other way, notificaciones_salientes.hpp). Calls
// block, each for a bounded time.
//  - linux: a monitor of the Notify calls made on the session bus, started
//    at the first question and again when the bus drops it. The last 100
//    calls seen are the notifications present, each with an id of its own,
//    the caller's app_name and the texts [summary, body] without empty
//    ones. Access is "si" while the monitor runs, "no_disponible" without a
//    session bus or when the bus refuses a monitor;
//  - ninguna: access "no_disponible", and listing fails;
//  - falsa: the state's "notificaciones" = {"acceso": "si" | "no" |
//    "no_disponible", "lista": [{"id": 1, "app": "WhatsApp" | null,
//    "textos": ["A", …] | null}]}, listed only with "si"; asking for access
//    records {"que": "avisos_pedir"}.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrin::plataforma::notificaciones_entrantes {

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

// What a desktop answers; the defaults are a desktop whose notifications
// cannot be read.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::string acceso(bool) { return "no_disponible"; }
    virtual std::vector<Notificacion> lista() { throw std::runtime_error("No hay acceso a las notificaciones"); }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::notificaciones_entrantes
