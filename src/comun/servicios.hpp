#pragma once
// Every outside service the program talks to, with its production address.
// A test instance may point each one elsewhere through KESTRIN_URL_<ID>, and
// in a test instance nothing but loopback may be reached at all.
#include <string>
#include <string_view>

namespace kestrin::servicios {

enum class Servicio {
    TWITCH_ID,        // Twitch sign-in (OAuth device code, tokens)
    TWITCH_HELIX,     // Twitch Helix API
    TWITCH_EVENTSUB,  // Twitch EventSub WebSocket
    GEOCODIFICACION,  // Open-Meteo geocoding
    PRONOSTICO,       // Open-Meteo forecast
    SONIDOS,          // sound library search (and its sound pages)
    SONIDOS_PREVIAS,  // the sound library's preview server
    STEAM_API,        // Steam Web API
    STEAM_COMUNIDAD,  // Steam community profile pages
    FACEIT,           // FACEIT Data API
    FAVICONS,         // public favicon service
    MODELO_LOCAL,     // local model server
    ACTUALIZACIONES,  // the program's update site
};

// The identifier of the override variable: KESTRIN_URL_<id>.
std::string_view id(Servicio s);
// The base address in force (no trailing slash).
std::string url(Servicio s);

// Whether an outgoing connection to `host` is allowed: always in a normal
// copy, only to loopback (127.0.0.0/8, ::1, localhost) in a test instance.
bool permitido(std::string_view host);
bool es_loopback(std::string_view host);

}  // namespace kestrin::servicios
