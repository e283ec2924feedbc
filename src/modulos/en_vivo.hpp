#pragma once
// Live values shown on tiles and buttons.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::en_vivo {

// The address pinged when a ping tile names none.
inline const std::string PING_POR_DEFECTO = "1.1.1.1";

struct Variante {
    std::string nombre;
    std::string unidad;
    std::string parametro;
    std::string origen;  // "pc" or "tablet"
};

// The catalogue of variants, in the order sent to tablets.
const std::vector<std::pair<std::string, Variante>>& VARIANTES();
// The row of a variant id, or nullptr.
const Variante* variante(std::string_view id);
// One fresh {id, nombre, unidad, parametro, origen} record per row.
Json lista();

// ---- Slow sensors ----
// A background thread re-reads graphics-card use and the temperatures every
// 5 seconds (plus the time of the readings) into a small cache, but only
// while `leer` was called in the last 30 seconds; `leer` only looks them up.

// Starts the refresher thread once per process (later calls do nothing).
// `leer` starts it too, so that it never has to be remembered.
void arrancar_refresco();
// One cycle of the refresher at wall-clock time `ahora` (seconds): when the
// last use is less than 30 s old, reads and stores "gpu", "temp_gpu" and
// "temp_cpu", each replaced as soon as it is read. Returns whether it read.
bool refrescar(double ahora);
// A value of the readings cache ("gpu", "temp_gpu", "temp_cpu",
// "red_bajada", "red_subida"): a number, or null when missing or unreadable.
Json en_cache(std::string_view clave);
// The wall-clock time of the last call of `leer` (0 before the first).
double ultimo_uso();

// For tests: stop `leer` from starting the refresher thread, set the last-use
// stamp, and forget the cache and the network snapshot.
void sin_refresco_automatico_para_tests();
void fijar_ultimo_uso_para_tests(double t);
void vaciar_para_tests();

// ---- Live value reader ----

// One request: the variant id and the tile's parameter (may be empty).
using Pedido = std::pair<std::string, std::string>;

// The readings of other modules that the reader uses: the game's state is
// cs2::ultimo, the AI usage cards and their short texts come from uso_ia.
// Tests replace them; an empty function counts as the empty answer.
struct Fuentes {
    // The usage card of an AI provider ("claude", "codex", "copilot"), or null.
    std::function<Json(std::string_view proveedor)> tarjeta_uso;
    // A token count as a short text ("1.5 M", "12 k", "999").
    std::function<std::string(std::int64_t tokens)> bonito;
    // The game's last state while it is recent, or null.
    std::function<Json()> estado_juego;
};
Fuentes& fuentes();
// The short token text, uso_ia::bonito.
std::string tokens_cortos(std::int64_t n);

// Reads every request and forms the text its tile shows: a map from
// "tipo|param" to {"valor": number or null, "texto": text}; a later request
// with the same key replaces the earlier one. `extra` holds the readings the
// push loop gathered this tick (cpu, ram, volumen, cancion, app, obs, tiempo,
// mezclador, micro, no_molestar; a missing key counts as null). A reading that
// fails, or a value that is not a finite number, shows "—"; the call itself
// does not fail. Blocks while pinging: call it on a worker thread.
Json leer(const std::vector<Pedido>& pedidos, const Json& extra);

// A rate in bytes per second as text: "512 B/s", "1.5 KB/s", "4.8 MB/s".
std::string velocidad(double bytes_por_s);

// The round-trip time in milliseconds of one ping to `host` through the
// system's ping, or none: a host outside [A-Za-z0-9.-:]{1,100}, one that
// begins with "-", one that a test instance may not reach, no reply within
// 1.5 s, or any failure of the command.
std::optional<double> ping(std::string_view host);
// The time in a ping's output: the first "=N ms" or "<N ms" (N may carry a
// decimal fraction), or none.
std::optional<double> tiempo_de_ping(std::string_view salida);

}  // namespace kestrin::en_vivo
