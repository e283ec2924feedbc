#pragma once
// The push task as a coroutine of the server's event loop. Include only from
// the files that hold the connection's Asio code.
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "servidor/empuje.hpp"

namespace kestrin::servidor::empuje {

// What the push tasks of one loop share: the tick that is reading the PC on
// a worker for all of them, whose end the others in the same wake wait for.
struct Comun {
    std::shared_ptr<boost::asio::steady_timer> leyendo;
};

// One connection's running push task: the supervisor and the timer of its
// pauses. `cancelar`, called on the loop, ends it at once: during a pause
// the coroutine returns straight away; during a tick the tick sends nothing
// more and its result is dropped.
struct EnCurso {
    std::shared_ptr<Tarea> tarea;
    std::shared_ptr<boost::asio::steady_timer> reloj;
    std::shared_ptr<Comun> comun;
    void cancelar() {
        tarea->cancelar();
        reloj->cancel();
    }
};

inline EnCurso preparar(boost::asio::any_io_executor bucle, std::shared_ptr<Tarea> tarea,
                        std::shared_ptr<Comun> comun = std::make_shared<Comun>()) {
    return {std::move(tarea), std::make_shared<boost::asio::steady_timer>(bucle), std::move(comun)};
}

// The end of a pause: at least `espera` after the previous end (or from
// now, for the first pause or after a tick that ran long), on a grid of a
// quarter of `espera` shared by every tablet, so that their ticks fall in a
// few wakes of the loop each second instead of one wake each.
inline std::chrono::steady_clock::time_point fin_de_pausa(std::optional<std::chrono::steady_clock::time_point> anterior,
                                                          std::chrono::milliseconds espera) {
    using reloj = std::chrono::steady_clock;
    const auto ahora = reloj::now();
    reloj::time_point fin = anterior ? *anterior + espera : ahora + espera;
    if (fin < ahora + espera / 2) fin = ahora + espera;
    const reloj::duration rejilla = std::max<reloj::duration>(espera / 4, std::chrono::milliseconds(1));
    const auto desde_cero = fin.time_since_epoch();
    const auto resto = desde_cero % rejilla;
    return resto == reloj::duration::zero() ? fin : fin + (rejilla - resto);
}

// The task itself (co_spawn it on the loop): asks the supervisor for each
// step, runs a tick on the loop when it needs no reading of its own, else
// through `en_hilo` (co_await en_hilo(fn): fn on a worker thread, resuming
// on the loop), and waits out the pauses on the loop.
template <class EnHilo>
boost::asio::awaitable<void> enviar_datos(EnCurso curso, EnHilo en_hilo) {
    namespace asio = boost::asio;
    std::optional<std::chrono::steady_clock::time_point> cita;
    for (;;) {
        const Tarea::Paso paso = curso.tarea->siguiente();
        switch (paso.tipo) {
            case Tarea::Paso::Tipo::FIN:
                co_return;
            case Tarea::Paso::Tipo::TICK: {
                // Most ticks only pick up what another tablet's tick read in
                // this period, and run here.
                if (curso.tarea->tick_sin_bloquear()) break;
                // One is reading the PC already: its readings serve this one too.
                if (auto otro = curso.comun->leyendo) {
                    boost::system::error_code ec;
                    co_await otro->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                    if (curso.tarea->tick_sin_bloquear()) break;
                }
                // The others wait for this one until it ends, however it ends.
                struct Leyendo {
                    std::shared_ptr<Comun> comun;
                    std::shared_ptr<asio::steady_timer> senal;
                    ~Leyendo() {
                        if (!senal) return;
                        comun->leyendo.reset();
                        senal->cancel();
                    }
                } leyendo{curso.comun, nullptr};
                if (!curso.comun->leyendo) {
                    leyendo.senal = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                                         asio::steady_timer::time_point::max());
                    curso.comun->leyendo = leyendo.senal;
                }
                // A named work object, moved in: g++ 12 may destroy a
                // temporary of a co_await expression twice.
                auto trabajo = [tarea = curso.tarea] { tarea->tick(); };
                co_await en_hilo(std::move(trabajo));
                break;
            }
            case Tarea::Paso::Tipo::PAUSA: {
                boost::system::error_code ec;
                cita = fin_de_pausa(cita, paso.espera);
                curso.reloj->expires_at(*cita);
                co_await curso.reloj->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                break;
            }
        }
    }
}

}  // namespace kestrin::servidor::empuje
