#pragma once
// The game link: Counter-Strike 2.
#include <string>

#include "comun/json.hpp"

namespace kestrin::cs2 {

// ---- Settings section `cs2` ----

// ---- Console commands ----

}  // namespace kestrin::cs2
