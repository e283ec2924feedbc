#include "servidor/peticiones_obs.hpp"

#include <mutex>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "modulos/obs.hpp"

namespace kestrin::servidor::peticiones_obs {

namespace {

// The section `obs` as OBS is reached with it: a hand-edited value that is
// no object counts as no section at all.
Json seccion(const Json& config) {
    const Json& s = valores::miembro(config, "obs");
    return s.is_object() ? s : Json::object();
}

std::string texto(const Json& v) {
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

}  // namespace

Resultado obs_escenas(Tablet&, const Json&) {
    Json conexion = seccion(documento::instantanea()->doc());
    return en_trabajador([conexion] {
        Json m = Json::object();
        m["tipo"] = "obs_escenas";
        const Json l = obs::listas(conexion);
        for (auto it = l.begin(); it != l.end(); ++it) m[it.key()] = it.value();
        return respuesta(std::move(m));
    });
}

Resultado obs_peticion(Tablet&, const Json& mensaje) {
    const Json conexion = seccion(documento::instantanea()->doc());
    const Json op = obs::opciones(Json{{"obs", conexion}});
    const std::string que = texto(valores::miembro(mensaje, "accion"));
    if (que == "filtros" && valores::verdad(op, "filtros")) {
        const std::string fuente = valores::cortar(texto(valores::miembro(mensaje, "nombre")), 300);
        return en_trabajador([conexion, fuente] {
            try {
                Json lista = obs::filtros(conexion, fuente);
                return respuesta(Json{{"tipo", "obs_filtros"}, {"fuente", fuente}, {"lista", std::move(lista)}});
            } catch (const obs::ErrorObs& e) {
                return solo_aviso(e.what());
            } catch (const std::exception&) {
                return solo_aviso("OBS no ha contestado. Prueba otra vez");
            }
        });
    }
    return en_trabajador([&mensaje, que, conexion, op] {
        Resultado r;
        r.aviso = obs::hacer(que, mensaje, conexion, op);
        // The notice goes first, then the page as the action left it.
        if (que != "volumen")
            r.en_trabajador = [conexion, op] {
                return respuesta(Json{{"tipo", "obs_pagina"}, {"datos", obs::foto(conexion, op)}});
            };
        return r;
    });
}

Resultado obs_opciones(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        Json escrito;
        {
            // One read-modify-write: no other writer comes between.
            std::lock_guard g(archivos::bloqueo_documento());
            escrito = documento::cargar_config();
            Json nueva;
            try {
                nueva = obs::validar_opciones(valores::miembro(mensaje, "opciones"), escrito);
            } catch (const ErrorValidacion& e) {
                return solo_aviso(e.what());
            }
            escrito["obs"] = std::move(nueva);
            documento::guardar_config(escrito);
        }
        Resultado r;
        r.difundir_config = true;
        r.config = std::move(escrito);
        return r;
    });
}

}  // namespace kestrin::servidor::peticiones_obs
