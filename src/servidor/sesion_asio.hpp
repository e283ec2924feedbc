#pragma once
// One connection of either listener, whatever the stream under it: HTTP/1.1
// with keep-alive, and the upgrade of /ws into a tablet's WebSocket, which
// the plain connection code (conexion.hpp) then drives. Header-only: the
// plain and the encrypted listener each instantiate it in their own file.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "comun/documento.hpp"
#include "comun/registro.hpp"
#include "servidor/bucle_asio.hpp"
#include "servidor/conexion.hpp"
#include "servidor/estado.hpp"
#include "servidor/http.hpp"
#include "servidor/web.hpp"

namespace kestrin::servidor::sesion {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline constexpr std::size_t LIMITE_CUERPO = 4 * 1024 * 1024;
// What one tablet may have waiting to be written before it counts as gone.
inline constexpr std::size_t MAX_COLA_MENSAJES = 1024;
inline constexpr std::size_t MAX_COLA_BYTES = 96 * 1024 * 1024;

inline Peticion convertir(const http::request<http::string_body>& req, const std::string& cliente) {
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
    if (r.compartido) {
        // Bytes held by the server's file cache: sent from there, not copied.
        if (cabeza) {
            http::response<http::empty_body> m{estado, version};
            copiar_cabeceras(m, r);
            m.set(http::field::content_length, std::to_string(r.compartido->size()));
            m.keep_alive(seguir);
            co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
        } else {
            http::response<http::span_body<const char>> m{estado, version};
            copiar_cabeceras(m, r);
            m.body() = http::span_body<const char>::value_type(r.compartido->data(), r.compartido->size());
            m.keep_alive(seguir);
            m.prepare_payload();
            co_await http::async_write(flujo, m, asio::redirect_error(asio::use_awaitable, ec));
        }
    } else if (r.archivo) {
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

inline bool es_desconexion(const beast::error_code& ec) {
    return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::error::operation_aborted || ec == beast::error::timeout ||
           ec == asio::error::not_connected || ec == asio::error::bad_descriptor;
}

// A tablet's WebSocket: one writer with a bounded queue, reads on request.
template <class Flujo>
class EnchufeWs : public Enchufe, public std::enable_shared_from_this<EnchufeWs<Flujo>> {
public:
    EnchufeWs(Flujo&& f, std::string ip)
        : ws(std::move(f)),
          ip_(std::move(ip)),
          plazo_lectura_(bucle::contexto()),
          senal_(bucle::contexto(), asio::steady_timer::time_point::max()),
          vigilante_(bucle::contexto(), asio::steady_timer::time_point::max()) {}

    websocket::stream<Flujo> ws;
    std::weak_ptr<Conexion> conexion;

    void enviar(std::shared_ptr<const std::string> texto, std::function<void(bool)> hecho) override {
        if (estado_ != Estado::ABIERTO || esperando() >= MAX_COLA_MENSAJES || bytes_ + texto->size() > MAX_COLA_BYTES) {
            // A tablet that stopped reading is dropped like one whose send failed.
            if (estado_ == Estado::ABIERTO) cortar();
            avisar(std::move(hecho), false);
            return;
        }
        bytes_ += texto->size();
        cola_.push_back({std::move(texto), std::move(hecho), false});
        // The first frame of a queue goes out from inside `enviar`: a
        // tablet's answer leaves before the connection asks for its next read.
        if (cola_.size() == 1) escribir_frente();
    }

    // The read starts at once, even from inside the handling of the last
    // message: no trip through the loop between a message and the next read.
    // The connection asks for the next read only once the last one has
    // brought its message, so there is never more than one.
    void leer(std::optional<std::chrono::milliseconds> limite) override {
        if (acabado()) return;
        empezar_lectura(limite ? *limite : std::chrono::milliseconds::max());
    }

    void limitar_mensajes(std::size_t bytes) override { ws.read_message_max(bytes); }

    void cerrar() override {
        if (estado_ != Estado::ABIERTO) return;
        estado_ = Estado::CERRANDO;
        cola_.push_back({nullptr, {}, true});
        if (cola_.size() == 1) escribir_frente();
    }

    void cortar() override {
        if (estado_ == Estado::CORTADO) return;
        estado_ = Estado::CORTADO;
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws).socket().close(ec);
        fallar_cola();
        terminar();
    }

    bool abierto() const override { return estado_ == Estado::ABIERTO && ws.is_open(); }
    const std::string& ip() const override { return ip_; }

    // Until the socket is done and whatever was still queued (the close
    // frame) has gone out. A read still in flight then ends at once (the
    // socket is shut or closed), and its handler holds the socket until it has.
    asio::awaitable<void> correr() {
        auto yo = this->shared_from_this();
        while (!acabado() || !cola_.empty()) {
            beast::error_code ec;
            senal_.expires_at(asio::steady_timer::time_point::max());
            co_await senal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

private:
    // The socket's life: open; closing (the close frame is queued or going
    // out); closed (the close went out, or the socket was already shut); cut
    // (shut at once, whatever came before). Closed and cut are the end.
    // Whether it is writing is whether its queue holds a frame.
    enum class Estado { ABIERTO, CERRANDO, CERRADO, CORTADO };

    bool acabado() const { return estado_ == Estado::CERRADO || estado_ == Estado::CORTADO; }

    struct Salida {
        std::shared_ptr<const std::string> texto;
        std::function<void(bool)> hecho;
        bool cierre = false;
    };

    void avisar(std::function<void(bool)> hecho, bool escrito) {
        if (!hecho) return;
        asio::post(bucle::contexto(), [hecho = std::move(hecho), escrito] { hecho(escrito); });
    }

    // The frames still waiting, behind the one being written.
    std::size_t esperando() const { return cola_.empty() ? 0 : cola_.size() - 1; }

    // Every waiting frame fails; the one being written ends with its write.
    void fallar_cola() {
        if (cola_.empty()) return;
        for (auto it = std::next(cola_.begin()); it != cola_.end(); ++it) avisar(std::move(it->hecho), false);
        cola_.erase(std::next(cola_.begin()), cola_.end());
        bytes_ = 0;
    }

    void terminar() {
        vigilante_.cancel();
        senal_.cancel();
    }

    // Time for one frame: a few seconds, more for a large one on a slow link.
    static std::chrono::milliseconds plazo(std::size_t bytes) {
        return std::chrono::seconds(5) + std::chrono::milliseconds(bytes / 1024);
    }

    // The front's write has ended: it leaves the queue, and the next frame
    // goes out (a cut socket writes nothing more).
    void siguiente() {
        cola_.pop_front();
        if (!cola_.empty() && estado_ != Estado::CORTADO) return escribir_frente();
        senal_.cancel();
    }

    // The close frame went out (or the socket was already shut): nothing
    // else is written, and the socket is done.
    void cerrado() {
        if (estado_ != Estado::CORTADO) estado_ = Estado::CERRADO;
        fallar_cola();
        terminar();
        siguiente();
    }

    // Writes the queue's front; it stays there until its write has ended.
    void escribir_frente() {
        const Salida& frente = cola_.front();
        auto yo = this->shared_from_this();
        if (frente.cierre) {
            if (!ws.is_open()) return cerrado();
            // The tablet's answer to the close is awaited briefly.
            websocket::stream_base::timeout t{};
            t.handshake_timeout = std::chrono::seconds(1);
            t.idle_timeout = websocket::stream_base::none();
            t.keep_alive_pings = false;
            ws.set_option(t);
            ws.async_close(websocket::close_reason(websocket::close_code::normal),
                           [yo](beast::error_code) { yo->cerrado(); });
            return;
        }
        bytes_ -= frente.texto->size();
        vigilar(plazo(frente.texto->size()));
        ws.text(true);
        ws.async_write(asio::buffer(*frente.texto), [yo](beast::error_code ec, std::size_t) { yo->escrito(ec); });
    }

    void escrito(beast::error_code ec) {
        auto hecho = std::move(cola_.front().hecho);
        // A socket cut while the frame went out (by the watchdog, or for a
        // full queue) has not delivered it.
        if (ec || estado_ == Estado::CORTADO) {
            avisar(std::move(hecho), false);
            cortar();
            if (auto c = conexion.lock()) c->roto();
            return siguiente();
        }
        // Already a completion on the loop: the sender hears at once.
        if (hecho) hecho(true);
        siguiente();
    }

    // One watchdog for the writes: it drops the socket when the write in
    // progress outlived its time. Its timer is set to the far future while no
    // wait is pending; a write starting then arms it, and a wait that ends
    // before the write in progress is due waits on to that write's own limit
    // (no re-arming per frame).
    void vigilar(std::chrono::milliseconds limite) {
        fin_escritura_ = std::chrono::steady_clock::now() + limite;
        if (vigilante_.expiry() == asio::steady_timer::time_point::max()) esperar_vigilancia();
    }

    void esperar_vigilancia() {
        vigilante_.expires_at(fin_escritura_);
        std::weak_ptr<EnchufeWs> debil = this->shared_from_this();
        vigilante_.async_wait([debil](beast::error_code e) {
            auto yo = debil.lock();
            if (!yo || e) return;
            if (yo->estado_ == Estado::CORTADO || yo->cola_.empty() || !yo->cola_.front().texto) {
                yo->vigilante_.expires_at(asio::steady_timer::time_point::max());
                return;
            }
            if (std::chrono::steady_clock::now() < yo->fin_escritura_) return yo->esperar_vigilancia();
            // The write's own end then fails and tells the connection.
            yo->cortar();
        });
    }

    void empezar_lectura(std::chrono::milliseconds limite) {
        auto yo = this->shared_from_this();
        std::shared_ptr<bool> agotado;
        if (limite != std::chrono::milliseconds::max()) {
            agotado = std::make_shared<bool>(false);
            // At the time-out the close goes out while the read waits; the
            // read then ends with the tablet's answer to the close.
            plazo_lectura_.expires_after(limite);
            plazo_lectura_.async_wait([yo, agotado](beast::error_code ec) {
                if (ec) return;
                *agotado = true;
                yo->cerrar();
            });
        }
        entrada_.clear();
        ws.async_read(entrada_, [yo, agotado](beast::error_code ec, std::size_t) { yo->leido(ec, agotado); });
    }

    void leido(beast::error_code ec, const std::shared_ptr<bool>& agotado) {
        if (agotado) plazo_lectura_.cancel();
        Llegada que = Llegada::MENSAJE;
        std::string texto;
        if (agotado && *agotado) que = Llegada::AGOTADA;
        else if (ec) {
            que = es_desconexion(ec) || estado_ == Estado::CORTADO ? Llegada::DESCONECTADA : Llegada::FALLO;
            if (que == Llegada::FALLO) texto = ec.message();
        } else if (!ws.got_text()) que = Llegada::NO_TEXTO;
        else texto = beast::buffers_to_string(entrada_.data());
        // The buffer stays for the next message, unless a large one grew
        // it: that memory is not kept for the rest of the connection.
        entrada_.clear();
        if (entrada_.capacity() > ENTRADA_QUE_SE_QUEDA) entrada_.shrink_to_fit();
        // No connection any more: the socket's coroutine, which held it, has
        // ended, and nobody reads again.
        auto c = conexion.lock();
        if (!c) return;
        try {
            c->llegada(que, std::move(texto));
        } catch (const std::exception& e) {
            // As any failure of a connection: written down, the socket dropped.
            registro::error(std::string("Conexión: ") + e.what());
            cortar();
        }
    }

    static constexpr std::size_t ENTRADA_QUE_SE_QUEDA = 16 * 1024;

    std::string ip_;
    beast::flat_buffer entrada_;
    asio::steady_timer plazo_lectura_;
    asio::steady_timer senal_;
    // The frames to write: the front is being written while the queue is not
    // empty, and stays until its write has ended.
    std::deque<Salida> cola_;
    std::size_t bytes_ = 0;
    asio::steady_timer vigilante_;
    std::chrono::steady_clock::time_point fin_escritura_{};
    Estado estado_ = Estado::ABIERTO;
};

// The tablet's WebSocket on an upgraded request of /ws.
template <class Flujo>
asio::awaitable<void> tableta(Flujo flujo, http::request<http::string_body> req, std::string cliente,
                              std::shared_ptr<Admitida> ficha) {
    // The document is read before the socket is accepted: when it cannot be
    // read, the handshake fails.
    std::shared_ptr<const documento::Instantanea> config;
    bool leida = true;
    try {
        config = documento::instantanea();
    } catch (const std::exception& e) {
        registro::error(std::string("No pude leer la configuración para una tablet: ") + e.what());
        leida = false;
    }
    if (!leida) {
        const Respuesta fallida = Respuesta::vacia(500);
        co_await escribir(flujo, fallida, req.version(), false, false);
        co_return;
    }
    beast::get_lowest_layer(flujo).expires_never();
    auto enchufe = std::make_shared<EnchufeWs<Flujo>>(std::move(flujo), cliente);
    // Pings keep a quiet tablet's socket alive; one that stops answering is dropped.
    auto tiempos = websocket::stream_base::timeout::suggested(beast::role_type::server);
    tiempos.keep_alive_pings = true;
    enchufe->ws.set_option(tiempos);
    enchufe->ws.read_message_max(MAX_SALUDO);
    beast::error_code ec;
    co_await enchufe->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto conexion = std::make_shared<Conexion>(enchufe, std::move(config));
    conexion->al_emparejar = [ficha] { ficha->emparejada(); };
    conexion->al_saludar = [ficha] { ficha->saludada(); };
    enchufe->conexion = conexion;
    conexion->empezar();
    co_await enchufe->correr();
}

// One connection: HTTP requests one after another, or the tablet's socket.
template <class Flujo>
asio::awaitable<void> atender(Flujo flujo, std::string cliente, std::shared_ptr<Admitida> ficha) {
    beast::flat_buffer buf;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(LIMITE_CUERPO);
        // The head of a request within ten seconds, its body within thirty.
        beast::get_lowest_layer(flujo).expires_after(std::chrono::seconds(10));
        beast::error_code ec;
        co_await http::async_read_header(flujo, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec && !parser.is_done()) {
            beast::get_lowest_layer(flujo).expires_after(std::chrono::seconds(30));
            co_await http::async_read(flujo, buf, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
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
                const Respuesta rechazo = Respuesta::vacia(403);
                co_await escribir(flujo, rechazo, req.version(), false, false);
                break;
            }
            co_await tableta(std::move(flujo), std::move(req), std::move(cliente), std::move(ficha));
            co_return;
        }
        Respuesta r;
        if (!buena) {
            r = Respuesta::texto(403, "Dirección no permitida");
        } else {
            try {
                // Quick answers are made on the loop; blocking work goes to a worker.
                r = app().app(p);
                if (r.diferida) {
                    auto trabajo = std::move(r.diferida);
                    auto& hilos = r.descarga ? bucle::descargas() : bucle::trabajadores();
                    r = co_await bucle::en_hilo(std::move(trabajo), hilos);
                }
            } catch (const std::exception& e) {
                registro::error(std::string("Fallo en ") + p.ruta + ": " + e.what());
                r = Respuesta::texto(500, "Error interno del servidor");
            }
        }
        bool seguir = co_await escribir(flujo, r, req.version(), req.keep_alive(), req.method() == http::verb::head);
        if (!seguir) break;
    }
    beast::error_code ec;
    beast::get_lowest_layer(flujo).socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace kestrin::servidor::sesion
