// The listeners of the web server: the plain one on PUERTO, the encrypted
// twin on PUERTO_SEGURO, and the orderly stop of both. What a connection
// does lives in the session files (sesion_asio.hpp).
#include <utility>

#include "servidor/servidor.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <iostream>
#include <map>
#include <stdexcept>
#include <thread>

#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "modulos/https.hpp"
#include "modulos/red.hpp"
#include "modulos/version_nueva.hpp"
#include "servidor/bucle_asio.hpp"
#include "servidor/config_tablet.hpp"
#include "servidor/sesiones.hpp"
#include "servidor/sincronizar_cs2.hpp"
#include "servidor/web.hpp"

namespace kestrin::servidor {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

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

// Runs one connection and keeps it in the list of open ones meanwhile.
// Its count of connections not paired is let go when it ends; another
// connection may take its place before, which shuts its socket down.
template <class F>
void lanzar_conexion(Servidor::Interno& in, int fd, bool segura, const std::shared_ptr<Admitida>& ficha, F&& cuerpo) {
    const auto id = in.siguiente++;
    in.abiertas[id] = {fd, segura};
    ficha->al_echar = [&in, id] {
        if (auto it = in.abiertas.find(id); it != in.abiertas.end()) ::shutdown(it->second.fd, SHUT_RDWR);
    };
    asio::co_spawn(bucle::contexto(), std::forward<F>(cuerpo), [&in, id, ficha](std::exception_ptr e) {
        in.abiertas.erase(id);
        ficha->emparejada();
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
        error_code ec;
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
        // Too many connections that have not paired from this address, or
        // from all while it holds its share: this one is closed at once.
        auto ficha = Admitida::admitir(cliente);
        if (!ficha) {
            s.close(ec);
            continue;
        }
        const int fd = s.native_handle();
        if (tls) lanzar_conexion(in, fd, true, ficha, sesion::segura(std::move(s), std::move(cliente), tls, ficha));
        else lanzar_conexion(in, fd, false, ficha, sesion::plana(std::move(s), std::move(cliente), ficha));
    }
}

// A test instance with free ports asks the system for one.
std::shared_ptr<tcp::acceptor> escuchar(int puerto) {
    // A number that is no port is refused, never cut to one that is.
    if (puerto < 1 || puerto > 65535) throw std::out_of_range("el puerto " + std::to_string(puerto) + " no existe");
    if (programa::puertos_libres()) puerto = 0;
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
        auto trabajo = [&srv] { return srv.certificado_gemelo(); };
        auto pem = co_await bucle::en_hilo(std::move(trabajo));
        if (!pem || srv.should_exit || in.parando) co_return;
        auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3);
        tls->use_certificate_chain_file(pem->string());
        tls->use_private_key_file(pem->string(), asio::ssl::context::pem);
        auto a = escuchar(programa::PUERTO_SEGURO());
        programa::fijar_puerto_seguro_abierto(a->local_endpoint().port());
        in.aceptores.push_back(a);
        asio::co_spawn(bucle::contexto(), aceptar(a, in, tls), asio::detached);
        gemelo = true;
    } catch (const std::exception& e) {
        std::cout << "No pude encender la conexión cifrada: " << e.what() << std::endl;
    }
}

// The running watcher's timer, touched only on the loop.
asio::steady_timer* despertador = nullptr;

asio::awaitable<void> vigilar_parada(Servidor& srv, Servidor::Interno& in) {
    asio::steady_timer t(bucle::contexto());
    despertador = &t;
    error_code ec;
    // Setting the flag cancels this wait; the flag is looked at again after
    // every wake-up, so a stop set before the wait began is not missed.
    while (!srv.should_exit) {
        t.expires_at(asio::steady_timer::time_point::max());
        co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    despertador = nullptr;
    in.parando = true;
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

void Parada::despertar() noexcept {
    try {
        asio::post(bucle::contexto(), [] {
            if (despertador) despertador->cancel();
        });
    } catch (...) {
        // Without memory for the post the loop is not told; nothing else can be done here.
    }
}

Servidor::Servidor() : interno_(std::make_unique<Interno>()) {}
Servidor::~Servidor() = default;

void Servidor::run() {
    auto& ctx = bucle::contexto();
    ctx.restart();
    bucle::soy_el_bucle(true);
    auto principal = escuchar(programa::PUERTO());
    programa::fijar_puerto_abierto(principal->local_endpoint().port());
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
    if (!programa::es_prueba()) red::vigilar_adb(programa::PUERTO());
    std::thread([] {
        pthread_setname_np(pthread_self(), "preparar");
        try {
            red::direcciones();
            ia_disponibles();
        } catch (const std::exception& e) {
            registro::error(std::string("preparar: ") + e.what());
        }
    }).detach();
    version_nueva::vigilar();
    app();  // fails here when panel or idiomas is missing
    // The game's files and token before the first tablet or game post arrives.
    sincronizar_cs2();
    auto srv = std::make_unique<Servidor>();
    // The encrypted twin, decided by the configuration as it stands when the
    // main listener has opened; runs on a worker thread.
    srv->certificado_gemelo = [s = srv.get()]() -> std::optional<std::filesystem::path> {
        if (s->should_exit || !https::encendida(documento::cargar_config())) return std::nullopt;
        std::vector<std::string> ips;
        for (const auto& d : red::direcciones()) ips.push_back(valores::texto_de(valores::miembro(d, "ip")));
        return https::certificado(ips);
    };
    return srv;
}

}  // namespace kestrin::servidor
