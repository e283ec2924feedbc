/*
 * Builds the one message a tablet draws its panel from. config_para_tablet copies the document's
 * own keys, with defaults for missing ones, asks the modules for the rest and hands the object to
 * mensajes::config. Two answers outlive the call: the AI list, guarded by a mutex, and the game
 * check, kept in plain variables that rely on the event loop being their one user.
 */
#include "servidor/config_tablet.hpp"

#include <ctime>
#include <mutex>
#include <optional>

#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/cs2.hpp"
#include "modulos/en_vivo.hpp"
#include "modulos/https.hpp"
#include "modulos/ia.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/obs.hpp"
#include "modulos/red.hpp"
#include "modulos/sistema.hpp"
#include "modulos/sonidos.hpp"
#include "modulos/temas.hpp"
#include "modulos/twitch.hpp"
#include "modulos/versiones.hpp"
#include "comun/documento.hpp"

namespace kestrin::servidor {

namespace {

constexpr std::time_t VIDA_IAS = 3600;
constexpr std::time_t VIDA_CS2 = 300;

std::mutex cerrojo_ias;
std::optional<Json> ias_lista;
std::time_t ias_hora = 0;

// Touched by the event loop alone.
std::time_t cs2_hora = 0;
bool cs2_si = false;

std::time_t ahora() { return std::time(nullptr); }

Json direcciones(int puerto) {
    Json r = Json::array();
    for (const auto& d : red::direcciones()) r.push_back(d["ip"].get<std::string>() + ":" + std::to_string(puerto));
    return r;
}

}  // namespace

Json ia_disponibles() {
    {
        std::lock_guard g(cerrojo_ias);
        // An age of exactly 3600 seconds still counts as fresh; 3601 leads to a new reading.
        if (ias_lista && ahora() - ias_hora <= VIDA_IAS) return *ias_lista;
    }
    // Read with the mutex released, so a slow reading holds up no other caller. Two callers that
    // both find the list stale both read it, and the later store wins.
    Json lista;
    try {
        lista = ia::disponibles();
    } catch (...) {
        // This fallback is stored below like a real list, so a failed reading is not retried until
        // the hour is over.
        lista = Json::array({{{"id", "claude"}, {"nombre", "Claude (app)"}}});
    }
    std::lock_guard g(cerrojo_ias);
    ias_lista = lista;
    ias_hora = ahora();
    return lista;
}

bool cs2_instalado() {
    if (ahora() - cs2_hora > VIDA_CS2) {
        std::time_t hora = ahora();
        cs2_si = cs2::instalado();
        // Set only once the check has returned: if it throws, the old time stays and the next call
        // checks again.
        cs2_hora = hora;
    }
    return cs2_si;
}

void olvidar_caches_config_tablet() {
    std::lock_guard g(cerrojo_ias);
    ias_lista.reset();
    ias_hora = 0;
    // Zero makes the age far exceed 300 seconds, so the next call checks again.
    cs2_hora = 0;
    cs2_si = false;
}

Json config_para_tablet(const Json& config) {
    if (!config.is_object() || !config.contains("paginas")) throw ErrorValidacion("La configuración no tiene páginas");
    Json m = Json::object();
    m["paginas"] = config["paginas"];
    m["modo_noche"] = config.contains("modo_noche") ? config["modo_noche"] : Json::object();
    const Json& tema = valores::miembro(config, "tema");
    m["tema"] = valores::verdad(tema) ? tema : Json{{"id", "original"}, {"mis_colores", false}};
    m["ciudad"] = config.contains("ciudad") ? config["ciudad"] : Json("");
    m["temas"] = temas::lista();
    m["ajustes"] = ajustes::leer(config);
    m["versiones"] = versiones::lista();
    m["variantes_en_vivo"] = en_vivo::lista();
    m["sistema"] = sistema::nombres_json();
    m["ias"] = ia_disponibles();
    m["cs2_instalado"] = cs2_instalado();
    m["asistente_hecho"] = valores::verdad(config, "asistente_hecho");
    m["twitch"] = twitch::para_tablet(config);
    m["obs"] = obs::para_tablet(config);
    m["freesound"] = sonidos::hay_buscador();
    m["cs2"] = cs2::para_tablet(cs2::ajustes(config));
    m["direcciones"] = direcciones(programa::PUERTO());
    // With HTTPS off the key is still sent, as an empty list.
    m["direcciones_seguras"] = https::encendida(config) ? direcciones(programa::PUERTO_SEGURO()) : Json::array();
    return mensajes::config(std::move(m));
}

}  // namespace kestrin::servidor
