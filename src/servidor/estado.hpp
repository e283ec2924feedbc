#pragma once
// State the server module shares between connections and threads: the
// wrong-attempt limiter, the connected-tablet count, the broadcast and the
// last Twitch alerts.
#include <cstddef>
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
// For tests: forget every recorded attempt.
void olvidar_fallos();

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
    // None when `ip` already holds MAX_POR_DIRECCION such connections or all
    // of them together MAX_SIN_EMPAREJAR.
    static std::shared_ptr<Admitida> admitir(const std::string& ip);
    // The tablet paired: it no longer counts.
    void emparejada();
    ~Admitida();
    explicit Admitida(std::string ip) : ip_(std::move(ip)) {}
    Admitida(const Admitida&) = delete;
    Admitida& operator=(const Admitida&) = delete;

private:
    std::string ip_;  // "" when it does not count
};

// TWITCH_EVENTOS: the last 30 alerts {"n", "texto"}, oldest first.
void anotar_evento_twitch(double n, const std::string& texto);
Json eventos_twitch_desde(double desde);

}  // namespace kestrin::servidor
