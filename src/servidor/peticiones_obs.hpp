#pragma once
// The tablet's OBS requests: the button editor's lists, the actions of the
// OBS page, and its feature switches. Everything that talks to OBS runs on
// a worker thread; the OBS module serialises it.
#include <optional>
#include <string>

#include "comun/json.hpp"
#include "servidor/tablet.hpp"

namespace kestrin::servidor::peticiones_obs {

// What the loop reads for a page request: the section `obs` as OBS is
// reached with it, its switches, the action, and the source whose filters
// are asked (none for any other action).
struct PeticionObs {
    Json conexion;
    Json opciones;
    std::string accion;
    std::optional<std::string> fuente;
};

// {tipo: "obs_escenas"}: {tipo: "obs_escenas", escenas, micros, error}.
Paso<Json> preparar_obs_escenas(Tablet& tablet, const Json& mensaje);
Resultado obs_escenas(Tablet& tablet, const Json& mensaje, const Json& conexion);

// {tipo: "obs", accion, ...}: with accion "filtros" while its switch is on,
// {tipo: "obs_filtros", fuente, lista} or a notice; otherwise the page
// action's notice, then (except after "volumen") {tipo: "obs_pagina", datos}.
Paso<PeticionObs> preparar_obs_peticion(Tablet& tablet, const Json& mensaje);
Resultado obs_peticion(Tablet& tablet, const Json& mensaje, const PeticionObs& peticion);

// {tipo: "obs_opciones", opciones}: the switches merged and saved, then a
// fresh ConfigTablet for every tablet. A malformed section is reported and
// left as it is.
Resultado obs_opciones(Tablet& tablet, const Json& mensaje);

}  // namespace kestrin::servidor::peticiones_obs
