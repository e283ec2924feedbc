// The sockets of the web server: listeners, HTTP/1.1 sessions with
// keep-alive, WebSocket upgrades on /ws, optional TLS. Everything the
// requests are answered with is plain code in web.cpp and rutas.cpp.
#include <utility>

#include "servidor/servidor.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <iostream>
#include <map>
#include <thread>

#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "modulos/https.hpp"
#include "modulos/modulos.hpp"
#include "modulos/red.hpp"
#include "servidor/bucle_asio.hpp"
#include "servidor/config.hpp"
#include "servidor/web.hpp"

namespace kestrin::servidor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct Servidor::Interno {
    std::vector<std::shared_ptr<tcp::acceptor>> aceptores;  // the twin's after the main one
    struct Abierta {
        int fd;       // the socket's descriptor
        bool segura;  // a connection of the twin
    };
    std::map<std::uint64_t, Abierta> abiertas;
    std::uint64_t siguiente = 0;
    bool parando = false;
};

namespace {

constexpr std::size_t LIMITE_CUERPO = 4 * 1024 * 1024;

template <class Flujo>
tcp::socket& socket_de(Flujo& f) {
    return beast::get_lowest_layer(f).socket();
}

Peticion convertir(const http::request<http::string_body>& req, const std::string& cliente) {
    Peticion p;
    p.metodo = std::string(req.method_string());
    std::string_view destino(req.target().data(), req.target().size());
    auto q = destino.find('?');
    p.ruta = decodificar_url(destino.substr(0, q), false);
    if (q != std::string_view::npos) p.consulta = std::string(destino.substr(q + 1));
    for (const auto& f : req) {
        std::string nombre(f.name_string());
        for (auto& c : nombre) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        p.cabeceras.emplace_back(std::move(nombre), std::string(f.value()));
    }
    p.cuerpo = req.body();
    p.cliente = cliente;
    p.websocket = websocket::is_upgrade(req);
    return p;
}

template <class Mensaje>
void copiar_cabeceras(Mensaje& m, const Respuesta& r) {
    for (const auto& [k, v] : r.cabeceras) m.insert(k, v);
}

// Writes one answer; false when the connection must end.
template <class Flujo>
asio::awaitable<bool> escribir(Flujo& flujo, const Respuesta& r, unsigned version, bool seguir, bool cabeza) {
    beast::error_code ec;
    auto estado = static_cast<http::status>(r.estado);
    if (r.archivo) {
        http::file_body::value_type cuerpo;
        cuerpo.open(r.archivo->c_str(), beast::file_mode::scan, ec);
        if (ec) {
            http::response<http::string_body> m{http::status::not_found, version};
            m.body() = "";
            m.keep_alive(seguir);
            m.prepare_payload();
            co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
            co_return !ec && seguir;
        }
        if (cabeza) {
            http::response<http::empty_body> m{estado, version};
            copiar_cabeceras(m, r);
            m.set(http::field::content_length, std::to_string(cuerpo.size()));
            m.keep_alive(seguir);
            co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
        } else {
            http::response<http::file_body> m{estado, version};
            copiar_cabeceras(m, r);
            m.body() = std::move(cuerpo);
            m.keep_alive(seguir);
            m.prepare_payload();
            co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
        }
    } else if (cabeza) {
        http::response<http::empty_body> m{estado, version};
        copiar_cabeceras(m, r);
        m.set(http::field::content_length, std::to_string(r.cuerpo.size()));
        m.keep_alive(seguir);
        co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
    } else {
        http::response<http::string_body> m{estado, version};
        copiar_cabeceras(m, r);
        m.body() = r.cuerpo;
        m.keep_alive(seguir);
        m.prepare_payload();
        co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return !ec && seguir;
}

// The tablet's WebSocket on /ws, accepted.
template <class Flujo>
asio::awaitable<void> conexion_tablet(websocket::stream<Flujo>& ws, std::string cliente) {
    (void)cliente;
    beast::error_code ec;
    for (;;) {
        beast::flat_buffer buf;
        co_await ws.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
    }
}

template <class Flujo>
asio::awaitable<void> atender(Flujo flujo, std::string cliente) {
    beast::flat_buffer buf;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(LIMITE_CUERPO);
        beast::get_lowest_layer(flujo).expires_after(std::chrono::seconds(30));
        beast::error_code ec;
        co_await http::async_read(flujo, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (std::string_view(ec.category().name()) == "beast.http" && ec != http::error::end_of_stream &&
                ec != http::error::partial_message) {
                Respuesta r = Respuesta::texto(400, "Petición mal formada");
                co_await escribir(flujo, r, 11, false, false);
            }
            break;
        }
        auto req = parser.release();
        Peticion p = convertir(req, cliente);
        const bool buena = app().buena(p);
        if (p.websocket) {
            if (!buena || p.ruta != "/ws") {
                // Refused before acceptance: the client sees 403 for its handshake.
                co_await escribir(flujo, Respuesta::vacia(403), req.version(), false, false);
                break;
            }
            beast::get_lowest_layer(flujo).expires_never();
            websocket::stream<Flujo> ws(std::move(flujo));
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            co_await ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) co_await conexion_tablet(ws, cliente);
            co_return;
        }
        Respuesta r;
        if (!buena) {
            r = Respuesta::texto(403, "Dirección no permitida");
        } else {
            try {
                // Quick answers are made on the loop; blocking work goes to a worker.
                r = app().app(p);
                if (r.diferida) r = co_await bucle::en_hilo(std::move(r.diferida));
            } catch (const std::exception& e) {
                registro::error(std::string("Fallo en ") + p.ruta + ": " + e.what());
                r = Respuesta::texto(500, "Error interno del servidor");
            }
        }
        bool seguir = co_await escribir(flujo, r, req.version(), req.keep_alive(), req.method() == http::verb::head);
        if (!seguir) break;
    }
    beast::error_code ec;
    socket_de(flujo).shutdown(tcp::socket::shutdown_send, ec);
}

// Runs one connection and keeps it in the list of open ones meanwhile.
template <class F>
void lanzar_conexion(Servidor::Interno& in, int fd, bool segura, F&& cuerpo) {
    const auto id = in.siguiente++;
    in.abiertas[id] = {fd, segura};
    asio::co_spawn(bucle::contexto(), std::forward<F>(cuerpo), [&in, id](std::exception_ptr e) {
        in.abiertas.erase(id);
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                registro::error(std::string("Conexión: ") + x.what());
            } catch (...) {
            }
        }
    });
}

asio::awaitable<void> aceptar(std::shared_ptr<tcp::acceptor> a, Servidor::Interno& in,
                              std::shared_ptr<asio::ssl::context> tls) {
    for (;;) {
        beast::error_code ec;
        tcp::socket s = co_await a->async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (in.parando || !a->is_open()) co_return;
        if (ec) {
            // Out of descriptors and the like: breathe, then go on accepting.
            asio::steady_timer t(bucle::contexto(), std::chrono::milliseconds(50));
            co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        s.set_option(tcp::no_delay(true), ec);
        std::string cliente;
        auto extremo = s.remote_endpoint(ec);
        if (!ec) cliente = extremo.address().to_string();
        const int fd = s.native_handle();
        if (tls) {
            lanzar_conexion(in, fd, true, [s = std::move(s), cliente, tls]() mutable -> asio::awaitable<void> {
                beast::ssl_stream<beast::tcp_stream> flujo(beast::tcp_stream(std::move(s)), *tls);
                beast::get_lowest_layer(flujo).expires_after(std::chrono::seconds(30));
                beast::error_code e;
                co_await flujo.async_handshake(asio::ssl::stream_base::server,
                                               asio::redirect_error(asio::use_awaitable, e));
                if (e) co_return;
                co_await atender(std::move(flujo), cliente);
            });
        } else {
            lanzar_conexion(in, fd, false, [s = std::move(s), cliente]() mutable -> asio::awaitable<void> {
                co_await atender(beast::tcp_stream(std::move(s)), cliente);
            });
        }
    }
}

std::shared_ptr<tcp::acceptor> escuchar(int puerto) {
    auto a = std::make_shared<tcp::acceptor>(bucle::contexto());
    tcp::endpoint e(asio::ip::address_v4::any(), static_cast<unsigned short>(puerto));
    a->open(e.protocol());
    a->set_option(asio::socket_base::reuse_address(true));
    a->bind(e);
    a->listen(asio::socket_base::max_listen_connections);
    return a;
}

asio::awaitable<void> arrancar_gemelo(Servidor& srv, Servidor::Interno& in, std::atomic<bool>& gemelo) {
    try {
        auto pem = co_await bucle::en_hilo([&srv] { return srv.certificado_gemelo(); });
        if (!pem || srv.should_exit || in.parando) co_return;
        auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3);
        tls->use_certificate_chain_file(pem->string());
        tls->use_private_key_file(pem->string(), asio::ssl::context::pem);
        auto a = escuchar(PUERTO_SEGURO());
        in.aceptores.push_back(a);
        asio::co_spawn(bucle::contexto(), aceptar(a, in, tls), asio::detached);
        gemelo = true;
    } catch (const std::exception& e) {
        std::cout << "No pude encender la conexión cifrada: " << e.what() << std::endl;
    }
}

asio::awaitable<void> vigilar_parada(Servidor& srv, Servidor::Interno& in) {
    asio::steady_timer t(bucle::contexto());
    while (!srv.should_exit) {
        t.expires_after(std::chrono::milliseconds(100));
        co_await t.async_wait(asio::use_awaitable);
    }
    in.parando = true;
    beast::error_code ec;
    // The twin goes first, wholly: its listener, then its connections, and
    // their end is awaited (briefly) before the main server is touched.
    for (std::size_t i = 1; i < in.aceptores.size(); ++i) in.aceptores[i]->close(ec);
    auto quedan_seguras = [&in] {
        bool alguna = false;
        for (const auto& [id, a] : in.abiertas)
            if (a.segura) {
                ::shutdown(a.fd, SHUT_RDWR);
                alguna = true;
            }
        return alguna;
    };
    for (int i = 0; i < 20 && quedan_seguras(); ++i) {
        t.expires_after(std::chrono::milliseconds(10));
        co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Then the main listener and every connection still open.
    if (!in.aceptores.empty()) in.aceptores.front()->close(ec);
    for (const auto& [id, a] : in.abiertas) ::shutdown(a.fd, SHUT_RDWR);
    t.expires_after(std::chrono::milliseconds(50));
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    bucle::contexto().stop();
}

}  // namespace

Servidor::Servidor() : interno_(std::make_unique<Interno>()) {}
Servidor::~Servidor() = default;

void Servidor::run() {
    auto& ctx = bucle::contexto();
    ctx.restart();
    bucle::soy_el_bucle(true);
    auto principal = escuchar(PUERTO());
    interno_->aceptores.push_back(principal);
    asio::co_spawn(ctx, aceptar(principal, *interno_, nullptr), asio::detached);
    asio::co_spawn(ctx, vigilar_parada(*this, *interno_), asio::detached);
    asio::post(ctx, [this] {
        if (al_escuchar) al_escuchar();
    });
    if (certificado_gemelo) asio::co_spawn(ctx, arrancar_gemelo(*this, *interno_, gemelo_), asio::detached);
    for (;;) {
        try {
            ctx.run();
            break;
        } catch (const std::exception& e) {
            registro::error(std::string("Servidor: ") + e.what());
        }
    }
    bucle::soy_el_bucle(false);
}

std::unique_ptr<Servidor> servidor_http() {
    if (!modulos::es_prueba()) red::vigilar_adb(PUERTO());
    std::thread([] {
        pthread_setname_np(pthread_self(), "preparar");
        try {
            red::direcciones();
        } catch (const std::exception& e) {
            registro::error(std::string("preparar: ") + e.what());
        }
    }).detach();
    app();  // fails here when panel or idiomas is missing
    auto srv = std::make_unique<Servidor>();
    // The encrypted twin, decided by the configuration as it stands when the
    // main listener has opened; runs on a worker thread.
    srv->certificado_gemelo = [s = srv.get()]() -> std::optional<std::filesystem::path> {
        if (s->should_exit || !https::encendida(cargar_config())) return std::nullopt;
        std::vector<std::string> ips;
        for (const auto& d : red::direcciones()) ips.push_back(valores::texto_de(valores::miembro(d, "ip")));
        return https::certificado(ips);
    };
    return srv;
}

}  // namespace kestrin::servidor
