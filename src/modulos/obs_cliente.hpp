#pragma once
// A client of OBS Studio's WebSocket server, protocol version 5, requests
// only: it identifies without event subscriptions and sends one request at
// a time, waiting for the response with that request's id. Blocking; one
// thread at a time per client. No password or connection parameter ever
// goes into an error text or the log.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "comun/json.hpp"
#include "comun/ws_cliente.hpp"

namespace kestrin::obs_cliente {

// OBS answered a request with a failed status.
class Rechazo : public std::runtime_error {
public:
    Rechazo(std::optional<int> codigo, std::string comentario)
        : std::runtime_error("OBS ha rechazado la petición"), codigo_(codigo), comentario_(std::move(comentario)) {}
    std::optional<int> codigo() const { return codigo_; }
    const std::string& comentario() const { return comentario_; }

private:
    std::optional<int> codigo_;
    std::string comentario_;
};

// No response came within the time limit. The connection stays usable: a
// late response is skipped by its id.
class Agotado : public std::runtime_error {
public:
    Agotado() : std::runtime_error("OBS no ha contestado a tiempo") {}
};

// The opening failed below the WebSocket: refused, unreachable, not made in time.
class FalloRed : public std::runtime_error {
public:
    explicit FalloRed(const std::string& m) : std::runtime_error(m) {}
};

// Any other failure of the opening: OBS ended the identification, refused
// the password, or asked for one while none was given.
class FalloEntrada : public std::runtime_error {
public:
    explicit FalloEntrada(const std::string& m) : std::runtime_error(m) {}
};

// The answer to OBS's challenge: Base64(SHA-256(Base64(SHA-256(password +
// salt)) + challenge)).
std::string autenticacion(std::string_view contrasena, std::string_view sal, std::string_view reto);

class Cliente {
public:
    // Opens ws://host:puerto/ and identifies (rpcVersion 1, eventSubscriptions
    // 0, the challenge answered with `contrasena` when OBS asks), all within
    // `espera`, which then bounds every wait for a response. Throws FalloRed
    // or FalloEntrada.
    Cliente(const std::string& host, int puerto, const std::string& contrasena, std::chrono::milliseconds espera);

    // One request; its responseData (an empty object when it has none).
    // Throws Rechazo, Agotado, or another exception when the connection
    // broke or the answer could not be read.
    Json pedir(const std::string& tipo, const Json& datos = Json::object());

    void cerrar() noexcept;

private:
    ws_cliente::Cliente ws_;
    std::chrono::milliseconds espera_;
    std::uint64_t ultimo_ = 0;
};

}  // namespace kestrin::obs_cliente
