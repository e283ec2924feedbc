#pragma once
// The language of the user interface and the translation of Spanish texts.
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::idioma {

// The language code in force for a configuration document: the stored
// setting, else the display language of the PC.
std::string elegido(const Json& config);

// `texto` (Spanish) translated into `lengua`; the text itself when there is
// no translation.
std::string t(std::string_view texto, std::string_view lengua);

}  // namespace kestrin::idioma
