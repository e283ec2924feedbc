#pragma once
// The push loop of live data: while a tablet is connected, about once a
// second, the PC sends it its state without being asked. One task per
// connection; this file holds its schedule and messages, free of sockets and
// of the event loop: the connection runs `Tarea` by asking it for the next
// step (a tick, to run on a worker thread, or a pause, to wait on the loop).
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/documento.hpp"
#include "comun/json.hpp"
#include "modulos/en_vivo.hpp"

namespace kestrin::servidor::empuje {

// The readings of other parts that the loop takes. Each one gives its empty
// answer until start-up points it at the module that owns the reading. All
// of them may block; the loop calls them one at a time off the event loop.
struct Fuentes {
    std::function<std::optional<std::string>()> app_delante;  // the program in front (lower-case executable)
    std::function<double()> uso_cpu;                          // percent since the previous sample
    std::function<double()> uso_memoria;                      // percent
    std::function<Json()> leer_volumen;                       // 0..100, or null
    std::function<Json(bool con_portada)> ahora_suena;        // InfoMusica, or null
    std::function<Json()> mezclador;                          // list of EntradaMezclador
    std::function<Json()> mesa_de_mezclas;                    // {"tipo": "mesa", general, micro, apps}
    std::function<Json()> lista_procesos;                     // list of EntradaProceso (20 rows)
    std::function<std::shared_ptr<const documento::Instantanea>()> cargar_config;  // the document's snapshot
    std::function<Json(const Json& seccion_obs, const Json& micros)> obs_estado;   // EstadoObs, or null
    std::function<Json(const Json& config)> obs_opciones;                          // OBS feature switches
    std::function<Json(const Json& seccion_obs, const Json& opciones)> obs_foto;   // FotoObs
    std::function<Json(const std::string& ciudad)> tiempo;                         // InformeTiempo, or null
    std::function<Json()> micro_silenciado;                                        // true/false, or null
    std::function<bool()> no_molestar;
    std::function<Json(const Json& apps, bool solo_app)> avisos_nuevos;  // list of AvisoNuevo
    std::function<std::string()> version_nueva;                          // "" while none is known
    std::function<Json(const std::vector<en_vivo::Pedido>&, const Json& extra)> leer_en_vivo;
    // Whether the readings shared within a period were taken in this one;
    // when not, a tick does not try the event loop first (it would only
    // find it must read the PC itself). Unset: always try.
    std::function<bool()> compartidas_al_dia;
};

// The process-wide sources every new task copies. The real readings where
// their module exists (program in front, statistics, volume, media session,
// mixer, microphone, notifications, task list, configuration, OBS switches,
// weather, do-not-disturb, newer version, live values); OBS's state and page
// give their empty answer until start-up points them at their module. An empty `mesa_de_mezclas` is built from the
// volume, the microphone and the mixer.
Fuentes& fuentes();
// The sources every tablet's push task copies: those of `fuentes()`, with
// the readings that are the same for every tablet shared within a period.
const Fuentes& fuentes_del_empuje();

// The view the tablet shows ("botones" at first), written by the connection
// handler when the tablet reports a change, read by the loop.
class Vista {
public:
    void poner(std::string actual);
    std::string actual() const;

private:
    mutable std::mutex cerrojo_;
    std::string actual_ = "botones";
};

// The tablet's connection is closed or closing: what the send function
// raises then. The loop ends quietly on it.
class Desconectada : public std::runtime_error {
public:
    Desconectada() : std::runtime_error("La tablet se ha desconectado") {}
};

// The task was cancelled while a tick ran.
class Cancelada : public std::runtime_error {
public:
    Cancelada() : std::runtime_error("Cancelada") {}
};

// The mixer snapshot {"tipo": "mesa", "general", "micro", "apps"}: the
// source's own when it has one, else built from the volume, the microphone
// and the mixer, read one after another. Blocking.
Json mesa_de_mezclas(const Fuentes& fuentes);

// The distinct (variant, parameter) pairs of the buttons whose live value is
// read on the PC, sorted by variant and parameter.
std::vector<en_vivo::Pedido> pedidos_de(const Json& config);
// The `valor` of every "obs_micro" button, in page and button order.
Json micros_de(const Json& config);

// A reading that a tick on the event loop would have to take from the PC
// itself (it was not shared in this period, or it is never shared).
enum class Lectura {
    COMPARTIDAS,  // none of this period's shared readings is taken yet
    PROGRAMA,
    PROCESADOR,
    MEMORIA,
    VOLUMEN,
    CANCION,
    MEZCLADOR,
    MESA,
    PROCESOS,
    ESTADO_OBS,
    PAGINA_OBS,
    TIEMPO,
    MICRO,
    NO_MOLESTAR,
    EN_VIVO,
    AVISOS,
};

// What one tick gives: its messages, in order; or the reading it lacks
// (then it made nothing and changed nothing); or the error that cut it short
// (then `mensajes` holds those made before it).
struct Vuelta {
    std::vector<Json> mensajes;
    std::optional<Lectura> falta;
    std::exception_ptr error;
};

// One run of the loop: the readings kept from tick to tick and the tick itself.
class Bucle {
public:
    // `fuentes` must outlive the loop.
    Bucle(const Fuentes& fuentes, std::shared_ptr<const Vista> vista, const std::atomic<bool>* cancelada = nullptr);
    Bucle(const Bucle&) = delete;
    Bucle& operator=(const Bucle&) = delete;
    // One tick, where blocking is fine.
    Vuelta tick();
    // The same tick where nothing may block (the event loop): the readings
    // that are shared within a period come from what another tablet's tick
    // read. When it would have to read the PC itself it says which reading
    // it lacks, and is as if it had not run: the caller then runs `tick`
    // where blocking is fine.
    Vuelta tick_sin_bloquear();
    long vuelta() const { return vuelta_; }

private:
    struct Turno;
    using Falta = std::optional<Lectura>;
    // One function per feed, in the order of a tick: each takes its readings
    // and what the loop remembers, and leaves its messages and what the loop
    // is to remember next in the turn.
    Falta feed_programa(Turno& t);
    Falta feed_estado(Turno& t);
    Falta feed_musica(Turno& t);
    Falta feed_listas(Turno& t);
    Falta feed_obs(Turno& t);
    Falta feed_pagina_obs(Turno& t);
    Falta feed_tiempo(Turno& t);
    Falta feed_ajustes(Turno& t);
    Falta feed_en_vivo(Turno& t);
    Falta feed_avisos(Turno& t);
    Falta feed_version(Turno& t);
    Vuelta correr();
    void seguir() const;
    void enviar(Turno& t, Json m) const;
    const Fuentes& f_;
    std::shared_ptr<const Vista> vista_;
    const std::atomic<bool>* cancelada_;

    long vuelta_ = 0;
    std::optional<std::string> ultima_app_;
    std::vector<std::string> recientes_;
    Json ultima_cancion_;                 // (titulo, artista), or null
    Json ultima_cancion_datos_ = Json();  // {titulo, artista}, or null
    Json ultimo_obs_;
    Json ultimo_tiempo_;
    std::string version_avisada_;
};

// The supervisor: runs fresh loops while the tablet is connected, ends quietly
// when it goes, and after any other error logs "Datos en directo: …" and
// starts again 2 seconds later.
class Tarea {
public:
    struct Paso {
        enum class Tipo { TICK, PAUSA, FIN };
        Tipo tipo;
        std::chrono::milliseconds espera{0};
    };

    // `en_conectadas`: whether the tablet is still in the set of connected
    // tablets; `conectada`: whether its socket is still open.
    // `entregar` gets each tick's messages, when there are any, in one go.
    using Entregar = std::function<void(std::vector<Json> mensajes)>;
    Tarea(Fuentes fuentes, Entregar entregar, std::shared_ptr<const Vista> vista, std::function<bool()> en_conectadas,
          std::function<bool()> conectada);
    Tarea(const Tarea&) = delete;
    Tarea& operator=(const Tarea&) = delete;

    // What to do next: run `tick` (off the event loop), pause, or end.
    Paso siguiente();
    // Runs one tick of the current loop and hands on its messages; an error
    // (of the tick or of the hand-over) is kept for `siguiente`.
    void tick();
    // The tick on the event loop when its readings are at hand (see
    // `Bucle::tick_sin_bloquear`); false when it must run as `tick` instead.
    bool tick_sin_bloquear();
    // Ends the task: no further sends, and FIN at the next step.
    void cancelar();

    // Whether what earlier ticks sent has gone out: a tick waits for a
    // tablet that reads slowly instead of piling messages up for it.
    std::function<bool()> al_dia;
    bool cancelada() const { return cancelada_.load(); }

private:
    void acabar(Vuelta v);
    Fuentes fuentes_;
    Entregar entregar_;
    std::shared_ptr<const Vista> vista_;
    std::function<bool()> en_conectadas_;
    std::function<bool()> conectada_;
    std::atomic<bool> cancelada_{false};
    std::unique_ptr<Bucle> bucle_;
    std::exception_ptr error_;
    bool toca_pausa_ = false;
};

// A send function for ticks that run off the event loop. `poner` hands one
// message to the connection (it must carry it over to the loop itself) with
// the function to call once the message is written: with null, or with the
// error of the send. The tick waits for that call; a message not confirmed
// within `limite`, or whose confirmation is dropped uncalled, counts as a
// disconnected tablet.
using Confirmar = std::function<void(std::exception_ptr error)>;
using Enviar = std::function<void(const Json& mensaje)>;
Enviar enviar_esperando(std::function<void(Json mensaje, Confirmar hecho)> poner,
                        std::chrono::milliseconds limite = std::chrono::seconds(30));

// Starts one tablet's push task on the event loop (call it on the loop)
// and gives the function that cancels it (on the loop); `en_conectadas`
// and `conectada` are read from the workers that run the ticks.
// `entregar` gets each tick's messages, in order, on the tick's worker
// thread; `al_dia` says whether those of earlier ticks have been written.
std::function<void()> lanzar(std::function<void(std::vector<Json> mensajes)> entregar, std::function<bool()> al_dia,
                             std::shared_ptr<const Vista> vista, std::function<bool()> en_conectadas,
                             std::function<bool()> conectada);

// "Datos en directo: <type>: <message>" for an error of a run.
std::string linea_de_error(std::exception_ptr e);

}  // namespace kestrin::servidor::empuje
