#pragma once
// Reading the fields of a tablet message, shared by the configuration requests.
#include <string>

#include "comun/json.hpp"

namespace kestrin::servidor::peticiones_config {

// A field read as text: missing gives `defecto`, a value of another kind its text form.
std::string campo_texto(const Json& mensaje, const char* clave, const std::string& defecto);

}  // namespace kestrin::servidor::peticiones_config
