#pragma once
// Twitch: the settings section `twitch` and the linked account, the
// exchange with Twitch's sign-in service and its Helix API, the device-code
// sign-in, the Helix client with the channel actions, and the EventSub alert
// listener. Everything that talks to Twitch blocks: callers run it on a
// worker thread (the listener on a thread of its own).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "comun/http_cliente.hpp"
#include "comun/json.hpp"

namespace kestrin::twitch {

// The 14 feature switches with their defaults (all on), in order.
const Json& OPCIONES();
// The two further keys and their defaults: `sonido_alerta` "", `donde_chat` "tablet".
const Json& EXTRA();
inline constexpr std::size_t MAX_SONIDO = 80;

// Whether the Twitch application's client id is set.
bool hay_app();

// The settings view: `cuenta` (tokens in plain form, one that cannot be
// opened as the empty text; an empty object when no account), `opciones` (the
// 14 switches in order), `sonido_alerta` and `donde_chat`. Changes nothing.
Json datos(const Json& config);

// The tablet view: `app`, `conectada`, `login`, `nombre`, `opciones`,
// `sonido_alerta`, `donde_chat`. Never a token or the account's id.
Json para_tablet(const Json& config);

// A new section for the caller to store from a "twitch_opciones" message
// (`opciones`, `sonido_alerta`, `donde_chat`, each optional): the stored
// section with its other keys kept, a token stored in plain text protected.
// Never refuses a change.
Json validar_opciones(const Json& cambios, const Json& config);

// The section of `config` with `cuenta` stored as the linked account (its
// `access` and `refresh` protected), or without any account when `cuenta`
// is none, empty or no object. The rest of the section is kept.
Json con_cuenta(const Json& config, const Json& cuenta);

// Protects in place a plain token of the linked account stored in the
// section `twitch` of `config`; true when there was one.
bool proteger_secretos(Json& config);

// Stores (or, with an empty value, removes) the linked account in
// config.json: reads the document afresh and saves it whole, under the
// document lock. A failure to read or write reaches the caller.
void guardar_cuenta(const Json& cuenta);

// Stores a renewed account, but only while an account with the same `id`
// is still stored: a renewal that ends after a sign-out (or after another
// account was linked) brings nothing back. Under the document lock.
void guardar_renovada(const Json& cuenta);

// The stored account (`cuenta` of `datos` of the document as it stands),
// an empty object when none.
Json cuenta_guardada();

// ---- The exchange with Twitch -------------------------------------------
// Refusals are ErrorValidacion with a Spanish text (or Twitch's own
// `message`); a failure to reach Twitch is http_cliente::ErrorHttp.

// The base of the sign-in endpoints ("/device", "/token"), of the Helix API
// and the EventSub address, from the table of outside services.
std::string ID();
std::string API();
std::string EVENTSUB();
// The scopes asked for at sign-in.
extern const char* const PERMISOS;
// The activation page when the device answer names none.
extern const char* const ACTIVAR;
inline constexpr const char* SIN_RED = "No llego a Twitch (¿hay internet?)";

struct Intercambio {
    long estado = 0;
    Json cuerpo;  // the parsed answer; {} for an empty one or a failed one that is not JSON
};

// Starts a sign-in: the CodigoTwitch {codigo, url, device_code, cada,
// caduca}. `device_code` must stay on the PC.
Json empezar_conexion();

// One poll of a sign-in: the CuentaTwitch once the user confirmed, none
// while it is pending (`despacio` is set when Twitch asked to poll more
// slowly). Throws ErrorValidacion when Twitch refuses, also when the user
// lookup after the token fails: no account without its id is ever made.
std::optional<Json> comprobar_conexion(const std::string& device_code, bool* despacio = nullptr);

// The wait of one sign-in: polls every `cada` seconds (5 s more for this
// and every later poll after each "slow down") until the code expires. Once
// linked the account is stored. Gives the message for every tablet:
// {tipo: "twitch_codigo", listo: name} or {..., fallo: reason}; none when it
// stopped on another failure (that failure is thrown).
using Dormir = std::function<void(double segundos)>;
Json esperar_codigo(const Json& codigo, const Dormir& dormir);

// ---- The Helix client ----------------------------------------------------

using Guardar = std::function<void(const Json& cuenta)>;
using Leer = std::function<Json()>;

class Twitch {
public:
    // `guardar` keeps the account after a renewal; `leer`, when given, reads
    // the stored account, so that a renewal first takes a token another
    // client renewed meanwhile (a refresh token works once). Throws
    // ErrorValidacion "Conecta tu cuenta de Twitch primero" without `access`.
    Twitch(Json cuenta, Guardar guardar, Leer leer = {});

    const Json& cuenta() const { return cuenta_; }
    // The account's user id.
    std::string yo() const;

    // One Helix request: the answer's body ({} when empty). One renewal and
    // one repetition after a 401; a refusal throws ErrorValidacion.
    Json api(const std::string& ruta, const std::string& metodo = "GET",
             const std::optional<Json>& cuerpo = std::nullopt, const http_cliente::Pares& consulta = {});

    // EstadoCanal {en_vivo, espectadores, desde, titulo, categoria, seguidores}.
    Json estado();

    // The channel actions: each gives the notice's text ("" for none).
    // `segundos` may be a number or the text of a whole number.
    std::string clip();
    std::string marcador(const std::string& texto = "");
    std::string anuncio(const Json& segundos = 30);
    // Null leaves that field as it is.
    std::string cambiar_canal(const Json& titulo, const Json& categoria_id);
    // [{id, nombre}] of the categories found.
    Json buscar_categoria(const std::string& texto);
    std::string encuesta(const std::string& titulo, const Json& opciones, const Json& segundos);
    std::string terminar_encuesta();
    std::string prediccion(const std::string& titulo, const Json& opciones, const Json& segundos);
    // PrediccionTwitch {id, titulo, estado, opciones}, or null when none is open.
    Json prediccion_actual();
    std::string cerrar_prediccion(const std::string& pid, const std::string& como, const std::string& ganadora = "");
    std::string raid(const std::string& canal);
    // None switches it over.
    std::string escudo(std::optional<bool> encender = std::nullopt);
    // ModosChat {solo_emotes, solo_subs, seguidores, lento}.
    Json modos_chat();
    std::string modo_chat(const std::string& cual, std::optional<bool> encender = std::nullopt);
    // 0 seconds: a ban; otherwise a time-out.
    std::string moderar(const std::string& usuario_id, std::int64_t segundos = 0, const std::string& motivo = "");
    // Always "": the message shows in the chat.
    std::string escribir(const std::string& texto);
    // A page button's action; ErrorValidacion "Botón de Twitch desconocido"
    // for any value outside the eight.
    std::string boton(const std::string& valor);

private:
    bool renovar(const std::string& usado);
    Json cuenta_;
    Guardar guardar_;
    Leer leer_;
};

// The client of the stored account, which saves renewals with guardar_renovada.
Twitch cliente();

// Runs one Twitch button action for the stored account; the Spanish text.
std::string boton(const std::string& valor);

// Whole seconds from a number or the text of a whole number (a fraction is
// cut); ErrorValidacion otherwise.
std::int64_t segundos_de(const Json& v);

// ---- The alert listener --------------------------------------------------

struct Suscripcion {
    const char* tipo;
    const char* version;
    Json (*condicion)(const std::string& yo);
};
// The six EventSub subscriptions, in order.
const std::vector<Suscripcion>& SUSCRIPCIONES();

// The alert text of a notification of type `tipo` with event `e`.
std::string texto_evento(const std::string& tipo, const Json& e);

struct Esperas {
    std::chrono::milliseconds sin_cuenta = std::chrono::seconds(10);  // no client id or no account
    std::chrono::milliseconds tras_fallo = std::chrono::seconds(15);  // a connection failed
    // Before each new connection after a reconnect request or a normal
    // close; doubled after each one that brought no notification, up to
    // `tras_fallo`: a server that keeps asking must not make the listener spin.
    std::chrono::milliseconds reconexion = std::chrono::seconds(1);
    std::chrono::milliseconds ping = std::chrono::seconds(20);
    // How often a wait for a message looks at the stop request.
    std::chrono::milliseconds tramo = std::chrono::seconds(1);
};
// The program's own (shortened through KESTRIN_PRUEBA_TWITCH_*_MS in a test instance).
Esperas esperas();

// The listener: one EventSub session for the stored account, subscribed to
// SUSCRIPCIONES, each notification handed to `al_evento` as {tipo:
// "twitch_evento", clase, texto}; reconnects after failures. Blocks the
// calling thread until `parar` is requested or `obtener_cuenta` (or the
// client-id check) fails, which is thrown.
void escuchar_eventos(const Leer& obtener_cuenta, const Guardar& guardar,
                      const std::function<void(const Json&)>& al_evento, std::stop_token parar, const Esperas& espera);

namespace detalle {

// The exchange: `cuerpo` form-encoded (`formulario`) or as JSON; `token`
// sends "Authorization: Bearer". An error status is a result; no answer is
// ErrorHttp; a success answer that is not UTF-8 JSON is ErrorValidacion.
Intercambio pedir(const std::string& url, const std::string& metodo = "GET",
                  const std::optional<Json>& cuerpo = std::nullopt, const std::string& token = "",
                  bool formulario = false);

// Renews the account's access token in place; false when Twitch refuses.
bool renovar(Json& cuenta);

}  // namespace detalle

}  // namespace kestrin::twitch
