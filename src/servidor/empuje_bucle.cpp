// The push task as a coroutine of the server's event loop.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "servidor/bucle_asio.hpp"
#include "servidor/empuje_asio.hpp"

namespace kestrin::servidor::empuje {

std::function<void()> lanzar(std::function<void(Json mensaje, Confirmar hecho)> poner,
                             std::shared_ptr<const Vista> vista, std::function<bool()> en_conectadas,
                             std::function<bool()> conectada) {
    namespace asio = boost::asio;
    auto tarea = std::make_shared<Tarea>(fuentes(), enviar_esperando(std::move(poner)), std::move(vista),
                                         std::move(en_conectadas), std::move(conectada));
    EnCurso curso = preparar(bucle::contexto().get_executor(), tarea);
    auto en_hilo = [](auto trabajo) { return bucle::en_hilo(std::move(trabajo)); };
    asio::co_spawn(bucle::contexto(), enviar_datos(curso, en_hilo), asio::detached);
    return [curso]() mutable { curso.cancelar(); };
}

}  // namespace kestrin::servidor::empuje
