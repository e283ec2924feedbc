// The connections of the encrypted twin.
#include "servidor/sesion_asio.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "servidor/sesiones.hpp"

namespace kestrin::servidor::sesion {

asio::awaitable<void> segura(tcp::socket socket, std::string cliente, std::shared_ptr<asio::ssl::context> tls,
                             std::shared_ptr<Admitida> ficha) {
    beast::ssl_stream<beast::tcp_stream> flujo(beast::tcp_stream(std::move(socket)), *tls);
    // A handshake left half done holds its memory: ten seconds at most.
    beast::get_lowest_layer(flujo).expires_after(std::chrono::seconds(10));
    beast::error_code ec;
    co_await flujo.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    co_await atender(std::move(flujo), std::move(cliente), std::move(ficha));
}

}  // namespace kestrin::servidor::sesion
