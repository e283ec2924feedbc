#include "modulos/idioma.hpp"

namespace kestrin::idioma {

// Placeholder until the translation files are read: Spanish everywhere.
std::string elegido(const Json&) { return "es"; }

std::string t(std::string_view texto, std::string_view) { return std::string(texto); }

}  // namespace kestrin::idioma
