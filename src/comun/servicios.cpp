/*
 * Looks up the base address of each outside service in one constant table and decides which hosts
 * may be contacted. id() and url() both go through fila(); in a test instance url() lets an
 * environment variable replace the table's address, while permitido() refuses hosts that
 * es_loopback() does not recognise.
 */
#include "comun/servicios.hpp"

#include <arpa/inet.h>

#include <cstdlib>

#include "comun/valores.hpp"
#include "comun/programa.hpp"

namespace kestrin::servicios {

namespace {
struct Fila {
    Servicio s;
    const char* id;
    const char* url;
};
constexpr Fila TABLA[] = {
    {Servicio::TWITCH_ID, "TWITCH_ID", "https://id.twitch.tv"},
    {Servicio::TWITCH_HELIX, "TWITCH_HELIX", "https://api.twitch.tv/helix"},
    {Servicio::TWITCH_EVENTSUB, "TWITCH_EVENTSUB", "wss://eventsub.wss.twitch.tv/ws"},
    {Servicio::GEOCODIFICACION, "GEOCODIFICACION", "https://geocoding-api.open-meteo.com"},
    {Servicio::PRONOSTICO, "PRONOSTICO", "https://api.open-meteo.com"},
    {Servicio::SONIDOS, "SONIDOS", "https://freesound.org"},
    {Servicio::SONIDOS_PREVIAS, "SONIDOS_PREVIAS", "https://cdn.freesound.org"},
    {Servicio::STEAM_API, "STEAM_API", "https://api.steampowered.com"},
    {Servicio::STEAM_COMUNIDAD, "STEAM_COMUNIDAD", "https://steamcommunity.com"},
    {Servicio::FACEIT, "FACEIT", "https://open.faceit.com"},
    {Servicio::FAVICONS, "FAVICONS", "https://www.google.com/s2/favicons"},
    {Servicio::MODELO_LOCAL, "MODELO_LOCAL", "http://127.0.0.1:11434"},
    {Servicio::ACTUALIZACIONES, "ACTUALIZACIONES", "https://kestrin.app"},
};

const Fila& fila(Servicio s) {
    for (const auto& f : TABLA)
        if (f.s == s) return f;
    // A value without a row gets the first one, so the reference is valid for the whole run.
    return TABLA[0];
}
}  // namespace

std::string_view id(Servicio s) { return fila(s).id; }

std::string url(Servicio s) {
    const auto& f = fila(s);
    std::string r = f.url;
    if (programa::es_prueba()) {
        std::string variable = std::string("KESTRIN_URL_") + f.id;
        // An unset or empty variable leaves the table's address in force.
        if (const char* v = std::getenv(variable.c_str()); v != nullptr && *v != '\0') r = v;
    }
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

bool es_loopback(std::string_view host) {
    std::string h(host);
    // inet_pton() knows no brackets, so "[::1]" is reduced to "::1".
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    std::string bajo = valores::minusculas(h);
    while (!bajo.empty() && bajo.back() == '.') bajo.pop_back();
    if (bajo == "localhost") return true;
    in_addr a4{};
    if (inet_pton(AF_INET, bajo.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, bajo.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    return false;
}

bool permitido(std::string_view host) { return !programa::es_prueba() || es_loopback(host); }

}  // namespace kestrin::servicios
