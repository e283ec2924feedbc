#pragma once
// Twitch on loopback for tests: its sign-in service and Helix API on one
// HTTP fake (scripted answers per method and path, every request kept), and
// an EventSub WebSocket fake (a welcome on every connection, notifications,
// reconnect requests and closes when the test asks).
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "apoyo/ws_falso.hpp"
#include "comun/json.hpp"
#include "comun/usuario_temporal.hpp"

namespace kestrin::pruebas {

// A form-encoded text or query as name → value.
std::map<std::string, std::string> leer_formulario(const std::string& texto);
// The path of a request without its query, and the query read.
std::string sin_consulta(const std::string& ruta);
std::map<std::string, std::string> consulta_de(const std::string& ruta);

// The text of the ErrorValidacion that `f` throws (a refusal); "otro" for
// any other failure, "nada" when it throws nothing.
template <class F>
std::string rechazo(F&& f) {
    try {
        f();
        return "nada";
    } catch (const ErrorValidacion& x) {
        return x.what();
    } catch (const std::exception&) {
        return "otro";
    }
}

// A JSON answer of the fake.
RespuestaFalsa json_falso(int estado, const Json& cuerpo);

class TwitchFalso {
public:
    // The account that sign-in links: id "1234", login "ana", name "Ana";
    // the device answer has the code "ABCD-1234", an interval of 1 s.
    TwitchFalso();

    // The answer to "METODO /ruta" (path without query): `una_vez` answers
    // once each, in order, before the handler that `fijar` put there (or the
    // default one).
    using Manejador = std::function<RespuestaFalsa(const PeticionFalsa&)>;
    void fijar(const std::string& clave, Manejador m);
    void una_vez(const std::string& clave, RespuestaFalsa r);
    // Access tokens Helix accepts: empty accepts any; others get 401.
    void tokens_validos(std::set<std::string> tokens);

    std::string url() const { return http_.url(); }
    std::vector<PeticionFalsa> peticiones() const { return http_.peticiones(); }
    // The requests to "METODO /ruta" (path without query), in order.
    std::vector<PeticionFalsa> de(const std::string& clave) const;
    // The requests to Helix (path under /helix), as "METODO /ruta?consulta".
    std::vector<std::string> helix() const;

private:
    RespuestaFalsa atender(const PeticionFalsa& p);
    mutable std::mutex cerrojo_;
    std::map<std::string, Manejador> fijos_;
    std::map<std::string, std::deque<RespuestaFalsa>> colas_;
    std::set<std::string> validos_;
    HttpFalso http_;
};

class EventSubFalso {
public:
    // `bienvenida`: each connection gets a session_welcome with the session
    // id "sesion-N" (N the connection's number, from 1).
    explicit EventSubFalso(bool bienvenida = true);
    ~EventSubFalso();
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(ws_->puerto()) + "/ws"; }
    // Connections upgraded so far.
    int conexiones() const;
    // Waits until `n` connections were upgraded; false at the time-out.
    bool esperar_conexiones(int n, std::chrono::milliseconds limite = std::chrono::seconds(3)) const;
    // Waits until connection `n` has ended (the client closed or left).
    bool esperar_fin(int n, std::chrono::milliseconds limite = std::chrono::seconds(3)) const;

    // On the newest connection:
    void enviar(const std::string& texto);
    void notificar(const std::string& tipo, const Json& evento);
    void pedir_reconexion(const std::string& url);
    void cerrar(int codigo);  // 0: a close frame without a code
    void cortar();

    // Each new connection is closed at once with this code instead (none: served).
    std::optional<int> cerrar_al_abrir;
    // Each new connection is asked at once, after its welcome, to reconnect there.
    std::optional<std::string> reconectar_al_abrir;

private:
    struct Sesion;
    void servir(ConexionFalsa& c, int numero);
    void hacer(std::function<void(ConexionFalsa&)> accion);
    bool bienvenida_;
    mutable std::mutex cerrojo_;
    mutable std::condition_variable cambio_;
    std::vector<std::shared_ptr<Sesion>> sesiones_;
    std::unique_ptr<WsFalso> ws_;
};

// A test instance of the program's code (not the binary) pointed at a fake
// Twitch: its own user and program folder, a client id, the addresses of
// the fakes. The account is not linked until `enlazar`.
class EntornoTwitch {
public:
    EntornoTwitch();
    ~EntornoTwitch();
    // The account the fake's sign-in links, with plain tokens.
    static Json cuenta_ana();
    // Stores `cuenta` (plain tokens, as found in a hand-edited document).
    void enlazar(const Json& cuenta = cuenta_ana());
    // config.json as a document.
    Json config() const;
    void escribir_config(const Json& doc);

    UsuarioTemporal usuario;
    CarpetaTemporal programa;
    TwitchFalso twitch;

private:
    VariableTemporal id_{"KESTRIN_TWITCH_CLIENT_ID", "cliente-de-prueba"};
    VariableTemporal url_id_{"KESTRIN_URL_TWITCH_ID", twitch.url()};
    VariableTemporal url_helix_{"KESTRIN_URL_TWITCH_HELIX", twitch.url() + "/helix"};
};

}  // namespace kestrin::pruebas
