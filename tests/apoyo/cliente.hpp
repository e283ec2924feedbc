#pragma once
// A small HTTP and WebSocket client for the integration tests: plain
// functions and classes, with Beast kept inside cliente.cpp.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::pruebas {

using ListaCabeceras = std::vector<std::pair<std::string, std::string>>;

struct RespuestaHttp {
    int estado = 0;
    ListaCabeceras cabeceras;  // in the order received
    std::string cuerpo;
    std::optional<std::string> cabecera(const std::string& nombre) const;  // any case
    Json json() const;
};

struct PeticionHttp {
    std::string metodo = "GET";
    std::string ruta = "/";
    ListaCabeceras cabeceras;  // sent in order; a "Host" here replaces the default
    std::string cuerpo;
    bool sin_host = false;  // send no Host header at all
    unsigned version = 11;  // 10 for HTTP/1.0
};

// A keep-alive HTTP connection to 127.0.0.1:puerto, from the local address
// `desde` (127.0.0.2 plays a tablet on the LAN).
class ClienteHttp {
public:
    explicit ClienteHttp(int puerto, const std::string& desde = "127.0.0.1");
    ~ClienteHttp();
    RespuestaHttp pedir(const PeticionHttp& p);
    RespuestaHttp get(const std::string& ruta, const ListaCabeceras& cabeceras = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One request on a connection of its own.
RespuestaHttp pedir_http(int puerto, const PeticionHttp& p, const std::string& desde = "127.0.0.1");
RespuestaHttp get_http(int puerto, const std::string& ruta, const std::string& desde = "127.0.0.1");

// A WebSocket connection. The constructor does the handshake; a refused
// upgrade throws RechazoWs with the HTTP status the server answered.
struct RechazoWs : std::runtime_error {
    int estado;
    explicit RechazoWs(int e) : std::runtime_error("WebSocket rechazado: " + std::to_string(e)), estado(e) {}
};

class ClienteWs {
public:
    ClienteWs(int puerto, const ListaCabeceras& cabeceras = {}, const std::string& desde = "127.0.0.1",
              const std::string& ruta = "/ws");
    ~ClienteWs();
    void enviar(const Json& mensaje);
    void enviar_texto(const std::string& texto);
    // The next text frame as JSON; none at the time-out or once closed.
    std::optional<Json> recibir(std::chrono::milliseconds limite = std::chrono::seconds(5));
    // Waits for the server to close; its close code, or -1 at the time-out.
    int esperar_cierre(std::chrono::milliseconds limite = std::chrono::seconds(5));
    bool cerrado() const;
    void cerrar();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A tablet paired with the pairing key `clave`: the greeting sent and the
// ConfigTablet that answers it read (a failed expectation when it does not).
std::unique_ptr<ClienteWs> tableta_emparejada(int puerto, const std::string& clave);

// The next message that is not one of the push loop's (they arrive every
// second whatever else happens); none at the time-out or once closed.
std::optional<Json> recibir_salvo_empuje(ClienteWs& ws, std::chrono::milliseconds limite = std::chrono::seconds(5));

// A tablet paired with the key `clave`: its socket once the first `config`
// arrived (kept in `config` when given), or nullptr when none came.
std::unique_ptr<ClienteWs> emparejar(int puerto, const std::string& clave, Json* config = nullptr);

}  // namespace kestrin::pruebas
