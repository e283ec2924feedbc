#pragma once
// The web application that both listeners serve, as plain functions: the
// request and answer records, the host guard SoloDesdeCasa, the header
// stamp sin_cache, the route table with its static folders, and the shared
// state of the server module. The sockets live in servidor.cpp.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::servidor {

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

// One HTTP request or WebSocket upgrade as the server read it.
struct Peticion {
    std::string metodo;           // "GET", "HEAD", "POST", …
    std::string ruta;             // the path, percent-decoded
    std::string consulta;         // the raw query string, without "?"
    Cabeceras cabeceras;          // names in lower case, values as sent (bytes)
    std::string cuerpo;
    std::string cliente;          // the peer's address ("127.0.0.1"); empty when unknown
    bool websocket = false;       // an upgrade request

    // The last value of a header (lower-case name), or none.
    std::optional<std::string> cabecera(std::string_view nombre) const;
    // A query value, decoded ("+" is a blank), or none.
    std::optional<std::string> parametro(std::string_view nombre) const;
};

// An answer: a body in memory, or a file that the server streams.
struct Respuesta {
    int estado = 200;
    Cabeceras cabeceras;
    std::string cuerpo;
    std::optional<std::filesystem::path> archivo;
    // Work that may block (adapters, program icons, the game feed): the
    // server runs it on a worker thread and answers with what it returns.
    std::function<Respuesta()> diferida;

    // Sets a header, replacing every header of that name (any case).
    void poner(std::string_view nombre, std::string valor);
    std::optional<std::string> cabecera(std::string_view nombre) const;

    static Respuesta texto(int estado, std::string cuerpo);     // UTF-8, no media type
    static Respuesta json(int estado, const Json& valor);       // application/json, compact
    static Respuesta vacia(int estado);
    static Respuesta de_archivo(const std::filesystem::path& ruta);  // media type by extension
};

// The media type the server gives a file by its extension.
std::string tipo_de_archivo(const std::filesystem::path& ruta);
// Percent-decoding; `mas_es_blanco` also turns "+" into a blank (query strings).
std::string decodificar_url(std::string_view texto, bool mas_es_blanco);

// ---- The guard ----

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

// The static folders: the file below `carpeta` that `resto` names, or none
// for a folder, a missing file, a NUL, "..", an absolute path or a link
// leading outside.
std::optional<std::filesystem::path> archivo_estatico(const std::filesystem::path& carpeta,
                                                      std::string_view resto);

// ---- Shared state of the server module ----

// The PC-only test: the connection's peer is 127.0.0.1 or ::1.
bool es_del_pc(const Peticion& p);

// Wrong pairing attempts: true when `ip` has 10 or more within the last 300
// seconds (counted before this call's own attempt); `sumar` records one more.
bool demasiados_fallos(const std::string& ip, bool sumar = false);
// For tests: the clock of the limiter (seconds since the epoch).
void fijar_reloj_fallos(std::function<double()> reloj);

// The number of tablets in CONECTADAS, readable from any thread.
std::size_t numero_conectadas();
void fijar_numero_conectadas(std::size_t n);

// Sends `mensaje` to every connected tablet, from any thread: the broadcast
// runs later on the event loop; a tablet whose send fails leaves CONECTADAS.
void avisar_a_todas(const Json& mensaje);

// TWITCH_EVENTOS: the last 30 alerts {"n", "texto"}, oldest first.
void anotar_evento_twitch(double n, const std::string& texto);
Json eventos_twitch_desde(double desde);

// ---- Route handlers ----
Respuesta acerca();
Respuesta inicio();
Respuesta pagina_conectar(const Peticion& p);
Respuesta icono(const std::string& boton, const std::string& catalogo);
Respuesta foto_lineup(const std::string& ident);
Respuesta twitch_eventos(const Peticion& p, double desde);
Respuesta cs2_gsi(const Peticion& p);

// What the game-state receiver does with an accepted post; set by the game
// link. Without one an accepted post is answered and dropped.
void fijar_receptor_gsi(std::function<void(const Json& envio)> receptor);

}  // namespace kestrin::servidor
