/*
 * Answers the tablet's OBS requests from the `obs` section of the configuration. Page and list
 * requests come in two steps: the preparing one copies what is needed out of the document
 * snapshot, and the second talks to OBS with that copy alone. The switches are saved separately,
 * under the document lock.
 */
#include "servidor/peticiones_obs.hpp"

#include <mutex>

#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "modulos/mensajes.hpp"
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

Paso<Json> preparar_obs_escenas(Tablet&, const Json&) { return seccion(documento::instantanea()->doc()); }

Resultado obs_escenas(Tablet&, const Json&, const Json& conexion) {
    return respuesta(mensajes::obs_escenas(obs::listas(conexion)));
}

Paso<PeticionObs> preparar_obs_peticion(Tablet&, const Json& mensaje) {
    PeticionObs p;
    p.conexion = seccion(documento::instantanea()->doc());
    // obs::opciones takes a whole configuration, so the section is wrapped under its key again.
    // Connection and switches thus come from the same snapshot.
    p.opciones = obs::opciones(Json{{"obs", p.conexion}});
    p.accion = texto(valores::miembro(mensaje, "accion"));
    // With the switch off, `fuente` stays none and "filtros" goes on to obs::hacer like other
    // actions. A missing name still sets `fuente`, to the empty text.
    if (p.accion == "filtros" && valores::verdad(p.opciones, "filtros"))
        p.fuente = valores::cortar(texto(valores::miembro(mensaje, "nombre")), 300);
    return p;
}

Resultado obs_peticion(Tablet&, const Json& mensaje, const PeticionObs& p) {
    if (p.fuente) {
        try {
            Json lista = obs::filtros(p.conexion, *p.fuente);
            return respuesta(mensajes::obs_filtros(*p.fuente, std::move(lista)));
        } catch (const obs::ErrorObs& e) {
            // An ErrorObs shows its own text; other standard exceptions get the fixed sentence
            // below.
            return solo_aviso(e.what());
        } catch (const std::exception&) {
            return solo_aviso("OBS no ha contestado. Prueba otra vez");
        }
    }
    Resultado r;
    r.aviso = obs::hacer(p.accion, mensaje, p.conexion, p.opciones);
    // The notice goes first, then the page as the action left it.
    if (p.accion != "volumen")
        r.en_trabajador = [conexion = p.conexion, op = p.opciones] {
            // Runs as a later job, hence the captured copies of connection and switches.
            return respuesta(mensajes::obs_pagina(obs::foto(conexion, op)));
        };
    return r;
}

Resultado obs_opciones(Tablet&, const Json& mensaje) {
    Json escrito;
    {
        // One read-modify-write: no other writer comes between.
        std::lock_guard g(archivos::bloqueo_documento());
        escrito = documento::cargar_config();
        Json nueva;
        try {
            nueva = obs::validar_opciones(valores::miembro(mensaje, "opciones"), escrito);
        } catch (const ErrorValidacion& e) {
            // Leaves before the save, so the stored document stays as it was; the guard frees the
            // lock.
            return solo_aviso(e.what());
        }
        escrito["obs"] = std::move(nueva);
        documento::guardar_config(escrito);
    }
    Resultado r;
    r.difundir_config = true;
    // The document just saved travels with the result, moved because it is not used here again.
    r.config = std::move(escrito);
    return r;
}

}  // namespace kestrin::servidor::peticiones_obs
