#pragma once
// The program's HTTP and HTTPS client, for requests to outside services.
// Certificate and host-name checks are always on. In a test instance only
// loopback may be reached: the host of every address (redirections included)
// and the address each connection goes to are checked before anything is
// sent, and anything else fails as an unreachable service. A redirection to
// another origin (scheme, host or port) goes without the Authorization header.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::http_cliente {

using Pares = std::vector<std::pair<std::string, std::string>>;

struct Peticion {
    std::string metodo = "GET";
    std::string url;
    Pares cabeceras;
    std::string cuerpo;
    // The User-Agent header; empty sends none.
    std::string agente;
    // Given up after this long without progress in connecting or reading.
    std::chrono::milliseconds espera = std::chrono::seconds(10);
    // When given, the whole exchange (redirections included) ends by then
    // however steadily a slow server keeps sending: a time-out failure.
    std::optional<std::chrono::steady_clock::time_point> hasta;
    // A larger answer fails instead of filling the memory.
    std::size_t maximo = 64u * 1024u * 1024u;
    // Instead of failing, a larger answer is cut to its first `maximo` bytes
    // (the rest is not read).
    bool cortar = false;
    int redirecciones = 5;
    // Called with each redirection's Location header as the server wrote it,
    // before it is resolved against the page and followed; what it throws
    // ends the request.
    std::function<void(const std::string&)> al_redirigir;
    // For addresses that come from outside (a pasted link, an icon a web page
    // names): every host contacted, the first and each redirect's, is
    // resolved and each of its addresses must be public (or let through in a
    // test instance, see red_local); the connection goes to those addresses
    // only and never through a proxy. Otherwise it fails with ErrorRedLocal
    // before anything is sent.
    bool solo_internet = false;
    // With solo_internet: a host that is not screened (a page the user
    // named), letter case not counting.
    std::string host_sin_mirar;
    // Only HTTP/1.1, never HTTP/2: an HTTP/2 answer has no reason phrase.
    bool http11 = false;
};

struct Respuesta {
    long estado = 0;
    // The reason phrase of the status line ("Forbidden"), "" when it has none.
    std::string motivo;
    std::string tipo;  // Content-Type, "" when none
    std::string cuerpo;
};

// A request that got no answer: unreachable or refused host, time-out, TLS
// failure, a body above the limit. `estado` is the HTTP status when the
// failure is an error status (see leer_json), else 0. The text names the host,
// never the whole address (addresses may carry keys).
class ErrorHttp : public std::runtime_error {
public:
    ErrorHttp(const std::string& mensaje, long estado = 0) : std::runtime_error(mensaje), estado_(estado) {}
    long estado() const { return estado_; }

private:
    long estado_;
};

// A host of the request lies in the local network (solo_internet).
class ErrorRedLocal : public ErrorHttp {
public:
    explicit ErrorRedLocal(const std::string& host) : ErrorHttp(host + " está en la red local") {}
};

// Sends the request and returns the answer whatever its status.
Respuesta pedir(const Peticion& peticion);

// GET of a JSON document: an error status fails with ErrorHttp ("Error HTTP "
// and the status), a body that is not strict JSON with ErrorJson.
Json leer_json(const std::string& url, std::chrono::milliseconds espera = std::chrono::seconds(10));

// A form-encoded query (UTF-8, a blank as "+", letters, digits and "_.-~" as they are).
std::string formulario(const Pares& pares);

}  // namespace kestrin::http_cliente
