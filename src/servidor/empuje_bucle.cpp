// The push task as a coroutine of the server's event loop.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "servidor/bucle_asio.hpp"
#include "servidor/empuje_asio.hpp"

#include <vector>

namespace kestrin::servidor::empuje {

std::function<void()> lanzar(std::function<void(std::vector<Json> mensajes)> entregar, std::function<bool()> al_dia,
                             std::shared_ptr<const Vista> vista, std::function<bool()> en_conectadas,
                             std::function<bool()> conectada) {
    namespace asio = boost::asio;
    // Each tick hands its messages on together when it ends: one crossing
    // to the loop per tick, and no wait on the socket.
    auto tarea = std::make_shared<Tarea>(fuentes_del_empuje(), std::move(entregar), std::move(vista),
                                         std::move(en_conectadas), std::move(conectada));
    tarea->al_dia = std::move(al_dia);
    // Every tablet's task runs on the one loop: they share one reading of the PC at a time.
    static const auto comun = std::make_shared<Comun>();
    EnCurso curso = preparar(bucle::contexto().get_executor(), tarea, comun);
    auto en_hilo = [](auto trabajo) { return bucle::en_hilo(std::move(trabajo)); };
    asio::co_spawn(bucle::contexto(), enviar_datos(curso, en_hilo), asio::detached);
    return [curso]() mutable { curso.cancelar(); };
}

}  // namespace kestrin::servidor::empuje
