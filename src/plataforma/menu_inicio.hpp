#pragma once
// The Start-menu listing: the raw JSON text of the apps the desktop offers,
// as a list of {"Name", "AppID"} objects (or one such object).
//  - linux:   the desktop's application menu: the XDG desktop entries that a
//             menu shows (see linux/aplicaciones.hpp), in folder order, "AppID"
//             being the desktop-file id;
//  - ninguna: no Start menu: the empty text;
//  - falsa:   the state's "apps_inicio" (a text is given as it stands, any
//             other value as its JSON text); the empty text when missing.
#include <string>
#include <string_view>

namespace kestrin::plataforma::menu_inicio {

// The prefix of a Start-menu app's launch value; what follows is its AppID.
inline constexpr std::string_view PREFIJO = "shell:AppsFolder\\";

// Throws std::runtime_error when the listing cannot be had.
std::string listar();

// What a desktop answers for the listing; the default is no Start menu.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::string listar() { return ""; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::menu_inicio
