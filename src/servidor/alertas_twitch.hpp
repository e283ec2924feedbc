#pragma once
// The server's side of the Twitch alerts: one alert listener for the whole
// program, started by the first tablet that is let in, and the delivery of
// each alert to the switches, the feed, every tablet and the alert sound.
#include <functional>
#include <stop_token>

#include "comun/json.hpp"

namespace kestrin::servidor {

// Makes sure the alert listener runs: starts it when none was started yet
// or the last one has ended; does nothing while one runs. Never waits. The
// listener is a thread of its own (its WebSocket client blocks); what it
// delivers reaches the tablets through avisar_a_todas, so the event loop
// never waits for Twitch.
void arrancar_twitch();

namespace alertas_twitch::detalle {

// One alert {tipo: "twitch_evento", clase, texto} from the listener: dropped
// while the switch `alertas` is off; otherwise `vibrar` added, its text kept
// in the feed, sent to every tablet and the alert sound queued.
void al_evento(const Json& alerta);

// For tests: what the listener's thread runs (none: the real listener).
using Oyente = std::function<void(std::stop_token)>;
void fijar_oyente(Oyente oyente);
// Asks the running listener, if any, to stop (tests only; nothing stops it
// in the program).
void parar();

}  // namespace alertas_twitch::detalle

}  // namespace kestrin::servidor
