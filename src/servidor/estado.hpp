#pragma once
// State the server module shares between connections and threads: the
// wrong-attempt limiter, the connected-tablet count, the broadcast and the
// last Twitch alerts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comun/json.hpp"
#include "servidor/http.hpp"

namespace kestrin::servidor {

// The PC-only test: the connection's peer is 127.0.0.1 or ::1.
bool es_del_pc(const Peticion& p);

// Wrong pairing attempts: true when `ip` has 10 or more within the last 300
// seconds (counted before this call's own attempt); `sumar` records one more.
bool demasiados_fallos(const std::string& ip, bool sumar = false);
// For tests: forget every recorded attempt (the budget and the log's window too).
void olvidar_fallos();

// The PC's own addresses (loopback as the listener reports it).
bool direccion_del_pc(const std::string& ip);

// Wrong keys from all the network's addresses together: past this many
// within 300 seconds every key is refused, whichever address tries it, so
// that many addresses cannot share out the guessing. The PC is not counted.
inline constexpr std::size_t PRESUPUESTO_FALLOS = 20;
bool presupuesto_agotado();

// A greeting that did not pair. `clave_errada`: its key or pass was
// checked and was wrong (counted for the address's limiter and, off the
// PC, for the budget); false: it was turned away before its key was looked
// at. The first of each address within a 300-second window writes one log
// line with the address and the window's count so far, never the key.
void fallo_de_emparejado(const std::string& ip, bool clave_errada);

// The number of tablets in CONECTADAS, readable from any thread.
std::size_t numero_conectadas();
void fijar_numero_conectadas(std::size_t n);

// Sends `mensaje` to every connected tablet, from any thread: the broadcast
// runs later on the event loop; a tablet whose send fails leaves CONECTADAS.
void avisar_a_todas(const Json& mensaje);

// A connection that has not paired (yet): counted while it lives, so that a
// flood of them from the network is refused before it takes every
// descriptor and paired tablets and the PC itself go on being served. The
// PC's own connections (127.0.0.1, ::1) are never counted.
class Admitida {
public:
    static constexpr std::size_t MAX_SIN_EMPAREJAR = 512;
    static constexpr std::size_t MAX_POR_DIRECCION = 32;
    // None when `ip` already holds MAX_POR_DIRECCION such connections, or
    // when all of them together are MAX_SIN_EMPAREJAR and `ip` holds its
    // share of them or more (the places divided among the addresses holding
    // some, `ip` included). An address below its share takes the place of
    // the oldest connection that has sent no greeting: that one is let go
    // (no longer counted) and its `al_echar` called. On the loop.
    static std::shared_ptr<Admitida> admitir(const std::string& ip);
    // How the listener drops this connection when another takes its place.
    std::function<void()> al_echar;
    // The tablet sent its greeting: it is no longer one to give way.
    void saludada();
    // The tablet paired, or the connection ended: it no longer counts.
    void emparejada();
    ~Admitida();
    Admitida(std::string ip, std::uint64_t orden) : ip_(std::move(ip)), orden_(orden) {}
    Admitida(const Admitida&) = delete;
    Admitida& operator=(const Admitida&) = delete;

private:
    void soltar();    // under the lock
    std::string ip_;  // "" when it does not count
    std::uint64_t orden_ = 0;
    bool saludada_ = false;
};

// TWITCH_EVENTOS: the last 30 alerts {"n", "texto"}, oldest first.
void anotar_evento_twitch(double n, const std::string& texto);
Json eventos_twitch_desde(double desde);

}  // namespace kestrin::servidor
