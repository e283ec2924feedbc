// The one file that holds Beast's WebSocket client. Each client owns a
// small io_context that only the calling thread runs, for as long as one of
// its calls waits: a time limit is the run's deadline, and a read that
// outlives its limit simply stays pending for the next call.
#include <utility>

#include "comun/ws_cliente.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>

#include "comun/programa.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"

namespace kestrin::ws_cliente {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Reloj = std::chrono::steady_clock;
using Hecho = std::function<void(beast::error_code)>;

namespace {

// Refuses what would end or split the host part of a URL or of the Host header: blanks, control
// characters, separators and "@". Bytes of 0x80 and above pass.
bool host_valido(std::string_view h) {
    if (h.empty()) return false;
    for (unsigned char c : h)
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    return true;
}

std::string sin_corchetes(const std::string& h) {
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
    return h;
}

bool es_direccion(const std::string& h) {
    beast::error_code ec;
    asio::ip::make_address(h, ec);
    return !ec;
}

bool direccion_loopback(const asio::ip::address& a) {
    if (a.is_loopback()) return true;
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
    return false;
}

// Where a failure happened: the same error means different things there.
enum class Fase { CONEXION, TLS, ACTUALIZACION, ABIERTA };

// The WebSocket over a plain or an encrypted socket, behind one interface.
class Canal {
public:
    virtual ~Canal() = default;
    // The operations that take a callback only start the work; the callback runs later, inside
    // Impl::correr() or Impl::cortar().
    virtual void conectar(const std::vector<tcp::endpoint>& destinos,
                          std::function<void(beast::error_code, Fase)> hecho) = 0;
    virtual void actualizar(const std::string& host, const std::string& ruta, const Opciones& op,
                            std::function<void(beast::error_code, unsigned estado)> hecho) = 0;
    virtual void leer(beast::flat_buffer& b, Hecho hecho) = 0;
    virtual void escribir(const std::string& texto, Hecho hecho) = 0;
    virtual void cerrar(int codigo, Hecho hecho) = 0;
    virtual void cortar() = 0;
    virtual websocket::close_reason razon() const = 0;
    // Whether the peer's close frame has arrived.
    virtual bool cierre_recibido() const = 0;
};

// `Capa` is either the bare TCP socket or a TLS stream over it; get_lowest_layer() reaches the
// socket in both. Callbacks hold `this`, so the object must live until they have run, which
// Impl::cortar() sees to before the channel is destroyed.
template <class Capa>
class CanalDe final : public Canal {
public:
    template <class... A>
    CanalDe(const std::string& host, A&&... a) : host_(host), ws_(std::forward<A>(a)...) {}

    void conectar(const std::vector<tcp::endpoint>& destinos,
                  std::function<void(beast::error_code, Fase)> hecho) override {
        auto& capa = beast::get_lowest_layer(ws_);
        // The addresses are tried in turn until one accepts. The phase passed on tells fallar()
        // whether an error came from the network or from the TLS handshake.
        asio::async_connect(capa, destinos, [this, hecho](beast::error_code ec, const tcp::endpoint&) {
            if (ec) return hecho(ec, Fase::CONEXION);
            beast::error_code ignorado;
            beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true), ignorado);
            if constexpr (std::is_same_v<Capa, tcp::socket>) {
                hecho({}, Fase::CONEXION);
            } else {
                ws_.next_layer().async_handshake(ssl::stream_base::client,
                                                 [hecho](beast::error_code e) { hecho(e, Fase::TLS); });
            }
        });
    }

    void actualizar(const std::string& host, const std::string& ruta, const Opciones& op,
                    std::function<void(beast::error_code, unsigned)> hecho) override {
        // The size limit is the read buffer's own: a message that outgrows it
        // fails the read at once, whatever becomes of the closing handshake.
        ws_.read_message_max(0);
        // Beast pings at half its idle time and gives up after the whole of it.
        websocket::stream_base::timeout espera{};
        // The handshake has no timer of its own since correr() already holds the caller's
        // deadline.
        espera.handshake_timeout = websocket::stream_base::none();
        // A ping of 30 s makes an idle limit of 60 s: a ping after 30 s of silence, and a timeout
        // error 30 s later if nothing comes. Zero or less turns both off.
        espera.idle_timeout = op.ping.count() > 0
                                  ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(op.ping * 2)
                                  : websocket::stream_base::none();
        espera.keep_alive_pings = op.ping.count() > 0;
        ws_.set_option(espera);
        // Beast calls this while a read is running. fallar() uses the flag to tell an announced
        // close from a broken socket.
        ws_.control_callback([this](websocket::frame_type t, beast::string_view) {
            if (t == websocket::frame_type::close) cierre_recibido_ = true;
        });
        // The decorator stays stored in the stream, so it takes copies instead of referring to
        // `op`.
        auto cabeceras = op.cabeceras;
        auto agente = op.agente;
        ws_.set_option(websocket::stream_base::decorator([cabeceras, agente](websocket::request_type& r) {
            if (!agente.empty()) r.set(http::field::user_agent, agente);
            else r.erase(http::field::user_agent);
            for (const auto& [k, v] : cabeceras) r.set(k, v);
        }));
        ws_.async_handshake(respuesta_, host, ruta,
                            [this, hecho](beast::error_code ec) { hecho(ec, respuesta_.result_int()); });
    }

    void leer(beast::flat_buffer& b, Hecho hecho) override {
        ws_.async_read(b, [hecho](beast::error_code ec, std::size_t) { hecho(ec); });
    }

    void escribir(const std::string& texto, Hecho hecho) override {
        ws_.text(true);
        // Only refers to the text: the caller keeps it alive and unchanged until `hecho` runs.
        ws_.async_write(asio::buffer(texto), [hecho](beast::error_code ec, std::size_t) { hecho(ec); });
    }

    void cerrar(int codigo, Hecho hecho) override {
        ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(codigo)), hecho);
    }

    void cortar() override {
        // The keep-alive timer is no socket operation: it is stopped apart.
        websocket::stream_base::timeout nada{};
        nada.handshake_timeout = websocket::stream_base::none();
        nada.idle_timeout = websocket::stream_base::none();
        nada.keep_alive_pings = false;
        ws_.set_option(nada);
        beast::error_code ignorado;
        beast::get_lowest_layer(ws_).close(ignorado);
    }

    websocket::close_reason razon() const override { return ws_.reason(); }
    bool cierre_recibido() const override { return cierre_recibido_; }

    websocket::stream<Capa>& ws() { return ws_; }

private:
    std::string host_;
    websocket::stream<Capa> ws_;
    websocket::response_type respuesta_;
    bool cierre_recibido_ = false;
};

using CanalPlano = CanalDe<tcp::socket>;
using CanalSeguro = CanalDe<ssl::stream<tcp::socket>>;

}  // namespace

Destino destino_de(std::string_view url) {
    const ErrorWs malo(Fallo::PROTOCOLO, "Dirección de WebSocket no válida");
    Destino d;
    const std::string bajo = valores::minusculas(std::string(url.substr(0, std::min<std::size_t>(url.size(), 6))));
    std::string_view resto;
    if (bajo.rfind("wss://", 0) == 0) {
        d.seguro = true;
        resto = url.substr(6);
    } else if (bajo.rfind("ws://", 0) == 0) {
        resto = url.substr(5);
    } else {
        throw malo;
    }
    const auto fin_autoridad = resto.find_first_of("/?#");
    std::string_view autoridad = resto.substr(0, fin_autoridad);
    std::string ruta =
        fin_autoridad == std::string_view::npos ? std::string() : std::string(resto.substr(fin_autoridad));
    if (auto almohadilla = ruta.find('#'); almohadilla != std::string::npos) ruta.resize(almohadilla);
    // A request target starts with a slash, so "?a=1" becomes "/?a=1" and no path becomes "/".
    if (ruta.empty() || ruta.front() != '/') ruta.insert(ruta.begin(), '/');
    d.ruta = ruta;
    std::string_view puerto;
    if (!autoridad.empty() && autoridad.front() == '[') {
        const auto cierre = autoridad.find(']');
        if (cierre == std::string_view::npos) throw malo;
        d.host = std::string(autoridad.substr(1, cierre - 1));
        std::string_view tras = autoridad.substr(cierre + 1);
        if (!tras.empty()) {
            if (tras.front() != ':') throw malo;
            puerto = tras.substr(1);
        }
    } else {
        const auto dos_puntos = autoridad.find(':');
        if (dos_puntos != std::string_view::npos) {
            // A second colon means an IPv6 address without brackets, where the port could not be
            // told apart.
            if (autoridad.find(':', dos_puntos + 1) != std::string_view::npos) throw malo;
            puerto = autoridad.substr(dos_puntos + 1);
            autoridad = autoridad.substr(0, dos_puntos);
        }
        d.host = std::string(autoridad);
    }
    if (!host_valido(d.host)) throw malo;
    if (!puerto.empty()) {
        int n = 0;
        for (char c : puerto) {
            // Testing `n` before the next digit keeps it from overflowing: it can reach at most
            // 65535 * 10 + 9 before a throw.
            if (c < '0' || c > '9' || n > 65535) throw malo;
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) throw malo;
        d.puerto = n;
    }
    return d;
}

// Holds what outlives a single call: the loop, the channel and a read that may still be pending.
// The order of the members matters, since they are destroyed from last to first and the channel
// uses both `tls` and `ioc`.
struct Cliente::Impl {
    asio::io_context ioc;
    std::unique_ptr<ssl::context> tls;  // before the channel, which refers to it
    std::unique_ptr<Canal> canal;
    std::string host;
    bool abierto = false;
    bool usado = false;
    beast::flat_buffer entrada;
    // `leyendo` marks a read in flight and `leido` keeps its result until recibir() takes it. The
    // two are apart because a read may finish while enviar() runs the loop.
    bool leyendo = false;
    std::optional<beast::error_code> leido;
    std::string salida;
    int codigo_cierre = 0;
    std::string motivo_cierre;

    ~Impl() { cortar(); }

    // Runs the loop until `listo` or the deadline; false at the deadline.
    bool correr(const std::function<bool()>& listo, Reloj::time_point fin) {
        for (;;) {
            // `listo` is looked at before each handler, so the loop stops as soon as the awaited
            // operation is done and leaves the others pending.
            if (listo()) return true;
            if (ioc.stopped()) ioc.restart();
            if (ioc.run_one_until(fin) == 0) {
                if (listo()) return true;
                // No handler ran: either the deadline came or nothing is pending any more, so
                // `listo` cannot change.
                if (Reloj::now() >= fin || ioc.stopped()) return false;
            }
        }
    }

    // Drops the socket and lets every pending operation finish (aborted).
    void cortar() noexcept {
        try {
            // Closing comes first, or run() below would wait for the peer. Running the loop dry
            // then delivers the aborted callbacks, so none is left holding the channel.
            if (canal) canal->cortar();
            ioc.restart();
            ioc.run();
        } catch (...) {
        }
        abierto = false;
    }

    // Closes the connection and throws the ErrorWs that fits the code and the phase. The tests run
    // from the specific to the general: close, end of stream, timeout and size come first, so that
    // they are not reported as plain network or protocol failures.
    [[noreturn]] void fallar(beast::error_code ec, Fase fase, unsigned estado = 0) {
        // Once the peer's close frame has come, the session ended as it said,
        // even when the socket failed before our answer to it went out.
        if (canal && canal->cierre_recibido()) ec = websocket::error::closed;
        if (ec == websocket::error::closed && canal) {
            const auto r = canal->razon();
            codigo_cierre = r.code;
            motivo_cierre = std::string(r.reason.data(), r.reason.size());
        }
        cortar();
        if (ec == websocket::error::closed)
            throw ErrorWs(Fallo::CERRADA, "La conexión con " + host + " se ha cerrado", codigo_cierre);
        if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
            // 1006 is the WebSocket code for a connection that ended without a close frame.
            if (codigo_cierre == 0) codigo_cierre = 1006;
            throw ErrorWs(Fallo::CERRADA, "La conexión con " + host + " se ha cerrado", codigo_cierre);
        }
        if (ec == beast::error::timeout) throw ErrorWs(Fallo::TIEMPO, "Se agotó el tiempo de espera de " + host);
        if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow ||
            ec == http::error::buffer_overflow || ec == http::error::body_limit || ec == http::error::header_limit)
            throw ErrorWs(Fallo::TAMANO, "Mensaje demasiado grande de " + host);
        const bool de_sistema =
            ec.category() == asio::error::get_system_category() || ec.category() == asio::error::get_netdb_category() ||
            ec.category() == asio::error::get_addrinfo_category() || ec.category() == asio::error::get_misc_category();
        if (fase == Fase::TLS || ec.category() == asio::error::get_ssl_category() ||
            ec.category() == ssl::error::get_stream_category())
            throw ErrorWs(Fallo::TLS, "La conexión segura con " + host + " ha fallado");
        if (fase == Fase::CONEXION || de_sistema) throw ErrorWs(Fallo::RED, "No se puede conectar con " + host);
        if (fase == Fase::ACTUALIZACION && ec == websocket::error::upgrade_declined)
            throw ErrorWs(Fallo::RECHAZO, host + " no acepta la conexión (HTTP " + std::to_string(estado) + ")",
                          static_cast<int>(estado));
        throw ErrorWs(Fallo::PROTOCOLO, "Respuesta no válida de " + host);
    }

    // For a wait that ran out. cortar() delivers the aborted callback before the throw, while the
    // caller's local that it writes to still exists.
    [[noreturn]] void agotado(const std::string& que) {
        cortar();
        throw ErrorWs(Fallo::TIEMPO, "Se agotó el tiempo " + que + " " + host);
    }
};

Cliente::Cliente() : impl_(std::make_unique<Impl>()) {}
Cliente::~Cliente() = default;

void Cliente::abrir(std::string_view url, const Opciones& opciones) { abrir(destino_de(url), opciones); }

void Cliente::abrir(const Destino& d, const Opciones& op) {
    Impl& i = *impl_;
    if (i.usado) throw ErrorWs(Fallo::PROTOCOLO, "Esta conexión ya se abrió");
    // Set before the checks that can fail, so a failed opening cannot be tried again on the same
    // object.
    i.usado = true;
    const std::string host = sin_corchetes(d.host);
    i.host = host;
    if (!host_valido(host)) throw ErrorWs(Fallo::RED, "No se puede conectar con esa dirección");
    if (d.puerto < 0 || d.puerto > 65535) throw ErrorWs(Fallo::RED, "No se puede conectar con " + host);
    // The name is checked before the look-up, and in a test instance the addresses are filtered
    // after it, so a name that leads elsewhere is not used either.
    if (!servicios::permitido(host)) throw ErrorWs(Fallo::PROHIBIDA, "No se puede conectar con " + host);
    const int puerto = d.puerto != 0 ? d.puerto : (d.seguro ? 443 : 80);
    // This is the size limit that actualizar() relies on: a message longer than `op.maximo` bytes
    // overflows the buffer and ends as TAMANO.
    i.entrada = beast::flat_buffer(op.maximo);
    // One deadline covers connection, TLS and upgrade together; the look-up also uses it up but is
    // not interrupted by it.
    const auto fin = Reloj::now() + op.espera;

    // The look-up blocks for as long as the system's resolver takes.
    std::vector<tcp::endpoint> destinos;
    {
        tcp::resolver resolver(i.ioc);
        beast::error_code ec;
        auto r = resolver.resolve(host, std::to_string(puerto), tcp::resolver::numeric_service, ec);
        if (ec) throw ErrorWs(Fallo::RED, "No se puede conectar con " + host);
        for (const auto& e : r)
            if (!programa::es_prueba() || direccion_loopback(e.endpoint().address())) destinos.push_back(e.endpoint());
        if (destinos.empty()) throw ErrorWs(Fallo::PROHIBIDA, "No se puede conectar con " + host);
    }

    if (d.seguro) {
        i.tls = std::make_unique<ssl::context>(ssl::context::tls_client);
        i.tls->set_default_verify_paths();
        i.tls->set_verify_mode(ssl::verify_peer);
        auto canal = std::make_unique<CanalSeguro>(host, i.ioc, *i.tls);
        SSL* s = canal->ws().next_layer().native_handle();
        // Without a name to match, any certificate with a valid chain would pass, even one issued
        // for another host. It must be set before the handshake that conectar() starts.
        X509_VERIFY_PARAM* p = SSL_get0_param(s);
        X509_VERIFY_PARAM_set_hostflags(p, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const bool ip = es_direccion(host);
        if (ip ? X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str()) != 1
               : X509_VERIFY_PARAM_set1_host(p, host.c_str(), 0) != 1)
            throw ErrorWs(Fallo::TLS, "La conexión segura con " + host + " ha fallado");
        // Names the host in the TLS greeting so that the server can pick its certificate; this
        // extension carries names, not addresses.
        if (!ip) SSL_set_tlsext_host_name(s, host.c_str());
        i.canal = std::move(canal);
    } else {
        i.canal = std::make_unique<CanalPlano>(host, i.ioc);
    }

    std::optional<std::pair<beast::error_code, Fase>> conectado;
    i.canal->conectar(destinos, [&conectado](beast::error_code ec, Fase f) { conectado.emplace(ec, f); });
    if (!i.correr([&] { return conectado.has_value(); }, fin)) i.agotado("al conectar con");
    if (conectado->first) i.fallar(conectado->first, conectado->second);

    // An IPv6 address gets its brackets back, and a port is added only when it is not the scheme's
    // own: 443 over TLS gives "host", 8443 gives "host:8443".
    std::string cabecera_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (d.puerto != 0 && puerto != (d.seguro ? 443 : 80)) cabecera_host += ":" + std::to_string(puerto);
    std::optional<std::pair<beast::error_code, unsigned>> actualizado;
    i.canal->actualizar(cabecera_host, d.ruta.empty() ? "/" : d.ruta, op,
                        [&actualizado](beast::error_code ec, unsigned estado) { actualizado.emplace(ec, estado); });
    if (!i.correr([&] { return actualizado.has_value(); }, fin)) i.agotado("al conectar con");
    if (actualizado->first) i.fallar(actualizado->first, Fase::ACTUALIZACION, actualizado->second);
    i.abierto = true;
}

void Cliente::enviar(std::string_view texto, std::chrono::milliseconds limite) {
    Impl& i = *impl_;
    if (!i.abierto) throw ErrorWs(Fallo::CERRADA, "La conexión con " + i.host + " se ha cerrado", i.codigo_cierre);
    i.salida.assign(texto);
    std::optional<beast::error_code> escrito;
    i.canal->escribir(i.salida, [&escrito](beast::error_code ec) { escrito = ec; });
    // A read left pending by recibir() may finish during this wait; its result stays in `leido`.
    // Running out of time closes the connection, as part of the message may already be out.
    if (!i.correr([&] { return escrito.has_value(); }, Reloj::now() + limite)) i.agotado("al escribir a");
    if (*escrito) i.fallar(*escrito, Fase::ABIERTA);
}

std::optional<std::string> Cliente::recibir(std::chrono::milliseconds limite) {
    Impl& i = *impl_;
    if (!i.abierto) throw ErrorWs(Fallo::CERRADA, "La conexión con " + i.host + " se ha cerrado", i.codigo_cierre);
    // A stream takes one read at a time, so a new one starts only when none is pending and no
    // result waits to be collected.
    if (!i.leyendo && !i.leido) {
        i.leyendo = true;
        // Refers to the Impl and to no local, because it may run in a later call than this one.
        i.canal->leer(i.entrada, [&i](beast::error_code ec) {
            i.leyendo = false;
            i.leido = ec;
        });
    }
    if (!i.correr([&] { return i.leido.has_value(); }, Reloj::now() + limite)) return std::nullopt;
    const beast::error_code ec = *i.leido;
    i.leido.reset();
    if (ec) i.fallar(ec, Fase::ABIERTA);
    std::string r = beast::buffers_to_string(i.entrada.data());
    // Emptied so that the next message does not follow this one in the buffer and the size limit
    // counts for it alone.
    i.entrada.consume(i.entrada.size());
    return r;
}

// A connection that is not open is left alone, so the code and reason of an earlier close are
// kept.
void Cliente::cerrar(int codigo, std::chrono::milliseconds limite) noexcept {
    Impl& i = *impl_;
    if (!i.abierto) return;
    try {
        std::optional<beast::error_code> cerrado;
        i.canal->cerrar(codigo, [&cerrado](beast::error_code ec) { cerrado = ec; });
        i.correr([&] { return cerrado.has_value(); }, Reloj::now() + limite);
        if (cerrado && !*cerrado) {
            const auto r = i.canal->razon();
            i.codigo_cierre = r.code;
            i.motivo_cierre = std::string(r.reason.data(), r.reason.size());
        }
    } catch (...) {
    }
    i.cortar();
}

// Tells what the last call found out, not the socket's present state: a lost connection shows only
// once enviar(), recibir() or cerrar() has met it.
bool Cliente::abierto() const { return impl_->abierto; }
int Cliente::codigo_cierre() const { return impl_->codigo_cierre; }
std::string Cliente::motivo_cierre() const { return impl_->motivo_cierre; }

}  // namespace kestrin::ws_cliente
