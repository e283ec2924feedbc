#pragma once
// The web application that both listeners serve, as plain functions: the
// host guard SoloDesdeCasa, the header stamp sin_cache, the route table with
// its static folders. The sockets live in the listener files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "servidor/estaticos.hpp"
#include "servidor/http.hpp"

namespace kestrin::servidor {

// Whether a Host value, or the host part of an Origin, names the PC: any
// literal IP address, "localhost", the computer's name, or that name
// followed by ".local", ".home" or ".lan".
bool direccion_buena(std::string_view host);

using Aplicacion = std::function<Respuesta(const Peticion&)>;

// The outermost wrapper: every request and upgrade passes it first.
class SoloDesdeCasa {
public:
    explicit SoloDesdeCasa(Aplicacion app) : app(std::move(app)) {}
    // Whether the request may go on: Host for HTTP; Host and, when sent,
    // Origin for a WebSocket upgrade.
    bool buena(const Peticion& p) const;
    // HTTP: the application's answer, or 403 "Dirección no permitida" bare.
    Respuesta operator()(const Peticion& p) const;
    Aplicacion app;
};

// Stamps the four headers on every answer of the router (a deferred
// answer when it is made).
Respuesta sin_cache(const Peticion& p, const Aplicacion& siguiente);

// The route table: the router's answer to an HTTP request (WebSocket
// upgrades are routed by the server itself: only /ws takes one).
Respuesta enrutar(const Peticion& p);

// The application object: SoloDesdeCasa around sin_cache around the router.
// Fails when the folders `panel` or `idiomas` are missing.
const SoloDesdeCasa& app();

}  // namespace kestrin::servidor
