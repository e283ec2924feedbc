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
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <iostream>
#include <map>
#include <thread>

#include "comun/registro.hpp"
#include "comun/valores.hpp"
#include "modulos/https.hpp"
#include "comun/programa.hpp"
#include "modulos/red.hpp"
#include "servidor/bucle_asio.hpp"
#include "comun/documento.hpp"
#include "servidor/estado.hpp"
#include "servidor/rutas.hpp"
#include "servidor/web.hpp"
#include "servidor/empuje_asio.hpp"
#include "servidor/acciones.hpp"
#include "servidor/config_tablet.hpp"
#include "servidor/peticiones_config.hpp"
#include "servidor/peticiones_perfiles.hpp"
#include "modulos/avisos.hpp"
#include "modulos/conectar.hpp"
#include "modulos/cs2.hpp"
#include "modulos/sistema.hpp"
#include "modulos/version_nueva.hpp"
#include "comun/archivos.hpp"
#include "comun/valores.hpp"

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

// ---- The tablet connection ----

enum class Llegada { MENSAJE, DESCONECTADA, AGOTADA, NO_TEXTO };

struct Recibido {
    Llegada que = Llegada::DESCONECTADA;
    std::string texto;
};

// The tablet has gone away (reported by a receive or a send).
struct Desconexion : std::runtime_error {
    Desconexion() : std::runtime_error("La tablet se ha ido") {}
};

bool es_desconexion(const beast::error_code& ec) {
    return ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::error::operation_aborted || ec == beast::error::timeout ||
           ec == asio::error::not_connected || ec == asio::error::bad_descriptor;
}

// One tablet's WebSocket, whatever the stream under it. Sends take turns:
// one writer at a time, each message whole, in the order they were asked.
class Enchufe : public std::enable_shared_from_this<Enchufe> {
public:
    virtual ~Enchufe() = default;
    virtual asio::awaitable<Recibido> recibir(std::optional<std::chrono::milliseconds> limite) = 0;
    // Throws Desconexion when the tablet has gone, another failure otherwise.
    virtual asio::awaitable<void> enviar_texto(const std::string& texto) = 0;
    // Never fails.
    virtual asio::awaitable<void> cerrar() = 0;
    // Whether the connection is still open as the program sees it.
    virtual bool abierto() const = 0;
    asio::awaitable<void> enviar(const Json& mensaje) {
        const std::string texto = json::escribir_compacto(mensaje);
        co_await enviar_texto(texto);
    }
    std::string ip;
};

template <class Flujo>
class EnchufeWs : public Enchufe {
public:
    explicit EnchufeWs(Flujo&& f)
        : ws(std::move(f)), turno_(bucle::contexto(), asio::steady_timer::time_point::max()) {}

    asio::awaitable<Recibido> recibir(std::optional<std::chrono::milliseconds> limite) override {
        auto yo = this->shared_from_this();
        beast::flat_buffer buf;
        auto agotado = std::make_shared<bool>(false);
        std::optional<asio::steady_timer> reloj;
        if (limite) {
            reloj.emplace(bucle::contexto(), *limite);
            // At the time-out the close goes out while the read waits; the
            // read then ends with the tablet's answer to the close.
            reloj->async_wait([yo, agotado](beast::error_code ec) {
                if (ec) return;
                *agotado = true;
                asio::co_spawn(bucle::contexto(), static_cast<EnchufeWs*>(yo.get())->cerrar(), asio::detached);
            });
        }
        beast::error_code ec;
        co_await ws.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
        if (reloj) reloj->cancel();
        Recibido r;
        if (*agotado) {
            r.que = Llegada::AGOTADA;
        } else if (ec) {
            if (!es_desconexion(ec)) throw beast::system_error(ec);
            r.que = Llegada::DESCONECTADA;
        } else if (!ws.got_text()) {
            r.que = Llegada::NO_TEXTO;
        } else {
            r.que = Llegada::MENSAJE;
            r.texto = beast::buffers_to_string(buf.data());
        }
        co_return r;
    }

    asio::awaitable<void> enviar_texto(const std::string& texto) override {
        auto yo = this->shared_from_this();
        co_await tomar_turno();
        beast::error_code ec;
        ws.text(true);
        co_await ws.async_write(asio::buffer(texto), asio::redirect_error(asio::use_awaitable, ec));
        soltar_turno();
        if (ec) {
            if (es_desconexion(ec)) throw Desconexion();
            throw beast::system_error(ec);
        }
    }

    asio::awaitable<void> cerrar() override {
        auto yo = this->shared_from_this();
        if (cerrado_) co_return;
        cerrado_ = true;
        co_await tomar_turno();
        beast::error_code ec;
        if (ws.is_open())
            co_await ws.async_close(websocket::close_reason(websocket::close_code::normal),
                                    asio::redirect_error(asio::use_awaitable, ec));
        soltar_turno();
    }

    bool abierto() const override { return !cerrado_ && ws.is_open(); }

    websocket::stream<Flujo> ws;

private:
    asio::awaitable<void> tomar_turno() {
        while (escribiendo_) {
            beast::error_code ec;
            co_await turno_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        escribiendo_ = true;
    }
    void soltar_turno() {
        escribiendo_ = false;
        turno_.cancel_one();
    }

    asio::steady_timer turno_;
    bool escribiendo_ = false;
    bool cerrado_ = false;
};

// SesionTablet: the state of one connection.
struct Sesion {
    std::shared_ptr<Enchufe> ws;
    Json config;
    Json saludo;
    std::string ip;
    Json vista = Json{{"actual", "botones"}};
    // The same view for the push task, which reads it off the loop.
    std::shared_ptr<empuje::Vista> vista_empuje = std::make_shared<empuje::Vista>();
    std::optional<empuje::EnCurso> tarea;
    peticiones_perfiles::PerfilPendiente perfil_pendiente;

    asio::awaitable<void> aviso(const std::string& texto) {
        if (texto.empty()) co_return;
        Json m = Json::object();
        m["tipo"] = "aviso";
        m["texto"] = texto;
        co_await ws->enviar(m);
    }
};

// CONECTADAS: changed on the loop only; its size is mirrored for other threads.
std::set<std::shared_ptr<Sesion>>& conectadas() {
    // Never destroyed: at exit the loop's pending work may still refer to it.
    static auto* c = new std::set<std::shared_ptr<Sesion>>();
    return *c;
}
void quitar_conectada(const std::shared_ptr<Sesion>& s) {
    conectadas().erase(s);
    fijar_numero_conectadas(conectadas().size());
}

asio::awaitable<void> avisar_a_todas_ahora(const Json& mensaje) {
    const std::string texto = json::escribir_compacto(mensaje);
    auto copia = conectadas();
    for (const auto& s : copia) {
        bool fallo = false;
        try {
            co_await s->ws->enviar_texto(texto);
        } catch (...) {
            fallo = true;
        }
        if (fallo) quitar_conectada(s);
    }
}

// The text of a message field: "" when it is missing or null.
std::string campo_texto(const Json& msg, const char* clave) {
    const Json& v = valores::miembro(msg, clave);
    return v.is_null() ? std::string() : valores::texto_de(v);
}

// Every request type, in the order they are compared.
const std::vector<std::string>& TIPOS() {
    static const std::vector<std::string> t = {
        "boton", "vista", "sonidos", "sonidos_buscar", "sonido_tocar", "sonido_parar", "sonido_enlace",
        "sonido_instalar", "sonido_subir", "sonido_borrar", "sonidos_carpeta", "micro_alternar", "volumen",
        "volumen_app", "silenciar_app", "musica", "cerrar_proceso", "guardar_paginas", "tema", "ciudad",
        "obs_escenas", "catalogo", "carpeta", "icono_previa", "subir_icono", "twitch_conectar",
        "twitch_desconectar", "twitch_opciones", "twitch_chat_pc", "twitch", "obs", "obs_opciones",
        "perfil_ejemplos", "perfil_exportar", "perfil_abrir", "perfil_ejemplo_instalar", "asistente_hecho",
        "abrir_guia", "perfil_instalar", "ajustes", "version", "cs2_comando", "cs2_probar", "cs2_copiar",
        "cs2_estadisticas", "cs2_cuentas", "cs2_mira_actual", "cs2_poner_mira", "cs2_abrir", "cs2_lineups",
        "cs2_lineup_guardar", "cs2_lineup_borrar", "cs2_captura", "cs2_historial", "cs2_ajustes", "uso_claude",
        "abrir_uso_claude", "cancelar_apagado", "descargar_version", "pedir_pase", "avisos_permiso",
        "aviso_windows", "recargar"};
    return t;
}

asio::awaitable<void> aplicar(Sesion& s, const peticiones_config::Resultado& r) {
    if (r.difundir_config) {
        Json config;
        if (r.config) config = *r.config;
        else {
            auto trabajo = [] { return documento::cargar_config(); };
            config = co_await bucle::en_hilo(std::move(trabajo));
        }
        const Json mensaje = config_para_tablet(config);
        co_await avisar_a_todas_ahora(mensaje);
    }
    for (const auto& m : r.difundir) co_await avisar_a_todas_ahora(m);
    co_await s.aviso(r.aviso);
}

asio::awaitable<void> aplicar(Sesion& s, const peticiones_perfiles::Resultado& r) {
    if (r.difundir_config) {
        auto trabajo = [] { return documento::cargar_config(); };
        const Json config = co_await bucle::en_hilo(std::move(trabajo));
        const Json mensaje = config_para_tablet(config);
        co_await avisar_a_todas_ahora(mensaje);
    }
    for (const auto& m : r.enviar) co_await s.ws->enviar(m);
    co_await s.aviso(r.aviso);
}

// One request, served to its end before the next message is read.
asio::awaitable<void> despachar(Sesion& s, const Json& msg) {
    const Json& t = valores::miembro(msg, "tipo");
    if (!t.is_string()) co_return;
    const std::string tipo = t.get<std::string>();
    const auto& tipos = TIPOS();
    if (std::find(tipos.begin(), tipos.end(), tipo) == tipos.end()) co_return;

    if (tipo == "boton") {
        auto trabajo = [msg] { return boton(msg); };
        const std::string texto = co_await bucle::en_hilo(std::move(trabajo));
        co_await s.aviso(texto);
    } else if (tipo == "guardar_paginas" || tipo == "tema" || tipo == "ciudad" || tipo == "ajustes" ||
               tipo == "version") {
        // The game's installation comes from the loop's own five-minute cache.
        const bool hay_cs2 = tipo == "version" && cs2_instalado();
        auto trabajo = [msg, tipo, hay_cs2] {
            if (tipo == "guardar_paginas") return peticiones_config::guardar_paginas(msg);
            if (tipo == "tema") return peticiones_config::tema(msg);
            if (tipo == "ciudad") return peticiones_config::ciudad(msg);
            if (tipo == "ajustes") return peticiones_config::ajustes(msg);
            return peticiones_config::version(msg, hay_cs2);
        };
        const peticiones_config::Resultado r = co_await bucle::en_hilo(std::move(trabajo));
        co_await aplicar(s, r);
    } else if (tipo.rfind("perfil_", 0) == 0 || tipo == "asistente_hecho" || tipo == "abrir_guia") {
        // The pending profile is touched by this one request alone while it runs.
        auto* pendiente = &s.perfil_pendiente;
        auto trabajo = [msg, pendiente] {
            return peticiones_perfiles::atender(msg, *pendiente).value_or(peticiones_perfiles::Resultado{});
        };
        const peticiones_perfiles::Resultado r = co_await bucle::en_hilo(std::move(trabajo));
        co_await aplicar(s, r);
    } else if (tipo == "vista") {
        const Json& v = valores::miembro(msg, "valor");
        const std::string actual = v.is_null() ? std::string("botones") : valores::texto_de(v);
        s.vista["actual"] = actual;
        s.vista_empuje->poner(actual);
        // The new view's data at once; the push task keeps it fresh.
        if (actual == "procesos") {
            auto trabajo = [] { return empuje::fuentes().lista_procesos(); };
            Json m = Json::object();
            m["tipo"] = "procesos";
            m["lista"] = co_await bucle::en_hilo(std::move(trabajo));
            co_await s.ws->enviar(m);
        } else if (actual == "musica") {
            auto trabajo = [] { return empuje::fuentes().mezclador(); };
            Json m = Json::object();
            m["tipo"] = "mezclador";
            m["apps"] = co_await bucle::en_hilo(std::move(trabajo));
            co_await s.ws->enviar(m);
        } else if (actual == "mezclador") {
            auto trabajo = [] { return empuje::mesa_de_mezclas(empuje::fuentes()); };
            const Json mesa = co_await bucle::en_hilo(std::move(trabajo));
            co_await s.ws->enviar(mesa);
        }
    } else if (tipo == "recargar") {
        const Json mensaje = config_para_tablet(documento::cargar_config());
        co_await s.ws->enviar(mensaje);
    } else if (tipo == "pedir_pase") {
        Json m = Json::object();
        m["tipo"] = "pase";
        m["pase"] = conectar::nuevo_pase();
        co_await s.ws->enviar(m);
    } else if (tipo == "cancelar_apagado") {
        auto trabajo = [] { return sistema::cancelar_apagado(); };
        const std::string texto = co_await bucle::en_hilo(std::move(trabajo));
        co_await s.aviso(texto);
    } else if (tipo == "descargar_version") {
        auto trabajo = [] { version_nueva::descargar(); };
        co_await bucle::en_hilo(std::move(trabajo));
        const std::string texto = "Te la he abierto en el PC";
        co_await s.aviso(texto);
    } else if (tipo == "avisos_permiso") {
        Json r = Json::object();
        r["tipo"] = "avisos_info";
        r["permiso"] = avisos::permiso(true);
        r["apps"] = avisos::apps_conocidas();
        co_await s.ws->enviar(r);
    } else if (tipo == "aviso_windows") {
        sistema::aviso_windows(valores::cortar(campo_texto(msg, "titulo"), 60),
                               valores::cortar(campo_texto(msg, "texto"), 200));
    }
    // Types whose handlers are not built here yet are ignored like unknown ones.
}

void decir(const std::string& linea) { std::cout << linea << std::endl; }

// First pairing: `emparejada` written from a fresh read under the document lock.
void marcar_emparejada() {
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = documento::leer_config(documento::ARCHIVO_CONFIG());
    if (valores::verdad(doc, "emparejada")) return;
    doc["emparejada"] = true;
    documento::escribir_config(documento::ARCHIVO_CONFIG(), doc);
}

bool misma_clave(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The connection's push task on the loop. Its ticks run on worker threads
// and hand each message to the socket's one writer, waiting for it.
empuje::EnCurso arrancar_empuje(const std::shared_ptr<Sesion>& s) {
    std::weak_ptr<Sesion> debil = s;
    std::weak_ptr<Enchufe> enchufe = s->ws;
    auto poner = [enchufe](Json m, empuje::Confirmar hecho) {
        bucle::en_bucle([enchufe, m = std::move(m), hecho = std::move(hecho)]() mutable {
            auto e = enchufe.lock();
            if (!e || !e->abierto()) return hecho(std::make_exception_ptr(empuje::Desconectada()));
            asio::co_spawn(
                bucle::contexto(),
                [e, m = std::move(m), hecho = std::move(hecho)]() -> asio::awaitable<void> {
                    std::exception_ptr error;
                    try {
                        co_await e->enviar(m);
                    } catch (const Desconexion&) {
                        error = std::make_exception_ptr(empuje::Desconectada());
                    } catch (...) {
                        error = std::current_exception();
                    }
                    hecho(error);
                },
                asio::detached);
        });
    };
    auto tarea = std::make_shared<empuje::Tarea>(
        empuje::fuentes(), empuje::enviar_esperando(std::move(poner)), s->vista_empuje,
        [debil] {
            auto p = debil.lock();
            return p && conectadas().count(p) > 0;
        },
        [enchufe] {
            auto e = enchufe.lock();
            return e && e->abierto();
        });
    empuje::EnCurso curso = empuje::preparar(bucle::contexto().get_executor(), tarea);
    auto en_hilo = [](auto trabajo) { return bucle::en_hilo(std::move(trabajo)); };
    asio::co_spawn(bucle::contexto(), empuje::enviar_datos(curso, en_hilo), asio::detached);
    return curso;
}

asio::awaitable<void> conexion_tablet(const std::shared_ptr<Enchufe>& ws, const Json& config) {
    auto s = std::make_shared<Sesion>();
    s->ws = ws;
    s->config = config;
    Recibido r = co_await ws->recibir(std::chrono::seconds(10));
    if (r.que == Llegada::DESCONECTADA) co_return;
    Json saludo;
    bool bueno = r.que == Llegada::MENSAJE;
    if (bueno) {
        try {
            saludo = json::leer(r.texto);
        } catch (...) {
            bueno = false;
        }
    }
    if (!bueno || !saludo.is_object()) {
        co_await ws->cerrar();
        co_return;
    }
    s->saludo = saludo;
    s->ip = ws->ip;
    if (demasiados_fallos(s->ip)) {
        const std::string texto = "Demasiados intentos. Espera 5 minutos.";
        co_await s->aviso(texto);
        co_await ws->cerrar();
        co_return;
    }
    const std::string clave = valores::texto_de(valores::miembro(s->config, "clave"));
    const Json& pase = valores::miembro(saludo, "pase");
    const bool con_pase = valores::verdad(pase);
    if (con_pase && conectar::usar_pase(pase)) {
        Json m = Json::object();
        m["tipo"] = "clave";
        m["clave"] = clave;
        co_await ws->enviar(m);
    } else if (!misma_clave(valores::mayusculas(campo_texto(saludo, "clave")), clave)) {
        demasiados_fallos(s->ip, true);
        Json m = Json::object();
        m["tipo"] = "error";
        m["texto"] = con_pase ? "Ese código QR ya se usó o caducó. Abre uno nuevo en el PC." : "Clave incorrecta";
        co_await ws->enviar(m);
        co_await ws->cerrar();
        co_return;
    }
    if (!valores::verdad(s->config, "emparejada")) {
        marcar_emparejada();
        s->config["emparejada"] = true;
    }
    const Json primera = config_para_tablet(s->config);
    co_await ws->enviar(primera);
    conectadas().insert(s);
    fijar_numero_conectadas(conectadas().size());
    bool desconectada = false;
    std::exception_ptr fallo;
    try {
        if (auto estado = cs2::ultimo()) {
            Json m = Json::object();
            m["tipo"] = "cs2";
            m["datos"] = *estado;
            co_await ws->enviar(m);
        }
        decir("Tablet conectada");
        s->tarea = arrancar_empuje(s);
        for (;;) {
            Recibido llegado = co_await ws->recibir(std::nullopt);
            if (llegado.que == Llegada::DESCONECTADA) {
                desconectada = true;
                break;
            }
            if (llegado.que != Llegada::MENSAJE) throw std::runtime_error("La tablet mandó un mensaje que no es texto");
            Json msg = json::leer(llegado.texto);
            if (!msg.is_object()) throw std::runtime_error("La tablet mandó un mensaje que no es un objeto JSON");
            co_await despachar(*s, msg);
        }
    } catch (const Desconexion&) {
        desconectada = true;
    } catch (...) {
        fallo = std::current_exception();
    }
    if (desconectada) decir("Tablet desconectada");
    quitar_conectada(s);
    if (s->tarea) s->tarea->cancelar();
    if (fallo) std::rethrow_exception(fallo);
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
                const Respuesta rechazo = Respuesta::vacia(403);
                co_await escribir(flujo, rechazo, req.version(), false, false);
                break;
            }
            // The document is read before the socket is accepted: when it
            // cannot be read, the handshake fails.
            Json config;
            bool leida = true;
            try {
                config = documento::cargar_config();
            } catch (const std::exception& e) {
                registro::error(std::string("No pude leer la configuración para una tablet: ") + e.what());
                leida = false;
            }
            if (!leida) {
                const Respuesta fallida = Respuesta::vacia(500);
                co_await escribir(flujo, fallida, req.version(), false, false);
                break;
            }
            beast::get_lowest_layer(flujo).expires_never();
            auto enchufe = std::make_shared<EnchufeWs<Flujo>>(std::move(flujo));
            enchufe->ip = cliente;
            // Pings keep a quiet tablet's socket alive; one that stops answering is dropped.
            auto tiempos = websocket::stream_base::timeout::suggested(beast::role_type::server);
            tiempos.keep_alive_pings = true;
            enchufe->ws.set_option(tiempos);
            // A profile file travels whole as Base64 in one message: room for the largest one read.
            enchufe->ws.read_message_max(perfiles::MAX_ARCHIVO / 3 * 4 + 65536);
            co_await enchufe->ws.async_accept(req, asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) co_await conexion_tablet(enchufe, config);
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
                    r = co_await bucle::en_hilo(std::move(trabajo));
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
        auto trabajo = [&srv] { return srv.certificado_gemelo(); };
        auto pem = co_await bucle::en_hilo(std::move(trabajo));
        if (!pem || srv.should_exit || in.parando) co_return;
        auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3);
        tls->use_certificate_chain_file(pem->string());
        tls->use_private_key_file(pem->string(), asio::ssl::context::pem);
        auto a = escuchar(programa::PUERTO_SEGURO());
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

void avisar_a_todas(const Json& mensaje) {
    asio::post(bucle::contexto(), [mensaje] {
        auto copia = std::make_shared<Json>(mensaje);
        asio::co_spawn(
            bucle::contexto(), [copia]() -> asio::awaitable<void> { co_await avisar_a_todas_ahora(*copia); },
            asio::detached);
    });
}

Servidor::Servidor() : interno_(std::make_unique<Interno>()) {}
Servidor::~Servidor() = default;

void Servidor::run() {
    auto& ctx = bucle::contexto();
    ctx.restart();
    bucle::soy_el_bucle(true);
    auto principal = escuchar(programa::PUERTO());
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
