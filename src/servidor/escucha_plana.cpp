// The connections of the plain listener.
#include "servidor/sesion_asio.hpp"
#include "servidor/sesiones.hpp"

namespace kestrin::servidor::sesion {

asio::awaitable<void> plana(tcp::socket socket, std::string cliente, std::shared_ptr<Admitida> ficha) {
    co_await atender(beast::tcp_stream(std::move(socket)), std::move(cliente), std::move(ficha));
}

}  // namespace kestrin::servidor::sesion
