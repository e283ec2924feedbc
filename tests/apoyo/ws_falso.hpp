#pragma once
// A small WebSocket server on 127.0.0.1 for tests, written by hand on plain
// sockets (and OpenSSL for wss): one thread per connection runs the test's
// handler over a blocking connection object. It knows only what the tests
// need: the upgrade, text frames (fragmented or not), ping, close codes.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrin::pruebas {

class ConexionFalsa {
public:
    virtual ~ConexionFalsa() = default;
    // The next message; none once the peer closed or went away.
    virtual std::optional<std::string> recibir() = 0;
    virtual void enviar(const std::string& texto) = 0;
    // A close frame with `codigo` and `motivo` (0: a close frame without a
    // code), then the end of the socket.
    virtual void cerrar(int codigo, const std::string& motivo = "") = 0;
    // Ends the socket without a close frame.
    virtual void cortar() = 0;
    // The close code the peer sent (0: none yet).
    virtual int codigo_del_otro() const = 0;
    // The request's path and headers (names in lower case).
    std::string ruta;
    std::map<std::string, std::string> cabeceras;
};

class WsFalso {
public:
    using Manejador = std::function<void(ConexionFalsa&, int numero)>;
    // `pem`: key and certificate for wss; empty serves plain ws. `ip`: a
    // loopback address to listen on.
    explicit WsFalso(Manejador manejador, const std::string& pem = "", const std::string& ip = "127.0.0.1");
    ~WsFalso();
    WsFalso(const WsFalso&) = delete;
    WsFalso& operator=(const WsFalso&) = delete;
    int puerto() const { return puerto_; }
    // Connections whose upgrade was answered.
    int conexiones() const { return conexiones_.load(); }
    // TCP connections accepted, upgraded or not.
    int aceptadas() const { return aceptadas_.load(); }

private:
    void aceptar();
    Manejador manejador_;
    void* tls_ = nullptr;  // SSL_CTX
    int escucha_ = -1;
    int puerto_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<int> conexiones_{0};
    std::atomic<int> aceptadas_{0};
    std::mutex cerrojo_;
    std::vector<int> abiertas_;
    std::vector<std::thread> hilos_;
    std::thread hilo_;
};

}  // namespace kestrin::pruebas
