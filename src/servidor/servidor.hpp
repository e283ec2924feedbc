#pragma once
// The web server: one event loop in the thread that calls run(), a plain HTTP
// listener on PUERTO on every IPv4 interface and, when the encrypted-twin
// step gives a certificate, an HTTPS listener on PUERTO_SEGURO beside it.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrin::servidor {

// The stop flag, safe to set from any thread: setting it wakes the loop,
// which then closes down; nothing polls it.
class Parada {
public:
    Parada& operator=(bool v) noexcept {
        valor_ = v;
        if (v) despertar();
        return *this;
    }
    operator bool() const noexcept { return valor_.load(); }
    bool load() const noexcept { return valor_.load(); }

private:
    static void despertar() noexcept;
    std::atomic<bool> valor_{false};
};

class Servidor {
public:
    Servidor();
    ~Servidor();
    Servidor(const Servidor&) = delete;
    Servidor& operator=(const Servidor&) = delete;

    // Blocking: binds PUERTO, serves until should_exit is set, then closes
    // every listener and connection. Throws when PUERTO cannot be bound.
    void run();

    Parada should_exit;

    // Called on the loop once the main listener accepts connections.
    std::function<void()> al_escuchar;

    // The encrypted twin: run on a worker thread after the main listener is
    // open; gives the PEM file (key and certificate) for PUERTO_SEGURO, or
    // none for no twin. A failure (or of the TLS listener) is written to
    // standard output as "No pude encender la conexión cifrada: …".
    std::function<std::optional<std::filesystem::path>()> certificado_gemelo;

    // Whether the twin is serving.
    bool hay_gemelo() const { return gemelo_.load(); }

    struct Interno;

private:
    std::unique_ptr<Interno> interno_;
    std::atomic<bool> gemelo_{false};
};

// Start-up work and the server object (not started): the USB forwarder
// outside a test instance, the warm-up of the address cache, and the game
// link's synchronisation (which must be done before the server serves).
std::unique_ptr<Servidor> servidor_http();

}  // namespace kestrin::servidor
