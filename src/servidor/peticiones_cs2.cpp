/*
 * Answers the tablet's requests about the game, many of them in two halves. A `preparar_` half
 * reads the current settings and packs copies of what is needed into an Orden, an Apertura or a
 * plain value, or ends the request early, with or without a notice. The other half takes that
 * value and does the slow work through the game modules, without reading the settings again.
 * Requests that change stored data return what every tablet must receive, and `ajustes` rewrites
 * the document under its lock.
 */
#include "servidor/peticiones_cs2.hpp"

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "modulos/cs2.hpp"
#include "modulos/cs2_lineups.hpp"
#include "modulos/cs2_stats.hpp"
#include "modulos/mensajes.hpp"
#include "plataforma/portapapeles.hpp"
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_cs2 {

namespace {

const std::string APAGADOS = "Enciende los comandos en 🎯⚙️ (ajustes de CS2)";

// The game settings of the document as it stands.
Json ajustes_juego() { return cs2::ajustes(documento::instantanea()->doc()); }

// Relies on cs2::ajustes always giving `tecla` as a string: [] on a const Json needs the key to
// exist, and get throws on another kind.
std::string tecla_de(const Json& juego) { return juego["tecla"].get<std::string>(); }

// The line-up list for every tablet.
Json mensaje_lineups() { return mensajes::cs2_lineups(cs2_lineups::lista()); }

constexpr std::size_t MAX_ERROR = 150;
constexpr std::size_t MAX_CUENTAS = 4;
constexpr std::size_t MAX_COPIA = 200;

}  // namespace

// The pointer leads into `miras`, so it is good only while that array lives unchanged. A message
// without `nombre` matches the first crosshair that has none either, as null equals null.
const Json* mira_elegida(const Json& miras, const Json& mensaje) {
    if (!miras.is_array()) return nullptr;
    const Json& buscado = valores::miembro(mensaje, "nombre");
    for (const auto& m : miras)
        if (valores::miembro(m, "nombre") == buscado) return &m;
    return nullptr;
}

Paso<Orden> preparar_comando(Tablet&, const Json& mensaje) {
    const Json juego = ajustes_juego();
    std::string equipo = cs2::equipo_actual();
    // The only check of the switch: `comando` sends whatever Orden it is given.
    if (!valores::verdad(juego, "comandos")) return solo_aviso(APAGADOS);
    Orden orden;
    orden.valor = peticiones_config::campo_texto(mensaje, "valor", "");
    orden.tecla = tecla_de(juego);
    orden.equipo = std::move(equipo);
    return orden;
}

Resultado comando(Tablet&, const Json&, const Orden& orden) {
    try {
        return solo_aviso(cs2::ejecutar(orden.valor, orden.tecla, orden.equipo));
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    }
}

Paso<std::string> preparar_probar(Tablet&, const Json&) { return tecla_de(ajustes_juego()); }

Resultado probar(Tablet&, const Json&, const std::string& tecla) { return solo_aviso(cs2::probar(tecla)); }

Resultado mira_actual(Tablet&, const Json&) {
    try {
        return respuesta(mensajes::cs2_mira_actual(cs2::mira_actual()));
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    } catch (const std::system_error& e) {
        return solo_aviso(e.what());
    }
}

Paso<Orden> preparar_poner_mira(Tablet&, const Json& mensaje) {
    const Json juego = ajustes_juego();
    const Json* mira = mira_elegida(juego["miras"], mensaje);
    // Looked up before the switch is checked, so an unknown or empty crosshair ends without a
    // notice even while `comandos` is off.
    if (mira == nullptr || valores::vacio(valores::miembro(*mira, "valores"))) return {};
    if (!valores::verdad(juego, "comandos")) return solo_aviso(APAGADOS);
    Orden orden;
    orden.tecla = tecla_de(juego);
    // A copy, because `mira` points into the local `juego`, which is gone when this returns.
    orden.valores = (*mira)["valores"];
    return orden;
}

Resultado poner_mira(Tablet&, const Json&, const Orden& orden) {
    return solo_aviso(cs2::poner_mira(orden.valores, orden.tecla));
}

Resultado historial(Tablet&, const Json&) { return respuesta(mensajes::cs2_historial(cs2::historial())); }

Paso<Apertura> preparar_abrir(Tablet&, const Json& mensaje) {
    const std::string que = peticiones_config::campo_texto(mensaje, "que", "");
    const Json& dado = valores::miembro(mensaje, "indice");
    std::int64_t indice = 0;
    // A missing, null or zero index stays 0; "3" gives 3, and a text such as "abc" ends here with
    // the notice.
    if (valores::verdad(dado)) {
        auto n = valores::entero_de(dado);
        if (!n) return solo_aviso("No se pudo abrir: el índice no es un número entero: " + valores::texto_de(dado));
        indice = *n;
    }
    return Apertura{que, indice, ajustes_juego()};
}

Resultado abrir(Tablet&, const Json&, const Apertura& a) {
    try {
        return solo_aviso(cs2::abrir(a.que, a.juego, a.indice));
    } catch (const std::runtime_error& e) {
        // The opener's and the file system's failures, and value errors alike.
        return solo_aviso(std::string("No se pudo abrir: ") + e.what());
    }
}

Resultado ajustes(Tablet&, const Json& mensaje) {
    const Json& dados = valores::miembro(mensaje, "cambios");
    const Json cambios = valores::vacio(dados) ? Json::object() : dados;
    Json guardado;
    auto guardar = [&] {
        try {
            // Held from load to save: the changes are validated against the section just read, and
            // a writer taking the same lock in between could otherwise lose its work.
            std::lock_guard g(archivos::bloqueo_documento());
            Json doc = documento::cargar_config();
            doc["cs2"] = cs2::validar_ajustes(cambios, cs2::ajustes(doc));
            documento::guardar_config(doc);
            // Reached only once the save went through, so the document handed on for the broadcast
            // is the one written.
            guardado = std::move(doc);
        } catch (const Json::type_error& e) {
            // A value of the wrong JSON kind inside a change is a bad change too.
            throw ErrorValidacion(e.what());
        }
    };
    Resultado r;
    if (auto fallo = peticiones_config::fallo_de(guardar)) {
        r.aviso = "No se guardó: " + *fallo;
        return r;
    }
    r.sincronizar_cs2 = true;
    r.difundir_config = true;
    r.config = std::move(guardado);
    return r;
}

Resultado copiar(Tablet&, const Json& mensaje) {
    const std::string texto = valores::cortar(peticiones_config::campo_texto(mensaje, "texto", ""), MAX_COPIA);
    // The clipboard's writer is a child process.
    try {
        plataforma::portapapeles::poner(texto);
    } catch (const std::exception&) {
        // Nothing to tell: the tablet only asked to copy.
    }
    return Resultado{};
}

Paso<Json> preparar_estadisticas(Tablet&, const Json&) { return ajustes_juego(); }

Resultado estadisticas(Tablet&, const Json&, const Json& juego) {
    Json datos;
    try {
        // The settings' fields are read inside the try too, so a `steamid` of the wrong kind also
        // becomes {error} instead of leaving the handler.
        datos = cs2_stats::todas(juego["claves"], juego["perfiles"], cs2::steamid_ultimo(),
                                 juego["steamid"].get<std::string>(), cs2::historial());
    } catch (const std::exception& e) {
        datos = Json{{"error", valores::cortar(e.what(), MAX_ERROR)}};
    }
    return respuesta(mensajes::cs2_estadisticas(std::move(datos)));
}

Resultado cuentas(Tablet&, const Json&) {
    const Json todas = cs2_stats::cuentas_pc();
    Json lista = Json::array();
    for (const auto& c : todas) {
        // Tested before the account is handled, so with six accounts the last two cost no profile
        // request.
        if (lista.size() == MAX_CUENTAS) break;
        Json cuenta = c;
        try {
            // Fetched whole before the merge, so a failed request leaves the account's own fields
            // untouched. In the merge, a profile field replaces one of the same name.
            const Json perfil = cs2_stats::perfil_publico(cuenta["steamid"].get<std::string>());
            for (auto it = perfil.begin(); it != perfil.end(); ++it) cuenta[it.key()] = it.value();
        } catch (const std::exception&) {
            // This account goes without its profile; the next is still asked.
        }
        lista.push_back(std::move(cuenta));
    }
    return respuesta(mensajes::cs2_cuentas(std::move(lista)));
}

Resultado lineups(Tablet&, const Json&) { return respuesta(mensaje_lineups()); }

Resultado lineup_guardar(Tablet& tablet, const Json& mensaje) {
    const Json& dado = valores::miembro(mensaje, "lineup");
    try {
        // An empty or missing `lineup` goes in as {}, which leaves the verdict to the validation
        // there.
        cs2_lineups::guardar(valores::vacio(dado) ? Json::object() : dado);
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    }
    // The notice first, then every tablet's fresh list.
    tablet.aviso("Lineup guardado");
    Resultado r;
    r.difundir.push_back(mensaje_lineups());
    return r;
}

Resultado lineup_borrar(Tablet&, const Json& mensaje) {
    // The list is broadcast even when the id matched nothing, which brings a tablet with an
    // outdated list back in line.
    cs2_lineups::borrar(Json(peticiones_config::campo_texto(mensaje, "id", "")));
    Resultado r;
    r.difundir.push_back(mensaje_lineups());
    return r;
}

Resultado captura(Tablet&, const Json&) {
    try {
        // Any failure, of the capture or of building its message, becomes the notice, so it
        // doesn't end the tablet's connection.
        return respuesta(mensajes::cs2_captura(cs2_lineups::captura_pc()));
    } catch (const std::exception& e) {
        return solo_aviso(std::string("No se pudo hacer la captura: ") + e.what());
    }
}

}  // namespace kestrin::servidor::peticiones_cs2
