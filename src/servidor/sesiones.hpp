#pragma once
// One accepted connection of each listener, served to its end: the plain
// one (escucha_plana.cpp) and the encrypted twin's (escucha_tls.cpp), each
// in a file of its own so that they compile side by side.
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

namespace kestrin::servidor::sesion {

boost::asio::awaitable<void> plana(boost::asio::ip::tcp::socket socket, std::string cliente);

// The TLS handshake (at most 30 seconds), then the same service.
boost::asio::awaitable<void> segura(boost::asio::ip::tcp::socket socket, std::string cliente,
                                    std::shared_ptr<boost::asio::ssl::context> tls);

}  // namespace kestrin::servidor::sesion
