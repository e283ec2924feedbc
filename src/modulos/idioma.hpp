#pragma once
// The language of the user interface and the translation of Spanish texts.
#include <filesystem>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::idioma {

// The folder `idiomas` in the program's folder.
std::filesystem::path CARPETA();

// The language of the PC's user interface: "en", "es" or "es-419".
std::string de_windows();

// The language code in force for a configuration document: the stored
// setting, else the display language of the PC.
std::string elegido(const Json& config);

// `texto` (Spanish) translated into `lengua`; the text itself when there is
// no translation. "es" and the empty text read no file.
std::string t(std::string_view texto, std::string_view lengua);

// For tests: forget every compiled translation file.
void olvidar_para_tests();

}  // namespace kestrin::idioma
