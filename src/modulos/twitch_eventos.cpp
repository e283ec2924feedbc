// The EventSub alert listener and the alert texts. The listener keeps one
// session open on a thread of its own: the WebSocket client blocks, and so
// do the subscription requests it makes at each welcome.
#include <algorithm>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "comun/ws_cliente.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/twitch.hpp"

namespace kestrin::twitch {

namespace {

Json del_canal(const std::string& yo) { return Json{{"broadcaster_user_id", yo}}; }
Json de_seguidores(const std::string& yo) { return Json{{"broadcaster_user_id", yo}, {"moderator_user_id", yo}}; }
Json de_raids(const std::string& yo) { return Json{{"to_broadcaster_user_id", yo}}; }

// Waits `cuanto`, or less when a stop is asked for: true when it was.
bool esperar(const std::stop_token& parar, std::chrono::milliseconds cuanto) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock l(m);
    cv.wait_for(l, parar, cuanto, [] { return false; });
    return parar.stop_requested();
}

// A path that the message's type needs: its absence fails the connection.
const Json& camino(const Json& m, std::initializer_list<const char*> claves) {
    const Json* v = &m;
    for (const char* k : claves) {
        if (!v->is_object() || !v->contains(k)) throw std::runtime_error(std::string("Mensaje de EventSub sin ") + k);
        v = &(*v)[k];
    }
    return *v;
}

std::string texto(const Json& v) { return v.is_string() ? v.get<std::string>() : valores::texto_de(v); }

// A close that ends the session on purpose: 1000, 1001, or a close frame without a code.
bool cierre_normal(const ws_cliente::ErrorWs& e) {
    return e.tipo() == ws_cliente::Fallo::CERRADA && (e.codigo() == 0 || e.codigo() == 1000 || e.codigo() == 1001);
}

// A reconnect address is followed only to the configured EventSub: the
// same scheme and host (its port and path may differ).
bool misma_casa(const std::string& url, const std::string& defecto) {
    try {
        const auto a = ws_cliente::destino_de(url);
        const auto b = ws_cliente::destino_de(defecto);
        return a.seguro == b.seguro && valores::minusculas(a.host) == valores::minusculas(b.host);
    } catch (const std::exception&) {
        return false;
    }
}

void suscribir(Twitch& cliente, const std::string& sesion) {
    for (const auto& s : SUSCRIPCIONES()) {
        Json b = Json::object();
        b["type"] = s.tipo;
        b["version"] = s.version;
        b["condition"] = s.condicion(cliente.yo());
        b["transport"] = Json{{"method", "websocket"}, {"session_id", sesion}};
        try {
            cliente.api("eventsub/subscriptions", "POST", b);
        } catch (const ErrorValidacion&) {
            // Refused: the session keeps the others; the next session tries again.
        }
    }
}

}  // namespace

const std::vector<Suscripcion>& SUSCRIPCIONES() {
    static const std::vector<Suscripcion> t = {
        {"channel.follow", "2", de_seguidores},
        {"channel.subscribe", "1", del_canal},
        {"channel.subscription.gift", "1", del_canal},
        {"channel.subscription.message", "1", del_canal},
        {"channel.cheer", "1", del_canal},
        {"channel.raid", "1", de_raids},
    };
    return t;
}

std::string texto_evento(const std::string& tipo, const Json& e) {
    auto valor = [&](const char* k, const char* defecto) {
        return e.is_object() && e.contains(k) ? valores::texto_de(e[k]) : std::string(defecto);
    };
    std::string nombre = "Alguien";
    if (valores::verdad(e, "user_name")) nombre = texto(e["user_name"]);
    else if (valores::verdad(e, "from_broadcaster_user_name")) nombre = texto(e["from_broadcaster_user_name"]);
    const std::string dador = valores::verdad(e, "is_anonymous") ? "Anónimo" : nombre;
    if (tipo == "channel.follow") return "\U0001F49C " + nombre + " te sigue";
    if (tipo == "channel.subscribe")
        return "\u2B50 " + nombre + " se ha suscrito" + (valores::verdad(e, "is_gift") ? " (regalo)" : "");
    if (tipo == "channel.subscription.gift") return "\U0001F381 " + dador + " regala " + valor("total", "1") + " subs";
    if (tipo == "channel.subscription.message")
        return "\u2B50 " + nombre + " renueva (" + valor("cumulative_months", "?") + " meses)";
    if (tipo == "channel.cheer") return "\U0001F48E " + dador + ": " + valor("bits", "0") + " bits";
    if (tipo == "channel.raid") return "\U0001F680 Raid de " + nombre + " con " + valor("viewers", "0") + " personas";
    return tipo;
}

Esperas esperas() {
    Esperas e;
    e.sin_cuenta = programa::espera("KESTRIN_PRUEBA_TWITCH_SIN_CUENTA_MS", e.sin_cuenta);
    e.tras_fallo = programa::espera("KESTRIN_PRUEBA_TWITCH_TRAS_FALLO_MS", e.tras_fallo);
    e.reconexion = programa::espera("KESTRIN_PRUEBA_TWITCH_RECONEXION_MS", e.reconexion);
    e.ping = programa::espera("KESTRIN_PRUEBA_TWITCH_PING_MS", e.ping);
    e.tramo = std::chrono::seconds(5);
    return e;
}

void escuchar_eventos(const Leer& obtener_cuenta, const Guardar& guardar,
                      const std::function<void(const Json&)>& al_evento, std::stop_token parar, const Esperas& espera) {
    const std::string defecto = EVENTSUB();
    std::string url = defecto;
    auto pausa = espera.reconexion;
    while (!parar.stop_requested()) {
        // A failure to read the account is no failure of a connection: it ends the listener.
        const Json cuenta = obtener_cuenta();
        if (!hay_app() || !valores::verdad(cuenta, "access")) {
            if (esperar(parar, espera.sin_cuenta)) return;
            url = defecto;
            continue;
        }
        enum class Fin { RECONECTAR, NORMAL, FALLO } fin = Fin::FALLO;
        bool notificada = false;
        try {
            ws_cliente::Cliente ws;
            ws_cliente::Opciones op;
            op.maximo = 1024 * 1024;
            op.ping = espera.ping;
            op.agente = programa::NOMBRE_APP;
            ws.abrir(url, op);
            const bool al_defecto = url == defecto;
            bool suscrita = false;
            for (;;) {
                if (parar.stop_requested()) {
                    ws.cerrar();
                    return;
                }
                auto llegado = ws.recibir(espera.tramo);
                if (!llegado) continue;
                const Json m = json::leer(*llegado);
                const Json& tipo = valores::miembro(valores::miembro(m, "metadata"), "message_type");
                if (tipo == "session_welcome") {
                    // A reconnect address keeps the subscriptions of the session
                    // it replaces; a session subscribes at its first welcome only.
                    if (!al_defecto || suscrita) continue;
                    suscrita = true;
                    const std::string sesion = texto(camino(m, {"payload", "session", "id"}));
                    Twitch cliente(cuenta, guardar, obtener_cuenta);
                    suscribir(cliente, sesion);
                } else if (tipo == "session_reconnect") {
                    const std::string nueva = texto(camino(m, {"payload", "session", "reconnect_url"}));
                    // Anywhere else is never contacted: the session goes on here.
                    if (!misma_casa(nueva, defecto)) continue;
                    url = nueva;
                    ws.cerrar();
                    fin = Fin::RECONECTAR;
                    break;
                } else if (tipo == "notification") {
                    const std::string clase = texto(camino(m, {"payload", "subscription", "type"}));
                    const Json& evento = camino(m, {"payload", "event"});
                    if (!evento.is_object()) throw std::runtime_error("Notificación de EventSub sin evento");
                    notificada = true;
                    al_evento(mensajes::twitch_evento(clase, texto_evento(clase, evento)));
                }
            }
        } catch (const ws_cliente::ErrorWs& e) {
            if (cierre_normal(e)) fin = Fin::NORMAL;
        } catch (...) {
            // Any other failure of this connection: the wait below, then a new one.
        }
        if (fin == Fin::FALLO) {
            url = defecto;
            if (esperar(parar, espera.tras_fallo)) return;
            continue;
        }
        if (fin == Fin::NORMAL) url = defecto;
        // A connection that brought alerts was worth it: the next wait is
        // the shortest again.
        if (notificada) pausa = espera.reconexion;
        if (esperar(parar, pausa)) return;
        pausa = std::min(pausa * 2, std::max(espera.tras_fallo, espera.reconexion));
    }
}

}  // namespace kestrin::twitch
