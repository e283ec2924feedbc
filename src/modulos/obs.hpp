#pragma once
// OBS control.
#include <string>

#include "comun/json.hpp"

namespace kestrin::obs {

// The 14 switches of the tablet's OBS page with their defaults (all on), in order.
const Json& OPCIONES();

// The switch set of `config`: the 14 switches of OPCIONES, in order, each the
// truth value of the stored `obs.opciones` entry or its default; other stored
// names are dropped. Throws ErrorValidacion when `obs`, or `opciones` in it,
// is set but is no object.
Json opciones(const Json& config);

// The OBS part of the configuration message: {"opciones": opciones(config)}.
// No host, port or password ever goes in it.
Json para_tablet(const Json& config);

// A new `obs` section for the caller to store: the stored one with every key
// carried over (a plain password under `contrasena` or `password` protected)
// and, when `cambios` is an object, its switches merged over opciones(config)
// and stored as all 14 booleans in order. Never refuses a change.
Json validar_opciones(const Json& cambios, const Json& config);

// The OBS WebSocket password in plain form: `contrasena`, else `password`,
// else the empty text (also for one that cannot be opened).
std::string contrasena(const Json& config);

// Protects in place a plain password stored in the section `obs` of
// `config`; true when there was one.
bool proteger_secretos(Json& config);

// Whether some page has type "obs" or holds a button that uses OBS: an
// action beginning "obs_", in the button, its long press or any macro step,
// to any depth. Only `paginas` is read; never fails on missing keys.
bool se_usa(const Json& config);

// Runs one OBS button action ("obs_escena", "obs_grabar", "obs_directo",
// "obs_micro", "obs_replay") with the section `obs` as `ajustes`; always
// answers a Spanish text.
std::string ejecutar(const std::string& accion, const std::string& valor, const Json& ajustes);

}  // namespace kestrin::obs
