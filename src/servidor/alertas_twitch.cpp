/*
 * Runs the Twitch alert listener on a detached thread and passes its alerts on to the tablets.
 * `arrancar_twitch` starts a listener unless the last one is still alive, with `cerrojo` guarding
 * the pointer to it. The listener calls `al_evento`, which reads the current settings, stores the
 * text, broadcasts the alert and then tries the sound.
 */
#include "servidor/alertas_twitch.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "comun/documento.hpp"
#include "comun/registro.hpp"
#include "comun/reloj.hpp"
#include "comun/valores.hpp"
#include "modulos/sonidos.hpp"
#include "modulos/twitch.hpp"
#include "servidor/estado.hpp"

namespace kestrin::servidor {

namespace {

struct Tarea {
    // True from construction, before the thread has begun, so a second start right after the first
    // sees a running listener.
    std::atomic<bool> viva{true};
    std::stop_source parar;
};

std::mutex cerrojo;
// The listener started last (running or ended); none before the first tablet.
std::shared_ptr<Tarea> tarea;

void oyente_real(std::stop_token parar) {
    twitch::escuchar_eventos(twitch::cuenta_guardada, twitch::guardar_renovada, alertas_twitch::detalle::al_evento,
                             std::move(parar), twitch::esperas());
}

alertas_twitch::detalle::Oyente& oyente() {
    static alertas_twitch::detalle::Oyente o = oyente_real;
    return o;
}

}  // namespace

void arrancar_twitch() {
    std::lock_guard g(cerrojo);
    if (tarea && tarea->viva) return;
    auto nueva = std::make_shared<Tarea>();
    // The thread shares ownership of its task and copies the listener function, so replacing
    // either later does not affect it.
    std::thread([nueva, cuerpo = oyente()] {
        // An exception leaving a thread's function would end the program, so failures are logged,
        // and the task is then marked as ended.
        try {
            cuerpo(nueva->parar.get_token());
        } catch (const std::exception& e) {
            registro::error(std::string("Alertas de Twitch: ") + e.what());
        } catch (...) {
            registro::error("Alertas de Twitch: fallo desconocido");
        }
        nueva->viva = false;
    }).detach();
    tarea = std::move(nueva);
}

namespace alertas_twitch::detalle {

void al_evento(const Json& alerta) {
    // The settings of this very alert: a change applies from the next one on.
    const Json ajustes = twitch::datos(documento::instantanea()->doc());
    // Read without checks: `twitch::datos` must supply `opciones` with a boolean `alertas`.
    const Json& opciones = ajustes["opciones"];
    if (!opciones["alertas"].get<bool>()) return;
    Json m = alerta;
    m["vibrar"] = opciones["alertas_vibrar"];
    const Json& texto = valores::miembro(m, "texto");
    anotar_evento_twitch(reloj::ahora(), texto.is_string() ? texto.get<std::string>() : valores::texto_de(texto));
    avisar_a_todas(m);
    const Json& sonido = ajustes["sonido_alerta"];
    if (!valores::verdad(sonido)) return;
    try {
        // Its answer (a sound that is not there) changes nothing here.
        sonidos::tocar(sonido.is_string() ? sonido.get<std::string>() : valores::texto_de(sonido), 100);
    } catch (const std::exception&) {
    }
}

void fijar_oyente(Oyente o) { oyente() = o ? std::move(o) : Oyente(oyente_real); }

void parar() {
    std::lock_guard g(cerrojo);
    // Does not wait: until the listener returns, `viva` stays true and `arrancar_twitch` starts
    // nothing.
    if (tarea) tarea->parar.request_stop();
}

}  // namespace alertas_twitch::detalle

}  // namespace kestrin::servidor
