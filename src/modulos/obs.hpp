#pragma once
// OBS control.
#include <string>

#include "comun/json.hpp"

namespace kestrin::obs {

// Whether some page has type "obs" or holds a button that uses OBS: an
// action beginning "obs_", in the button, its long press or any macro step,
// to any depth. Only `paginas` is read; never fails on missing keys.
bool se_usa(const Json& config);

// Runs one OBS button action ("obs_escena", "obs_grabar", "obs_directo",
// "obs_micro", "obs_replay") with the section `obs` as `ajustes`; always
// answers a Spanish text.
std::string ejecutar(const std::string& accion, const std::string& valor, const Json& ajustes);

}  // namespace kestrin::obs
