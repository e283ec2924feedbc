#pragma once
// The configuration message ConfigTablet sent to tablets.
#include "comun/json.hpp"

namespace kestrin::servidor {

// The MensajeTablet of tipo "config" built from a configuration document.
Json config_para_tablet(const Json& config);

}  // namespace kestrin::servidor
