#pragma once
// The push task as a coroutine of the server's event loop. Include only from
// the files that hold the connection's Asio code.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "servidor/empuje.hpp"

namespace kestrin::servidor::empuje {

// One connection's running push task: the supervisor and the timer of its
// pauses. `cancelar`, called on the loop, ends it at once: during a pause
// the coroutine returns straight away; during a tick the tick sends nothing
// more and its result is dropped.
struct EnCurso {
    std::shared_ptr<Tarea> tarea;
    std::shared_ptr<boost::asio::steady_timer> reloj;
    void cancelar() {
        tarea->cancelar();
        reloj->cancel();
    }
};

inline EnCurso preparar(boost::asio::any_io_executor bucle, std::shared_ptr<Tarea> tarea) {
    return {std::move(tarea), std::make_shared<boost::asio::steady_timer>(bucle)};
}

// The task itself (co_spawn it on the loop): asks the supervisor for each
// step, runs the ticks through `en_hilo` (co_await en_hilo(fn): fn on a worker
// thread, resuming on the loop) and waits out the pauses on the loop.
template <class EnHilo>
boost::asio::awaitable<void> enviar_datos(EnCurso curso, EnHilo en_hilo) {
    namespace asio = boost::asio;
    for (;;) {
        const Tarea::Paso paso = curso.tarea->siguiente();
        switch (paso.tipo) {
            case Tarea::Paso::Tipo::FIN: co_return;
            case Tarea::Paso::Tipo::TICK: {
                // A named work object, moved in: g++ 12 may destroy a
                // temporary of a co_await expression twice.
                auto trabajo = [tarea = curso.tarea] { tarea->tick(); };
                co_await en_hilo(std::move(trabajo));
                break;
            }
            case Tarea::Paso::Tipo::PAUSA: {
                boost::system::error_code ec;
                curso.reloj->expires_after(paso.espera);
                co_await curso.reloj->async_wait(asio::redirect_error(asio::use_awaitable, ec));
                break;
            }
        }
    }
}

}  // namespace kestrin::servidor::empuje
