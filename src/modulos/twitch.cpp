#include "modulos/twitch.hpp"

#include <mutex>

#include "comun/archivos.hpp"
#include "comun/secretos.hpp"
#include "comun/valores.hpp"
#include "modulos/claves_app.hpp"
#include "comun/documento.hpp"

namespace kestrin::twitch {

namespace {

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
    for (const char* k : TOKENS)
        if (auto it = cuenta.find(k); it != cuenta.end()) cambiado = secretos::proteger_en(*it) || cambiado;
    return cambiado;
}

}  // namespace

const Json& OPCIONES() {
    static const Json t = {{"estado", true},   {"chat_escribir", true}, {"clip", true},         {"marcador", true},
                           {"anuncio", true},  {"titulo", true},        {"encuestas", true},    {"predicciones", true},
                           {"raid", true},     {"escudo", true},        {"modos_chat", true},   {"moderar", true},
                           {"alertas", true},  {"alertas_vibrar", true}};
    return t;
}

const Json& EXTRA() {
    static const Json t = {{"sonido_alerta", ""}, {"donde_chat", "tablet"}};
    return t;
}

bool hay_app() { return !claves_app::TWITCH_CLIENT_ID().empty(); }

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

Json validar_opciones(const Json& cambios, const Json& config) {
    Json s = seccion(config);
    if (auto it = s.find("cuenta"); it != s.end()) proteger_tokens(*it);
    if (!cambios.is_object()) return s;

    const Json& dadas = valores::miembro(cambios, "opciones");
    if (dadas.is_object()) {
        Json opciones = datos(config)["opciones"];
        for (auto it = dadas.begin(); it != dadas.end(); ++it)
            if (opciones.contains(it.key())) opciones[it.key()] = valores::verdad(it.value());
        s["opciones"] = std::move(opciones);
    }
    if (cambios.contains("sonido_alerta")) {
        const Json& v = cambios["sonido_alerta"];
        s["sonido_alerta"] = valores::cortar(valores::vacio(v) ? "" : valores::texto_de(v), MAX_SONIDO);
    }
    const Json& donde = valores::miembro(cambios, "donde_chat");
    if (donde == "tablet" || donde == "pc") s["donde_chat"] = donde;
    return s;
}

Json con_cuenta(const Json& config, const Json& cuenta) {
    Json s = seccion(config);
    if (cuenta.is_object() && !cuenta.empty()) {
        Json guardada = cuenta;
        proteger_tokens(guardada);
        s["cuenta"] = std::move(guardada);
    } else {
        s.erase("cuenta");
    }
    return s;
}

bool proteger_secretos(Json& config) {
    if (!config.is_object()) return false;
    auto s = config.find("twitch");
    if (s == config.end() || !s->is_object()) return false;
    auto cuenta = s->find("cuenta");
    return cuenta != s->end() && proteger_tokens(*cuenta);
}

void guardar_cuenta(const Json& cuenta) {
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = documento::cargar_config();
    doc["twitch"] = con_cuenta(doc, cuenta);
    documento::guardar_config(doc);
}

// The Helix client is not built yet: the answer of a PC without a linked account.
std::string boton(const std::string&) { throw ErrorValidacion("Conecta tu cuenta de Twitch primero"); }

}  // namespace kestrin::twitch
