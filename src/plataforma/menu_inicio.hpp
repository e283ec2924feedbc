#pragma once
// The Start-menu listing: the raw JSON text of the apps the desktop offers,
// as a list of {"Name", "AppID"} objects (or one such object).
//  - linux, ninguna: no Start menu here: the empty text;
//  - falsa: the state's "apps_inicio" (a text is given as it stands, any other
//    value as its JSON text); the empty text when missing.
#include <string>

namespace kestrin::plataforma::menu_inicio {

// Throws std::runtime_error when the listing cannot be had.
std::string listar();

}  // namespace kestrin::plataforma::menu_inicio
