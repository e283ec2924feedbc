#pragma once
// The life of one tablet's connection, free of sockets: the greeting, the
// key or pass check, registration among the connected tablets, the push
// task, the requests one after another, and the end. Everything here runs
// on the event loop; the listener's session reads and writes the socket
// and reports to the connection through the interface below.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comun/documento.hpp"
#include "comun/json.hpp"
#include "servidor/protocolo.hpp"

namespace kestrin::servidor {

// What a read of the socket brought.
enum class Llegada {
    MENSAJE,       // one text frame
    NO_TEXTO,      // a binary frame
    AGOTADA,       // the read's time limit passed
    DESCONECTADA,  // the tablet went away (or the server is stopping)
    FALLO,         // any other failure of the socket; the text says which
};

// A tablet's WebSocket, as the connection uses it. Called on the loop only.
class Enchufe {
public:
    virtual ~Enchufe() = default;
    // Queues one text frame behind every earlier one. `hecho`, when given,
    // is called later on the loop: true once the frame is written, false
    // when it never will be (the socket broke, the tablet stopped reading).
    virtual void enviar(std::shared_ptr<const std::string> texto, std::function<void(bool escrito)> hecho) = 0;
    // Reads the next message, within `limite` when given; the result reaches
    // the connection through `Conexion::llegada`. One read at a time.
    virtual void leer(std::optional<std::chrono::milliseconds> limite) = 0;
    // The largest message the tablet may send from now on.
    virtual void limitar_mensajes(std::size_t bytes) = 0;
    // Closes with code 1000 once the queued frames went out; a refused
    // greeting does not wait long for the tablet's answer. Never fails.
    virtual void cerrar() = 0;
    // Drops the socket at once, without a closing handshake.
    virtual void cortar() = 0;
    virtual bool abierto() const = 0;
    // The peer's address, "" when the server has none.
    virtual const std::string& ip() const = 0;
};

// Before pairing a tablet sends one small greeting: a larger message ends it.
inline constexpr std::size_t MAX_SALUDO = 4096;

class Conexion : public Tablet, public std::enable_shared_from_this<Conexion> {
public:
    // `config`: the document read when the socket arrived, before accepting
    // it; held until the first ConfigTablet is sent.
    Conexion(std::shared_ptr<Enchufe> enchufe, std::shared_ptr<const documento::Instantanea> config);
    ~Conexion() override;

    // Starts the wait for the greeting (at most 10 seconds).
    void empezar();
    // What the socket brought for the read the connection asked for.
    void llegada(Llegada que, std::string texto);
    // The socket broke while writing: the tablet has gone.
    void roto();

    void enviar(const Json& mensaje) override;
    const std::string& ip() const override { return ip_; }

    // Called once, when the tablet has paired (the listener's count of
    // connections not paired lets it go).
    std::function<void()> al_emparejar;
    // Called once, when the greeting arrives (a connection that greeted is
    // not the one let go to make room for another).
    std::function<void()> al_saludar;

    // Whether it is registered among the connected tablets and serving.
    bool registrada() const;
    // Whether it is in CONECTADAS and whether it has not ended: for the
    // push task, from any thread.
    bool en_conectadas() const { return en_conectadas_.load(); }
    bool viva() const { return viva_.load(); }
    // Leaves CONECTADAS (a broadcast to it failed, or it ended).
    void dejar_conectadas();
    Enchufe& enchufe() { return *enchufe_; }

private:
    enum class Estado { SALUDO, EMPAREJANDO, SIRVIENDO, TERMINADA };

    void saludo(Llegada que, const std::string& texto);
    void admitir(bool con_pase);
    void registrar();
    void servir(const std::string& texto);
    void despachar(const Entrada& entrada);
    void aplicar(Resultado r);
    void siguiente();
    // The end of the connection: out of the connected set, push task cancelled.
    void terminar(bool desconectada, const std::string& fallo);

    std::shared_ptr<Enchufe> enchufe_;
    std::shared_ptr<const documento::Instantanea> config_;
    std::string ip_;
    Estado estado_ = Estado::SALUDO;
    std::function<void()> parar_empuje_;
    std::atomic<bool> en_conectadas_{false};
    std::atomic<bool> viva_{true};
    // The request being served: it lives until the request has finished.
    Json mensaje_;
    // A worker runs part of the request (it may use the tablet's state).
    bool trabajando_ = false;
};

// The sockets of CONECTADAS, for a broadcast (on the loop).
std::vector<std::shared_ptr<Conexion>> conectadas();

// For tests of the connection without sockets: how a tablet's push task is
// started (the real one runs the push loop on the event loop). The function
// gets the connection and returns the task's cancel.
using ArrancarEmpuje = std::function<std::function<void()>(const std::shared_ptr<Conexion>&)>;
void fijar_arranque_empuje(ArrancarEmpuje arrancar);

}  // namespace kestrin::servidor
