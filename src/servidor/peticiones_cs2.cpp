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
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_cs2 {

namespace {

const std::string APAGADOS = "Enciende los comandos en 🎯⚙️ (ajustes de CS2)";

// The game settings of the document as it stands.
Json ajustes_juego() { return cs2::ajustes(documento::cargar_config()); }

std::string tecla_de(const Json& juego) { return juego["tecla"].get<std::string>(); }

}  // namespace

const Json* mira_elegida(const Json& miras, const Json& mensaje) {
    if (!miras.is_array()) return nullptr;
    const Json& buscado = valores::miembro(mensaje, "nombre");
    for (const auto& m : miras)
        if (valores::miembro(m, "nombre") == buscado) return &m;
    return nullptr;
}

Resultado comando(Tablet&, const Json& mensaje) {
    const Json juego = ajustes_juego();
    std::string equipo = cs2::equipo_actual();
    if (!valores::verdad(juego, "comandos")) return solo_aviso(APAGADOS);
    const std::string valor = peticiones_config::campo_texto(mensaje, "valor", "");
    return en_trabajador([valor, tecla = tecla_de(juego), equipo] {
        try {
            return solo_aviso(cs2::ejecutar(valor, tecla, equipo));
        } catch (const ErrorValidacion& e) {
            return solo_aviso(e.what());
        }
    });
}

Resultado probar(Tablet&, const Json&) {
    return en_trabajador([tecla = tecla_de(ajustes_juego())] { return solo_aviso(cs2::probar(tecla)); });
}

Resultado mira_actual(Tablet&, const Json&) {
    return en_trabajador([] {
        try {
            Json m = Json::object();
            m["tipo"] = "cs2_mira_actual";
            m["valores"] = cs2::mira_actual();
            return respuesta(std::move(m));
        } catch (const ErrorValidacion& e) {
            return solo_aviso(e.what());
        } catch (const std::system_error& e) {
            return solo_aviso(e.what());
        }
    });
}

Resultado poner_mira(Tablet&, const Json& mensaje) {
    const Json juego = ajustes_juego();
    const Json* mira = mira_elegida(juego["miras"], mensaje);
    if (mira == nullptr || valores::vacio(valores::miembro(*mira, "valores"))) return {};
    if (!valores::verdad(juego, "comandos")) return solo_aviso(APAGADOS);
    return en_trabajador([valores_mira = (*mira)["valores"], tecla = tecla_de(juego)] {
        return solo_aviso(cs2::poner_mira(valores_mira, tecla));
    });
}

Resultado historial(Tablet&, const Json&) {
    return en_trabajador([] {
        Json m = Json::object();
        m["tipo"] = "cs2_historial";
        m["lista"] = cs2::historial();
        return respuesta(std::move(m));
    });
}

Resultado abrir(Tablet&, const Json& mensaje) {
    const std::string que = peticiones_config::campo_texto(mensaje, "que", "");
    const Json& dado = valores::miembro(mensaje, "indice");
    std::int64_t indice = 0;
    if (valores::verdad(dado)) {
        auto n = valores::entero_de(dado);
        if (!n) return solo_aviso("No se pudo abrir: el índice no es un número entero: " + valores::texto_de(dado));
        indice = *n;
    }
    return en_trabajador([que, indice, juego = ajustes_juego()] {
        try {
            return solo_aviso(cs2::abrir(que, juego, indice));
        } catch (const std::runtime_error& e) {
            // The opener's and the file system's failures, and value errors alike.
            return solo_aviso(std::string("No se pudo abrir: ") + e.what());
        }
    });
}

Resultado ajustes(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        const Json& dados = valores::miembro(mensaje, "cambios");
        const Json cambios = valores::vacio(dados) ? Json::object() : dados;
        Json guardado;
        auto guardar = [&] {
            try {
                std::lock_guard g(archivos::bloqueo_documento());
                Json doc = documento::cargar_config();
                doc["cs2"] = cs2::validar_ajustes(cambios, cs2::ajustes(doc));
                documento::guardar_config(doc);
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
    });
}

}  // namespace kestrin::servidor::peticiones_cs2
