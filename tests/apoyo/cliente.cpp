#include <utility>

#include "apoyo/cliente.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace kestrin::pruebas {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

bool igual_sin_caso(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The sizes are equal by now, so i is valid in both strings; tolower is undefined for negative
    // values, hence the casts.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

tcp::socket conectar(asio::io_context& ioc, int puerto, const std::string& desde) {
    tcp::socket s(ioc);
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address(desde), 0));
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(puerto)));
    s.set_option(tcp::no_delay(true));
    timeval tv{10, 0};
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}

}  // namespace

// Gives the first match only; a header that came twice has to be read from cabeceras.
std::optional<std::string> RespuestaHttp::cabecera(const std::string& nombre) const {
    for (const auto& [k, v] : cabeceras)
        if (igual_sin_caso(k, nombre)) return v;
    return std::nullopt;
}

Json RespuestaHttp::json() const { return json::leer(cuerpo); }

struct ClienteHttp::Impl {
    asio::io_context ioc;
    // Empty until the first pedir, so building a client opens no connection.
    std::optional<tcp::socket> s;
    beast::flat_buffer buf;
    int puerto;
    std::string desde;
};

ClienteHttp::ClienteHttp(int puerto, const std::string& desde) : impl_(std::make_unique<Impl>()) {
    impl_->puerto = puerto;
    impl_->desde = desde;
}
// Defined here because unique_ptr needs the complete Impl to delete it.
ClienteHttp::~ClienteHttp() = default;

RespuestaHttp ClienteHttp::pedir(const PeticionHttp& p) {
    if (!impl_->s || !impl_->s->is_open()) {
        impl_->s.emplace(conectar(impl_->ioc, impl_->puerto, impl_->desde));
        // Bytes left from the previous connection must not be parsed as the start of an answer on
        // the new one.
        impl_->buf.clear();
    }
    http::request<http::string_body> req{http::string_to_verb(p.metodo), p.ruta, p.version};
    if (http::string_to_verb(p.metodo) == http::verb::unknown) req.method_string(p.metodo);
    bool host_dado = false;
    for (const auto& [k, v] : p.cabeceras)
        if (igual_sin_caso(k, "host")) host_dado = true;
    if (!host_dado && !p.sin_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(impl_->puerto));
    for (const auto& [k, v] : p.cabeceras) req.insert(k, v);
    req.body() = p.cuerpo;
    // An empty POST still announces "Content-Length: 0", while an empty GET carries no length.
    if (!p.cuerpo.empty() || p.metodo == "POST") req.prepare_payload();
    http::write(*impl_->s, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // An answer to HEAD may state a length but has no body; without the skip the parser would wait
    // for one.
    if (p.metodo == "HEAD") parser.skip(true);
    http::read(*impl_->s, impl_->buf, parser);
    auto res = parser.release();
    RespuestaHttp r;
    r.estado = static_cast<int>(res.result_int());
    for (const auto& f : res) r.cabeceras.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.cuerpo = res.body();
    // Once closed here, the next pedir sees the socket is not open and connects again.
    if (!res.keep_alive()) {
        beast::error_code ec;
        impl_->s->close(ec);
    }
    return r;
}

RespuestaHttp ClienteHttp::get(const std::string& ruta, const ListaCabeceras& cabeceras) {
    PeticionHttp p;
    p.ruta = ruta;
    p.cabeceras = cabeceras;
    return pedir(p);
}

RespuestaHttp pedir_http(int puerto, const PeticionHttp& p, const std::string& desde) {
    ClienteHttp c(puerto, desde);
    return c.pedir(p);
}

RespuestaHttp get_http(int puerto, const std::string& ruta, const std::string& desde) {
    PeticionHttp p;
    p.ruta = ruta;
    return pedir_http(puerto, p, desde);
}

// ---- WebSocket ----

struct ClienteWs::Impl : std::enable_shared_from_this<ClienteWs::Impl> {
    asio::io_context ioc;
    std::optional<websocket::stream<tcp::socket>> ws;
    std::thread hilo;
    // Guards llegados, cerrado and codigo, which the reading thread writes and the test's thread
    // reads. After the constructor, ws is used only from handlers run by ioc.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> llegados;
    bool cerrado = false;
    int codigo = -1;
    beast::flat_buffer buf;

    // Each message read starts the next read, and an error ends the chain. The handler owns a
    // reference to the Impl, and starting a read under the lock cannot deadlock because Asio never
    // runs the handler inside the initiating call.
    void leer() {
        ws->async_read(buf, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            std::lock_guard g(self->m);
            if (ec) {
                self->cerrado = true;
                // A close frame with 1008 gives 1008; a connection that breaks without the closing
                // handshake gives 1006.
                if (ec == websocket::error::closed) self->codigo = self->ws->reason().code;
                else self->codigo = 1006;
                self->cv.notify_all();
                return;
            }
            self->llegados.push_back(beast::buffers_to_string(self->buf.data()));
            self->buf.consume(self->buf.size());
            self->cv.notify_all();
            self->leer();
        });
    }
};

ClienteWs::ClienteWs(int puerto, const ListaCabeceras& cabeceras, const std::string& desde, const std::string& ruta)
    : impl_(std::make_shared<Impl>()) {
    impl_->ws.emplace(conectar(impl_->ioc, puerto, desde));
    std::string host = "127.0.0.1:" + std::to_string(puerto);
    ListaCabeceras resto;
    for (const auto& [k, v] : cabeceras) {
        if (igual_sin_caso(k, "host")) host = v;
        else resto.emplace_back(k, v);
    }
    // Host goes apart, as an argument of the handshake. set replaces, so of two headers with the
    // same name the last one stays.
    impl_->ws->set_option(websocket::stream_base::decorator([resto](websocket::request_type& req) {
        for (const auto& [k, v] : resto) req.set(k, v);
    }));
    websocket::response_type res;
    beast::error_code ec;
    // The asynchronous handshake keeps the server's answer when it declines.
    impl_->ws->async_handshake(res, host, ruta, [&ec](beast::error_code e) { ec = e; });
    // Runs the handshake to its end on this thread, so the handler's references to res and ec stay
    // valid.
    impl_->ioc.run();
    // run() leaves the context stopped when it runs out of work; without the restart, the thread's
    // run() would return at once.
    impl_->ioc.restart();
    if (ec) throw RechazoWs(static_cast<int>(res.result_int()));
    timeval tv{0, 0};
    ::setsockopt(impl_->ws->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The read is started before the thread so that its run() has work to wait for.
    impl_->leer();
    impl_->hilo = std::thread([i = impl_] { i->ioc.run(); });
}

ClienteWs::~ClienteWs() {
    cerrar();
    if (impl_->hilo.joinable()) impl_->hilo.join();
}

void ClienteWs::enviar_texto(const std::string& texto) {
    std::promise<beast::error_code> hecho;
    auto f = hecho.get_future();
    asio::post(impl_->ioc, [i = impl_, texto, &hecho] {
        // async_write does not copy the bytes, so the completion handler holds the string until
        // the write ends.
        auto copia = std::make_shared<std::string>(texto);
        i->ws->text(true);
        i->ws->async_write(asio::buffer(*copia),
                           [copia, &hecho](beast::error_code ec, std::size_t) { hecho.set_value(ec); });
    });
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        throw std::runtime_error("WebSocket: el envío no terminó");
    if (auto ec = f.get()) throw std::runtime_error("WebSocket: " + ec.message());
}

void ClienteWs::enviar(const Json& mensaje) { enviar_texto(json::escribir_compacto(mensaje)); }

// Messages queued before a close are still handed out; only an empty queue gives none.
std::optional<Json> ClienteWs::recibir(std::chrono::milliseconds limite) {
    std::unique_lock g(impl_->m);
    impl_->cv.wait_for(g, limite, [&] { return !impl_->llegados.empty() || impl_->cerrado; });
    if (impl_->llegados.empty()) return std::nullopt;
    std::string t = std::move(impl_->llegados.front());
    impl_->llegados.pop_front();
    return json::leer(t);
}

int ClienteWs::esperar_cierre(std::chrono::milliseconds limite) {
    std::unique_lock g(impl_->m);
    impl_->cv.wait_for(g, limite, [&] { return impl_->cerrado; });
    return impl_->cerrado ? impl_->codigo : -1;
}

bool ClienteWs::cerrado() const {
    std::lock_guard g(impl_->m);
    return impl_->cerrado;
}

void ClienteWs::cerrar() {
    {
        // The lock ends with this block, before the wait below, because the read handler needs it
        // to set cerrado.
        std::lock_guard g(impl_->m);
        if (impl_->cerrado) {
            impl_->ioc.stop();
            return;
        }
    }
    asio::post(impl_->ioc,
               [i = impl_] { i->ws->async_close(websocket::close_code::normal, [i](beast::error_code) {}); });
    // The pending read reports the close. After two seconds at most the context is stopped anyway,
    // so that the destructor can join the thread.
    std::unique_lock g(impl_->m);
    impl_->cv.wait_for(g, std::chrono::seconds(2), [&] { return impl_->cerrado; });
    impl_->ioc.stop();
}

// Takes the first message as it comes, push messages included, and returns the socket even when
// the expectation fails.
std::unique_ptr<ClienteWs> tableta_emparejada(int puerto, const std::string& clave) {
    auto ws = std::make_unique<ClienteWs>(puerto);
    ws->enviar({{"clave", clave}});
    auto c = ws->recibir();
    EXPECT_TRUE(c && (*c)["tipo"] == "config") << (c ? c->dump() : std::string("nada"));
    return ws;
}

std::optional<Json> recibir_salvo_empuje(ClienteWs& ws, std::chrono::milliseconds limite) {
    static const std::set<std::string> EMPUJE = {"estado",    "musica",     "app_activa", "en_vivo",
                                                 "obs",       "obs_pagina", "tiempo",     "version_nueva",
                                                 "mezclador", "mesa",       "procesos",   "aviso_pc"};
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
        // The time left shrinks with each skipped message: with a limit of 5000 ms, an "estado"
        // arriving at 1000 ms leaves 4000 for the next wait. Less than a millisecond rounds down
        // to 0 and ends it.
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (resta.count() <= 0) return std::nullopt;
        auto m = ws.recibir(resta);
        if (!m || !m->is_object()) return m;
        auto t = m->find("tipo");
        if (t == m->end() || !t->is_string() || !EMPUJE.count(t->get<std::string>())) return m;
    }
}

// Unlike tableta_emparejada, skips push messages before the answer and reports failure by nullptr,
// leaving `config` untouched.
std::unique_ptr<ClienteWs> emparejar(int puerto, const std::string& clave, Json* config) {
    auto ws = std::make_unique<ClienteWs>(puerto);
    ws->enviar({{"clave", clave}});
    auto c = recibir_salvo_empuje(*ws);
    if (!c || (*c)["tipo"] != "config") return nullptr;
    if (config) *config = std::move(*c);
    return ws;
}

}  // namespace kestrin::pruebas
