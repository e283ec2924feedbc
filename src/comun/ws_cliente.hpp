#pragma once
// The program's WebSocket client, for outside programs and services (OBS on
// this PC, the Twitch alerts). Blocking calls for worker threads, each with
// a time limit. `wss` checks the server's certificate and host name and
// sends the host name (SNI). In a test instance only loopback may be
// reached: the host is checked before it is looked up and every address it
// resolves to before it is connected to; anything else fails as a network
// failure. Error texts name the host at most, never the path or query.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrin::ws_cliente {

// What went wrong, so that callers can tell a network failure from a refusal.
enum class Fallo {
    RED,        // not looked up, refused, unreachable, reset: below the WebSocket
    PROHIBIDA,  // a test instance may not reach that host
    TIEMPO,     // the time limit of the opening or of a send passed
    TLS,        // the encrypted channel failed (certificate, host name, handshake)
    RECHAZO,    // the server answered the upgrade with another HTTP status
    CERRADA,    // the peer closed the WebSocket (or ended the connection)
    TAMANO,     // a message above the size limit arrived
    PROTOCOLO,  // a malformed frame or answer
};

class ErrorWs : public std::runtime_error {
public:
    ErrorWs(Fallo tipo, const std::string& mensaje, int codigo = 0)
        : std::runtime_error(mensaje), tipo_(tipo), codigo_(codigo) {}
    Fallo tipo() const { return tipo_; }
    // CERRADA: the peer's close code (1006 when it went without one);
    // RECHAZO: the HTTP status of the answer; else 0.
    int codigo() const { return codigo_; }
    // A failure of the network itself, not of the peer's WebSocket.
    bool de_red() const { return tipo_ == Fallo::RED || tipo_ == Fallo::PROHIBIDA || tipo_ == Fallo::TIEMPO; }

private:
    Fallo tipo_;
    int codigo_;
};

// Where to connect. `host` is a name or an address (IPv6 with or without
// brackets); `ruta` is the path with its query.
struct Destino {
    bool seguro = false;  // wss
    std::string host;
    int puerto = 0;  // 0: 80 for ws, 443 for wss
    std::string ruta = "/";
};

// A ws:// or wss:// address as a Destino; ErrorWs (PROTOCOLO) when it is not one.
Destino destino_de(std::string_view url);

struct Opciones {
    // For the whole opening: look-up, connection, TLS and the upgrade.
    std::chrono::milliseconds espera = std::chrono::seconds(10);
    // The largest message accepted; a larger one fails the connection (TAMANO).
    std::size_t maximo = 16u * 1024u * 1024u;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string agente;  // User-Agent; empty sends none
    // Keep-alive, when set: while the client waits for messages it sends a
    // ping every `ping`, and the connection fails (TIEMPO) when nothing at
    // all arrived within `ping` after one. Zero sends none.
    std::chrono::milliseconds ping{0};
};

class Cliente {
public:
    Cliente();
    ~Cliente();  // drops the connection without waiting
    Cliente(const Cliente&) = delete;
    Cliente& operator=(const Cliente&) = delete;

    // Opens the connection; throws ErrorWs. A client opens once.
    void abrir(const Destino& destino, const Opciones& opciones = {});
    void abrir(std::string_view url, const Opciones& opciones = {});

    // Sends one text message. Throws ErrorWs; at the time-out the connection
    // is dropped (a frame cut short cannot be finished).
    void enviar(std::string_view texto, std::chrono::milliseconds limite = std::chrono::seconds(10));

    // The next message (text or binary payload), or none when `limite`
    // passed first; the connection stays usable then and the message still
    // on its way is the next one returned. Throws ErrorWs (CERRADA with the
    // peer's code when the peer closed).
    std::optional<std::string> recibir(std::chrono::milliseconds limite);

    // Sends the close frame with `codigo` and waits at most `limite` for the
    // peer's; then drops the connection. Never throws.
    void cerrar(int codigo = 1000, std::chrono::milliseconds limite = std::chrono::seconds(1)) noexcept;

    bool abierto() const;
    // The peer's close code and reason once it closed (0 and "" before).
    int codigo_cierre() const;
    std::string motivo_cierre() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrin::ws_cliente
