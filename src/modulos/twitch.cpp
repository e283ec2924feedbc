/*
 * Connects a Twitch account and carries out the panel's actions on its channel through the Helix
 * API. An account comes in through the device code exchange, is stored with its tokens protected
 * in the "twitch" section of the configuration, and is opened again when read. Client calls go
 * through one request method that renews an expired access token and repeats the request once.
 * Renewals share a program-wide mutex and write the new tokens back, because clients are built
 * anew from the stored account. Refusals meant for the user are thrown as ErrorValidacion, while
 * successful actions mostly return a short text to show.
 */
#include "modulos/twitch.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/programa.hpp"
#include "comun/reloj.hpp"
#include "comun/secretos.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"
#include "modulos/claves_app.hpp"
#include "modulos/mensajes.hpp"

namespace kestrin::twitch {

namespace {

// The account fields that are protected when stored and opened when read. The other fields stay
// plain.
constexpr const char* TOKENS[] = {"access", "refresh"};

// The stored section, an empty one when it is not set (or is no object).
Json seccion(const Json& config) {
    const Json& s = valores::miembro(config, "twitch");
    return s.is_object() ? s : Json::object();
}

// The account's tokens protected in place; true when one was plain.
bool proteger_tokens(Json& cuenta) {
    if (!cuenta.is_object()) return false;
    bool cambiado = false;
    // proteger_en stands before the ||, so it runs for both tokens. The other way round, a change
    // to the first would skip the second and leave it plain.
    for (const char* k : TOKENS)
        if (auto it = cuenta.find(k); it != cuenta.end()) cambiado = secretos::proteger_en(*it) || cambiado;
    return cambiado;
}

}  // namespace

// Serves both as the defaults and as the list of accepted names: datos and validar_opciones drop
// an option that is not in here.
const Json& OPCIONES() {
    static const Json t = {{"estado", true},  {"chat_escribir", true}, {"clip", true},       {"marcador", true},
                           {"anuncio", true}, {"titulo", true},        {"encuestas", true},  {"predicciones", true},
                           {"raid", true},    {"escudo", true},        {"modos_chat", true}, {"moderar", true},
                           {"alertas", true}, {"alertas_vibrar", true}};
    return t;
}

// The text settings with their defaults, kept apart from OPCIONES because those values are forced
// to true or false.
const Json& EXTRA() {
    static const Json t = {{"sonido_alerta", ""}, {"donde_chat", "tablet"}};
    return t;
}

bool hay_app() { return !claves_app::TWITCH_CLIENT_ID().empty(); }

// The section in its working form: tokens opened, gaps filled with defaults. The result holds
// plain tokens, so it must not be saved or sent as it is.
Json datos(const Json& config) {
    const Json s = seccion(config);
    Json r = Json::object();

    Json cuenta = valores::miembro(s, "cuenta");
    if (!cuenta.is_object()) cuenta = Json::object();
    for (const char* k : TOKENS)
        if (auto it = cuenta.find(k); it != cuenta.end()) {
            auto plano = secretos::abrir_valor(*it);
            *it = plano ? *plano : Json("");  // another user's token: no usable account
        }
    r["cuenta"] = std::move(cuenta);

    // Defaults first, stored values on top. An option added to OPCIONES later thus shows up as on
    // in a configuration saved before it existed.
    Json opciones = OPCIONES();
    const Json& guardadas = valores::miembro(s, "opciones");
    if (guardadas.is_object())
        for (auto it = guardadas.begin(); it != guardadas.end(); ++it)
            if (opciones.contains(it.key())) opciones[it.key()] = valores::verdad(it.value());
    r["opciones"] = std::move(opciones);

    for (auto it = EXTRA().begin(); it != EXTRA().end(); ++it)
        r[it.key()] = s.contains(it.key()) ? s[it.key()] : it.value();
    return r;
}

// What the tablet may see. Of the tokens only the fact that there is an access token goes out, as
// "conectada"; one that could not be opened was emptied by datos and counts as not connected.
Json para_tablet(const Json& config) {
    Json d = datos(config);
    const Json& cuenta = d["cuenta"];
    auto texto = [&](const char* k) {
        const Json& v = valores::miembro(cuenta, k);
        return v.is_null() ? Json("") : v;
    };
    Json r = Json::object();
    r["app"] = hay_app();
    r["conectada"] = valores::verdad(cuenta, "access");
    r["login"] = texto("login");
    r["nombre"] = texto("nombre");
    r["opciones"] = d["opciones"];
    r["sonido_alerta"] = d["sonido_alerta"];
    r["donde_chat"] = d["donde_chat"];
    return r;
}

// Returns the section to store, without saving it. It starts from the stored one, so the account
// and whatever is not mentioned in cambios survive, and unusable values are skipped rather than
// refused.
Json validar_opciones(const Json& cambios, const Json& config) {
    Json s = seccion(config);
    if (auto it = s.find("cuenta"); it != s.end()) proteger_tokens(*it);
    if (!cambios.is_object()) return s;

    const Json& dadas = valores::miembro(cambios, "opciones");
    if (dadas.is_object()) {
        // Starting from the merged options makes a partial change possible: {"clip": false} turns
        // off clip and leaves the others as they were.
        Json opciones = datos(config)["opciones"];
        for (auto it = dadas.begin(); it != dadas.end(); ++it)
            if (opciones.contains(it.key())) opciones[it.key()] = valores::verdad(it.value());
        s["opciones"] = std::move(opciones);
    }
    // Tested by presence, not by content, so that an empty value can clear the sound.
    if (cambios.contains("sonido_alerta")) {
        const Json& v = cambios["sonido_alerta"];
        s["sonido_alerta"] = valores::cortar(valores::vacio(v) ? "" : valores::texto_de(v), MAX_SONIDO);
    }
    const Json& donde = valores::miembro(cambios, "donde_chat");
    // Any other value, or none, keeps the stored choice.
    if (donde == "tablet" || donde == "pc") s["donde_chat"] = donde;
    return s;
}

// The section with cuenta in place of the stored account. An empty object, or something that is no
// object, removes the account and keeps the options.
Json con_cuenta(const Json& config, const Json& cuenta) {
    Json s = seccion(config);
    if (cuenta.is_object() && !cuenta.empty()) {
        // Protected on a copy: the caller goes on using its own account with plain tokens.
        Json guardada = cuenta;
        proteger_tokens(guardada);
        s["cuenta"] = std::move(guardada);
    } else {
        s.erase("cuenta");
    }
    return s;
}

// Protects the stored tokens inside config itself. True tells the caller that config was changed
// and is worth saving.
bool proteger_secretos(Json& config) {
    if (!config.is_object()) return false;
    auto s = config.find("twitch");
    if (s == config.end() || !s->is_object()) return false;
    auto cuenta = s->find("cuenta");
    return cuenta != s->end() && proteger_tokens(*cuenta);
}

void guardar_cuenta(const Json& cuenta) {
    // Held from load to save, so that a change made by someone else under the same lock can't be
    // lost between the two. Passing an empty account here disconnects.
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = documento::cargar_config();
    doc["twitch"] = con_cuenta(doc, cuenta);
    documento::guardar_config(doc);
}

// Stores renewed tokens only if the same account is still the stored one. The user may have
// disconnected or changed accounts during the renewal, and saving blindly would bring the old
// account back.
void guardar_renovada(const Json& cuenta) {
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = documento::cargar_config();
    const Json guardada = datos(doc)["cuenta"];
    if (guardada.empty() || !guardada.contains("id") || !cuenta.is_object() || !cuenta.contains("id") ||
        guardada["id"] != cuenta["id"])
        return;
    doc["twitch"] = con_cuenta(doc, cuenta);
    documento::guardar_config(doc);
}

// Reads the current snapshot and returns plain tokens, or an empty object when no account is
// stored.
Json cuenta_guardada() { return datos(documento::instantanea()->doc())["cuenta"]; }

// ---- The exchange --------------------------------------------------------

const char* const PERMISOS =
    "clips:edit channel:manage:broadcast channel:edit:commercial channel:manage:polls channel:manage:predictions "
    "channel:manage:raids moderator:manage:shield_mode moderator:manage:chat_settings moderator:manage:banned_users "
    "moderator:read:followers channel:read:subscriptions bits:read user:write:chat user:read:chat";
const char* const ACTIVAR = "https://www.twitch.tv/activate";

std::string ID() { return servicios::url(servicios::Servicio::TWITCH_ID) + "/oauth2"; }
std::string API() { return servicios::url(servicios::Servicio::TWITCH_HELIX); }
std::string EVENTSUB() { return servicios::url(servicios::Servicio::TWITCH_EVENTSUB); }

namespace {

// The text of a value as Twitch's answers and the tablet's fields are read:
// null as "", a text as it is, anything else in its text form.
std::string texto(const Json& v) {
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

std::string texto(const Json& objeto, const char* clave) { return texto(valores::miembro(objeto, clave)); }

// The first entry of the answer's `data`, or an empty object.
Json primero(const Json& respuesta) {
    const Json& d = valores::miembro(respuesta, "data");
    if (d.is_array() && !d.empty()) return d[0];
    return Json::object();
}

// Twitch's reason, or the status in decimal.
std::string motivo(const Intercambio& r) {
    const Json& m = valores::miembro(r.cuerpo, "message");
    return valores::verdad(m) ? texto(m) : std::to_string(r.estado);
}

// Form fields carry text only, so numbers are converted and a null becomes an empty field.
http_cliente::Pares pares_de(const Json& mapa) {
    http_cliente::Pares p;
    for (auto it = mapa.begin(); it != mapa.end(); ++it) p.emplace_back(it.key(), texto(it.value()));
    return p;
}

// Token answers; their `access_token` must be there.
Json cuenta_de(const Json& token, const Json& usuario) {
    // Joins the token answer and the user entry into the account format the rest of the file
    // reads. A missing refresh token becomes empty text, but a missing access token throws.
    Json c = Json::object();
    if (!token.contains("access_token")) throw std::runtime_error("Twitch no ha dado el token");
    c["access"] = texto(token["access_token"]);
    c["refresh"] = texto(token, "refresh_token");
    c["id"] = texto(usuario, "id");
    c["login"] = texto(usuario, "login");
    c["nombre"] = texto(usuario, "display_name");
    return c;
}

}  // namespace

namespace detalle {

// One HTTP exchange with the application's headers. A refusal is not thrown but returned as its
// status, so that callers can react to 400 or 401. An empty token sends no Authorization header,
// as the token endpoints need.
Intercambio pedir(const std::string& url, const std::string& metodo, const std::optional<Json>& cuerpo,
                  const std::string& token, bool formulario) {
    http_cliente::Peticion p;
    p.metodo = metodo;
    p.url = url;
    p.agente = programa::NOMBRE_APP;
    p.cabeceras.emplace_back("Client-Id", claves_app::TWITCH_CLIENT_ID());
    if (!token.empty()) p.cabeceras.emplace_back("Authorization", "Bearer " + token);
    if (cuerpo) {
        if (formulario) {
            p.cuerpo = http_cliente::formulario(pares_de(*cuerpo));
            p.cabeceras.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        } else {
            // Non-ASCII characters are escaped and invalid UTF-8 is replaced, since dump would
            // otherwise throw on a badly encoded text from the user.
            p.cuerpo = cuerpo->dump(-1, ' ', true, Json::error_handler_t::replace);
            p.cabeceras.emplace_back("Content-Type", "application/json");
        }
    }
    p.espera = std::chrono::seconds(10);
    // Twitch's answers are small: a huge one is no answer of Twitch's.
    p.maximo = 8u * 1024u * 1024u;
    http_cliente::Respuesta r = http_cliente::pedir(p);
    Intercambio i;
    i.estado = r.estado;
    // Several Helix calls succeed with an empty body. Reading it as {} lets callers look up fields
    // without a special case.
    const std::string_view texto_cuerpo = r.cuerpo.empty() ? std::string_view("{}") : std::string_view(r.cuerpo);
    try {
        i.cuerpo = json::leer(texto_cuerpo);
    } catch (const std::exception& e) {
        // Text that is not JSON matters only on success. With an error status the status says
        // enough, so the body is replaced by an empty object.
        if (r.estado >= 200 && r.estado < 300)
            throw ErrorValidacion(std::string("Twitch ha contestado algo que no es JSON: ") + e.what());
        i.cuerpo = Json::object();
    }
    return i;
}

// Trades the refresh token for a new access token and updates cuenta in memory only; saving is
// left to the caller. On a refusal cuenta stays unchanged.
bool renovar(Json& cuenta) {
    Json f = Json::object();
    f["client_id"] = claves_app::TWITCH_CLIENT_ID();
    f["grant_type"] = "refresh_token";
    f["refresh_token"] = texto(cuenta, "refresh");
    Intercambio r = pedir(ID() + "/token", "POST", f, "", true);
    if (r.estado != 200) return false;
    cuenta["access"] = texto(r.cuerpo, "access_token");
    // An answer without a new refresh token leaves the old one in place.
    if (r.cuerpo.contains("refresh_token")) cuenta["refresh"] = texto(r.cuerpo["refresh_token"]);
    return true;
}

}  // namespace detalle

// First half of the device code flow: gets the code the user types in on Twitch, plus what
// esperar_codigo needs to poll. Nothing is stored yet.
Json empezar_conexion() {
    if (!hay_app()) throw ErrorValidacion("Falta el Client ID de Kestrin en Twitch (lo pone el desarrollador)");
    Json f = Json::object();
    f["client_id"] = claves_app::TWITCH_CLIENT_ID();
    f["scopes"] = PERMISOS;
    Intercambio r = detalle::pedir(ID() + "/device", "POST", f, "", true);
    if (r.estado != 200) throw ErrorValidacion("Twitch no ha dado un código: " + motivo(r));
    const Json& d = r.cuerpo;
    if (!d.is_object() || !d.contains("user_code") || !d.contains("device_code"))
        throw std::runtime_error("Twitch no ha dado el código");
    // A missing field takes the default, but one that is present and not a number throws instead
    // of being guessed.
    auto entero = [&](const char* k, std::int64_t por_defecto) {
        if (!d.contains(k)) return por_defecto;
        if (auto n = valores::entero_de(d[k])) return *n;
        throw std::runtime_error("Twitch ha dado un plazo que no es un número");
    };
    Json c = Json::object();
    c["codigo"] = texto(d["user_code"]);
    c["url"] = d.contains("verification_uri") ? texto(d["verification_uri"]) : std::string(ACTIVAR);
    c["device_code"] = texto(d["device_code"]);
    // Polling faster than once a second gains nothing and may be refused.
    c["cada"] = std::max<std::int64_t>(1, entero("interval", 5));
    // Stored as a point in time, not a duration, so the wait is measured from when the code was
    // issued. Without "expires_in" it is 1800 seconds from now.
    c["caduca"] = reloj::ahora() + static_cast<double>(entero("expires_in", 1800));
    return c;
}

// One poll with three outcomes: an account when the user has approved, nullopt when polling should
// go on, an exception when it should stop. It doesn't store the account.
std::optional<Json> comprobar_conexion(const std::string& device_code, bool* despacio) {
    Json f = Json::object();
    f["client_id"] = claves_app::TWITCH_CLIENT_ID();
    f["scopes"] = PERMISOS;
    f["device_code"] = device_code;
    f["grant_type"] = "urn:ietf:params:oauth:grant-type:device_code";
    Intercambio r = detalle::pedir(ID() + "/token", "POST", f, "", true);
    // Twitch reports a wait as status 400 too, so the message has to be read before 400 may count
    // as a failure.
    if (r.estado == 400) {
        const Json& m = valores::miembro(r.cuerpo, "message");
        if (m == "authorization_pending") return std::nullopt;
        if (m == "slow_down") {
            // nullopt alone can't tell "still waiting" from "too fast"; this flag does, and a
            // caller that doesn't care may pass null.
            if (despacio != nullptr) *despacio = true;
            return std::nullopt;
        }
    }
    if (r.estado != 200) throw ErrorValidacion("No se pudo conectar: " + motivo(r));
    const std::string token = texto(r.cuerpo, "access_token");
    if (!r.cuerpo.contains("access_token")) throw std::runtime_error("Twitch no ha dado el token");
    // Without the user's id no Helix request could name the channel: an
    // account is stored only once the lookup gave it.
    Intercambio u = detalle::pedir(API() + "/users", "GET", std::nullopt, token);
    const Json usuario = primero(u.cuerpo);
    if (u.estado != 200 || !valores::verdad(usuario, "id")) throw ErrorValidacion("No se pudo conectar: " + motivo(u));
    return cuenta_de(r.cuerpo, usuario);
}

// Blocks until the code is approved, refused or expired, and returns the message for the panel.
// Only ErrorValidacion becomes a message; other exceptions reach the caller.
Json esperar_codigo(const Json& codigo, const Dormir& dormir) {
    // A codigo without a deadline gives 0, so the loop is not entered and the code is reported as
    // expired.
    const double caduca = valores::real_de(valores::miembro(codigo, "caduca")).value_or(0);
    double cada = static_cast<double>(
        std::max<std::int64_t>(1, valores::entero_de(valores::miembro(codigo, "cada")).value_or(5)));
    const std::string device_code = texto(codigo, "device_code");
    while (reloj::ahora() < caduca) {
        // Sleeps before the first poll as well, since the user needs time to type the code. dormir
        // is passed in, so the waiting can be replaced.
        dormir(cada);
        bool despacio = false;
        std::optional<Json> cuenta;
        try {
            cuenta = comprobar_conexion(device_code, &despacio);
        } catch (const ErrorValidacion& e) {
            return mensajes::twitch_codigo_fallo(e.what());
        }
        // Twitch asks for 5 s more between polls, for good.
        if (despacio) cada += 5;
        if (!cuenta) continue;
        guardar_cuenta(*cuenta);
        return mensajes::twitch_codigo_listo(texto(*cuenta, "nombre"));
    }
    return mensajes::twitch_codigo_fallo("El código ha caducado: pide otro");
}

// ---- The Helix client ----------------------------------------------------

namespace {

// One renewal at a time in the whole program: a refresh token works once.
std::mutex& cerrojo_renovacion() {
    // A static local is created on first use, and C++ makes that creation thread-safe.
    static std::mutex m;
    return m;
}

std::string cortar(const std::string& t, std::size_t n) { return valores::cortar(t, n); }

// Links the name used by the panel's buttons, the Helix field and the words shown to the user.
struct Modo {
    const char* nombre;
    const char* campo;
    const char* texto;
};
constexpr Modo MODOS[] = {{"solo_emotes", "emote_mode", "Solo emotes"},
                          {"solo_subs", "subscriber_mode", "Solo subs"},
                          {"seguidores", "follower_mode", "Solo seguidores"},
                          {"lento", "slow_mode", "Modo lento"}};

// Returns null for an unknown name, which Twitch::boton also uses to test whether a button is a
// chat mode.
const Modo* modo(const std::string& cual) {
    for (const auto& m : MODOS)
        if (cual == m.nombre) return &m;
    return nullptr;
}

// What differs between a poll and a prediction, so that votacion can serve both: the path, the
// number of options, the title length, the field names, the range of seconds and the texts.
struct Votacion {
    const char* ruta;
    std::size_t maximo;
    std::size_t titulo;
    const char* clave_opciones;
    const char* clave_duracion;
    std::int64_t desde, hasta;
    const char* rechazo;
    const char* hecho;
};
// At most 5 choices, a title cut at 60 and a duration between 15 and 1800 seconds.
constexpr Votacion ENCUESTA = {"polls",
                               5,
                               60,
                               "choices",
                               "duration",
                               15,
                               1800,
                               "Una encuesta necesita al menos 2 opciones",
                               "📊 Encuesta en marcha"};
// At most 10 outcomes, a title cut at 45 and a window between 30 and 1800 seconds.
constexpr Votacion PREDICCION = {"predictions",           10, 45,   "outcomes",
                                 "prediction_window",     30, 1800, "Una predicción necesita al menos 2 opciones",
                                 "🔮 Predicción en marcha"};

}  // namespace

// Shared by ads, polls and predictions, so that a wrong entry gives the user one clear message
// before a request is sent.
std::int64_t segundos_de(const Json& v) {
    if (auto n = valores::entero_de(v)) return *n;
    throw ErrorValidacion("Los segundos tienen que ser un número entero");
}

// Refuses an account without an access token, so methods can rely on one being there at the start.
// guardar and leer may be empty; renovar then works on its own copy alone.
Twitch::Twitch(Json cuenta, Guardar guardar, Leer leer)
    : cuenta_(std::move(cuenta)), guardar_(std::move(guardar)), leer_(std::move(leer)) {
    if (!cuenta_.is_object() || !valores::verdad(cuenta_, "access"))
        throw ErrorValidacion("Conecta tu cuenta de Twitch primero");
}

std::string Twitch::yo() const {
    // Checked first because reading a missing key from a const Json with [] is undefined
    // behaviour.
    if (!cuenta_.contains("id")) throw std::out_of_range("La cuenta de Twitch no tiene id");
    return texto(cuenta_["id"]);
}

// Gets a usable access token after a 401, where usado is the token that was refused. Example: two
// clients hold A, the first renews it to B and saves; the second then waits here, reads B, sees it
// is not A and takes it without a request.
bool Twitch::renovar(const std::string& usado) {
    // Held through the request and the save. When called with guardar_renovada, this lock is taken
    // before the document lock, so taking the two in the opposite order elsewhere could deadlock.
    std::lock_guard g(cerrojo_renovacion());
    if (leer_) {
        // Another client may have renewed while this request was on its way:
        // its token is the one to use, and the refresh token is spent.
        const Json guardada = leer_();
        // The ids must match, otherwise a client could carry on with the tokens of an account
        // connected in the meantime.
        if (guardada.is_object() && guardada.contains("id") && cuenta_.contains("id") &&
            guardada["id"] == cuenta_["id"] && valores::verdad(guardada, "access") &&
            texto(guardada, "access") != usado) {
            cuenta_["access"] = guardada["access"];
            if (guardada.contains("refresh")) cuenta_["refresh"] = guardada["refresh"];
            return true;
        }
    }
    if (!detalle::renovar(cuenta_)) return false;
    // Saved while the lock is still held, so the next client waiting for it finds the new tokens.
    if (guardar_) guardar_(cuenta_);
    return true;
}

// Sends one Helix request, with consulta in the address and cuerpo as JSON, and returns the
// answer's body. Every error status ends in ErrorValidacion, with Twitch's own message if there is
// one.
Json Twitch::api(const std::string& ruta, const std::string& metodo, const std::optional<Json>& cuerpo,
                 const http_cliente::Pares& consulta) {
    std::string url = API() + "/" + ruta;
    if (!consulta.empty()) url += "?" + http_cliente::formulario(consulta);
    // A copy, because renovar changes cuenta_ and must be told which token was refused.
    std::string token = texto(cuenta_, "access");
    Intercambio r = detalle::pedir(url, metodo, cuerpo, token);
    // One retry only. If the renewal fails or the new token is refused too, the status is still
    // 401 and the next line ends the session.
    if (r.estado == 401 && renovar(token)) r = detalle::pedir(url, metodo, cuerpo, texto(cuenta_, "access"));
    if (r.estado == 401) throw ErrorValidacion("Twitch ha cerrado la sesión: vuelve a conectar tu cuenta");
    if (r.estado >= 400) {
        const Json& m = valores::miembro(r.cuerpo, "message");
        if (valores::verdad(m)) throw ErrorValidacion(texto(m));
        throw ErrorValidacion("Twitch dice que no (" + std::to_string(r.estado) + ")");
    }
    return r.cuerpo;
}

// Joins three requests into one status. The stream list is empty while the channel is off air, so
// title and category come from the channel, which has them at any time.
Json Twitch::estado() {
    const std::string id = yo();
    const Json d = valores::miembro(api("streams", "GET", std::nullopt, {{"user_id", id}}), "data");
    const bool en_vivo = d.is_array() && !d.empty();
    const Json stream = en_vivo ? d[0] : Json::object();
    const Json canal = primero(api("channels", "GET", std::nullopt, {{"broadcaster_id", id}}));
    Json seguidores;
    // The follower count needs a permission of its own. If Twitch refuses it, the count stays null
    // and the rest of the status is still shown.
    try {
        // "total" counts all followers whatever the page size, so asking for one entry is enough.
        const Json f = api("channels/followers", "GET", std::nullopt, {{"broadcaster_id", id}, {"first", "1"}});
        seguidores = valores::miembro(f, "total");
    } catch (const ErrorValidacion&) {
    }
    Json e = Json::object();
    e["en_vivo"] = en_vivo;
    e["espectadores"] = en_vivo ? valores::miembro(stream, "viewer_count") : Json(0);
    // A live stream without a viewer count is shown with 0, so the field is never null.
    if (e["espectadores"].is_null()) e["espectadores"] = 0;
    e["desde"] = texto(stream, "started_at");
    e["titulo"] = texto(canal, "title");
    e["categoria"] = texto(canal, "game_name");
    e["seguidores"] = seguidores;
    return e;
}

std::string Twitch::clip() {
    const Json r = api("clips", "POST", std::nullopt, {{"broadcaster_id", yo()}});
    return valores::verdad(r, "data") ? "🎬 Clip creado" : "No se pudo crear el clip";
}

std::string Twitch::marcador(const std::string& t) {
    Json b = Json::object();
    b["user_id"] = yo();
    b["description"] = cortar(t, 140);
    api("streams/markers", "POST", b);
    return "📍 Marcador puesto";
}

std::string Twitch::anuncio(const Json& segundos) {
    // Brought into range rather than refused: 10 becomes 30, 45 stays and 500 becomes 180. The
    // text returned below names this adjusted length.
    const std::int64_t largo = std::clamp<std::int64_t>(segundos_de(segundos), 30, 180);
    Json b = Json::object();
    b["broadcaster_id"] = yo();
    b["length"] = largo;
    api("channels/commercial", "POST", b);
    return "📺 Anuncio de " + std::to_string(largo) + " s";
}

// Only the fields given are sent, so Twitch keeps the others: a null title or an empty category
// stays as it is on the channel.
std::string Twitch::cambiar_canal(const Json& titulo, const Json& categoria_id) {
    Json b = Json::object();
    if (!titulo.is_null()) b["title"] = cortar(texto(titulo), 140);
    if (valores::verdad(categoria_id)) b["game_id"] = texto(categoria_id);
    api("channels", "PATCH", b, {{"broadcaster_id", yo()}});
    return "Canal actualizado";
}

// Up to 10 matches, reduced to the id that cambiar_canal takes and the name to show. Without
// matches the list is empty.
Json Twitch::buscar_categoria(const std::string& t) {
    const Json r = api("search/categories", "GET", std::nullopt, {{"query", cortar(t, 60)}, {"first", "10"}});
    Json l = Json::array();
    const Json& d = valores::miembro(r, "data");
    if (d.is_array())
        for (const auto& e : d) {
            Json c = Json::object();
            c["id"] = valores::miembro(e, "id");
            c["nombre"] = valores::miembro(e, "name");
            l.push_back(std::move(c));
        }
    return l;
}

namespace {

// Common path of encuesta and prediccion. The options and seconds are checked before the request,
// so a bad entry never reaches Twitch.
std::string votacion(Twitch& t, const Votacion& v, const std::string& titulo, const Json& opciones,
                     const Json& segundos) {
    Json lista = Json::array();
    if (opciones.is_array())
        for (const auto& o : opciones) {
            // Only accepted options count towards the maximum, as blank ones are skipped before
            // they are added. Further options are dropped without an error.
            if (lista.size() >= v.maximo) break;
            const std::string op = valores::texto_de(o);
            if (valores::quitar_blancos(op).empty()) continue;
            lista.push_back(Json{{"title", cortar(op, 25)}});
        }
    // Counted after the blanks are gone: "Sí", " " and "No" leave two and pass, while "Sí" and " "
    // leave one and are refused.
    if (lista.size() < 2) throw ErrorValidacion(v.rechazo);
    const std::int64_t duracion = std::clamp<std::int64_t>(segundos_de(segundos), v.desde, v.hasta);
    Json b = Json::object();
    b["broadcaster_id"] = t.yo();
    b["title"] = cortar(titulo, v.titulo);
    b[v.clave_opciones] = std::move(lista);
    b[v.clave_duracion] = duracion;
    t.api(v.ruta, "POST", b);
    return v.hecho;
}

}  // namespace

std::string Twitch::encuesta(const std::string& titulo, const Json& opciones, const Json& segundos) {
    return votacion(*this, ENCUESTA, titulo, opciones, segundos);
}

std::string Twitch::prediccion(const std::string& titulo, const Json& opciones, const Json& segundos) {
    return votacion(*this, PREDICCION, titulo, opciones, segundos);
}

// The end request needs the poll's id, which is not kept here, so the running poll is looked up
// first. Having none is a normal answer, not an error.
std::string Twitch::terminar_encuesta() {
    const std::string id = yo();
    const Json r = api("polls", "GET", std::nullopt, {{"broadcaster_id", id}});
    const Json& d = valores::miembro(r, "data");
    // Points into r, which therefore has to live until the id has been read.
    const Json* activa = nullptr;
    if (d.is_array())
        for (const auto& e : d)
            if (valores::miembro(e, "status") == "ACTIVE") {
                activa = &e;
                break;
            }
    if (activa == nullptr) return "No hay ninguna encuesta en marcha";
    Json b = Json::object();
    b["broadcaster_id"] = id;
    b["id"] = valores::miembro(*activa, "id");
    b["status"] = "TERMINATED";
    api("polls", "PATCH", b);
    return "Encuesta terminada";
}

// The open prediction with the ids cerrar_prediccion needs, or JSON null when there is none. Only
// the latest is requested.
Json Twitch::prediccion_actual() {
    const Json r = api("predictions", "GET", std::nullopt, {{"broadcaster_id", yo()}, {"first", "1"}});
    const Json& d = valores::miembro(r, "data");
    if (!d.is_array()) return nullptr;
    for (const auto& e : d) {
        const Json& estado = valores::miembro(e, "status");
        // A locked prediction takes no more bets but still awaits its result, so it counts as
        // current.
        if (estado != "ACTIVE" && estado != "LOCKED") continue;
        Json p = Json::object();
        p["id"] = valores::miembro(e, "id");
        p["titulo"] = valores::miembro(e, "title");
        p["estado"] = estado;
        Json opciones = Json::array();
        const Json& resultados = valores::miembro(e, "outcomes");
        if (resultados.is_array())
            for (const auto& o : resultados)
                opciones.push_back(Json{{"id", valores::miembro(o, "id")}, {"titulo", valores::miembro(o, "title")}});
        p["opciones"] = std::move(opciones);
        return p;
    }
    return nullptr;
}

std::string Twitch::cerrar_prediccion(const std::string& pid, const std::string& como, const std::string& ganadora) {
    // Whatever is neither "bloquear" nor "cancelar" resolves the prediction and pays out, so
    // callers must pass ganadora in that case.
    const char* estado = como == "bloquear" ? "LOCKED" : como == "cancelar" ? "CANCELED" : "RESOLVED";
    Json b = Json::object();
    b["broadcaster_id"] = yo();
    b["id"] = pid;
    b["status"] = estado;
    if (std::string_view(estado) == "RESOLVED") b["winning_outcome_id"] = ganadora;
    api("predictions", "PATCH", b);
    if (como == "bloquear") return "Predicción bloqueada";
    if (como == "cancelar") return "Predicción cancelada (se devuelven los puntos)";
    return "Predicción resuelta";
}

// Takes the name as people type it: "@Canal" becomes "canal". The raid needs ids, so the name is
// looked up first and an unknown one throws.
std::string Twitch::raid(const std::string& canal) {
    std::string login = valores::minusculas(canal);
    const auto sin_arrobas = login.find_first_not_of('@');
    // A text made only of @ signs gives npos, and substr would throw on it; it becomes an empty
    // name instead.
    login = cortar(sin_arrobas == std::string::npos ? "" : login.substr(sin_arrobas), 25);
    const std::string id = yo();
    const Json d = valores::miembro(api("users", "GET", std::nullopt, {{"login", login}}), "data");
    if (!d.is_array() || d.empty()) throw ErrorValidacion("No encuentro ese canal");
    const Json& destino = d[0];
    api("raids", "POST", std::nullopt, {{"from_broadcaster_id", id}, {"to_broadcaster_id", texto(destino, "id")}});
    return "🚀 Raid a " + texto(destino, "display_name") + " en marcha (sale en Twitch en unos segundos)";
}

std::string Twitch::escudo(std::optional<bool> encender) {
    const std::string id = yo();
    // The connected user acts as moderator of their own channel, hence the same id twice.
    const http_cliente::Pares q = {{"broadcaster_id", id}, {"moderator_id", id}};
    // Without a given state the current one is read and reversed, at the cost of one more request.
    if (!encender)
        encender = !valores::verdad(primero(api("moderation/shield_mode", "GET", std::nullopt, q)), "is_active");
    Json b = Json::object();
    b["is_active"] = *encender;
    api("moderation/shield_mode", "PUT", b, q);
    return std::string("🛡️ Modo escudo ") + (*encender ? "encendido" : "apagado");
}

// The state of each mode under its panel name. A field missing from the answer reads as off.
Json Twitch::modos_chat() {
    const Json e = primero(api("chat/settings", "GET", std::nullopt, {{"broadcaster_id", yo()}}));
    Json m = Json::object();
    for (const auto& modo : MODOS) {
        const Json& v = valores::miembro(e, modo.campo);
        m[modo.nombre] = v.is_null() ? Json(false) : v;
    }
    return m;
}

std::string Twitch::modo_chat(const std::string& cual, std::optional<bool> encender) {
    const Modo* m = modo(cual);
    // Checked before any request, as m is used from here on.
    if (m == nullptr) throw ErrorValidacion("Modo de chat desconocido");
    if (!encender) encender = !valores::verdad(modos_chat(), m->nombre);
    Json b = Json::object();
    b[m->campo] = *encender;
    // Slow mode gets a wait of 10 seconds between messages when switched on. The other modes send
    // only their own field.
    if (cual == "lento" && *encender) b["slow_mode_wait_time"] = 10;
    const std::string id = yo();
    api("chat/settings", "PATCH", b, {{"broadcaster_id", id}, {"moderator_id", id}});
    return std::string(m->texto) + " " + (*encender ? "encendido" : "apagado");
}

// Zero seconds means a ban without end; another value makes a timeout.
std::string Twitch::moderar(const std::string& usuario_id, std::int64_t segundos, const std::string& motivo) {
    Json d = Json::object();
    d["user_id"] = usuario_id;
    d["reason"] = cortar(motivo, 200);
    // Leaving "duration" out is what makes Helix ban for good. The upper limit is two weeks: 14 ×
    // 86400 = 1209600 seconds.
    if (segundos != 0) d["duration"] = std::clamp<std::int64_t>(segundos, 1, 1209600);
    const std::string id = yo();
    api("moderation/bans", "POST", Json{{"data", d}}, {{"broadcaster_id", id}, {"moderator_id", id}});
    if (segundos == 0) return "⛔ Expulsado del chat";
    // Floor division, as minutes are counted down.
    std::int64_t minutos = segundos / 60;
    if (segundos % 60 != 0 && segundos < 0) --minutos;
    // A short timeout must not read as 0 minutes: 45 seconds is shown as 1, and 150 seconds as 2.
    if (minutos == 0) minutos = 1;
    return "⏳ Silenciado " + std::to_string(minutos) + " min";
}

// Posts as the connected user in their own chat. The result is empty even on success, since the
// message itself appears in the chat; failures still throw.
std::string Twitch::escribir(const std::string& t) {
    // Blanks go before the cut, so they don't use up the 500 allowed. A text of blanks alone sends
    // nothing.
    const std::string mensaje = cortar(valores::quitar_blancos(t), 500);
    if (mensaje.empty()) return "";
    Json b = Json::object();
    const std::string id = yo();
    b["broadcaster_id"] = id;
    b["sender_id"] = id;
    b["message"] = mensaje;
    api("chat/messages", "POST", b);
    return "";
}

// Maps a button's stored value to an action. Chat modes are recognised through the MODOS table, so
// a new row there works as a button without a change here.
std::string Twitch::boton(const std::string& valor) {
    if (valor == "clip") return clip();
    if (valor == "marcador") return marcador();
    // 30 is the shortest length anuncio allows.
    if (valor == "anuncio") return anuncio(30);
    if (valor == "escudo") return escudo();
    if (modo(valor) != nullptr) return modo_chat(valor);
    throw ErrorValidacion("Botón de Twitch desconocido");
}

// Built from the stored account on each call, so a new connection takes effect at once. The two
// functions let renovar pick up and save tokens shared with other clients. Throws when no account
// is connected.
Twitch cliente() { return Twitch(cuenta_guardada(), guardar_renovada, cuenta_guardada); }

std::string boton(const std::string& valor) { return cliente().boton(valor); }

}  // namespace kestrin::twitch
