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

#include "servidor/estado.hpp"

namespace kestrin::servidor::sesion {

// `ficha` counts the connection among those not paired until a tablet pairs on it.
boost::asio::awaitable<void> plana(boost::asio::ip::tcp::socket socket, std::string cliente,
                                   std::shared_ptr<Admitida> ficha);

// The TLS handshake (at most 10 seconds), then the same service.
boost::asio::awaitable<void> segura(boost::asio::ip::tcp::socket socket, std::string cliente,
                                    std::shared_ptr<boost::asio::ssl::context> tls, std::shared_ptr<Admitida> ficha);

}  // namespace kestrin::servidor::sesion
