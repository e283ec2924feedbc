#pragma once
// OBS control.
#include "comun/json.hpp"

namespace kestrin::obs {

// Whether some page has type "obs" or holds a button that uses OBS: an
// action beginning "obs_", in the button, its long press or any macro step,
// to any depth. Only `paginas` is read; never fails on missing keys.
bool se_usa(const Json& config);

}  // namespace kestrin::obs
