#pragma once
// Program icons as the desktop shows them, and the programs that open links
// of a scheme.
#include <optional>
#include <string>

namespace kestrin::plataforma::iconos {

// An icon bitmap as the desktop hands it over: rows top to bottom, 4 bytes
// per pixel in the order blue, green, red, alpha, the colours premultiplied
// by alpha, no gap between rows.
struct Mapa {
    int ancho = 0;
    int alto = 0;
    std::string bgra;  // ancho * alto * 4 bytes
};

// The icon of an item, asked at `tam` × `tam` pixels; it may come at another
// size, used as it comes. `ruta` is an absolute path of a program, file or
// folder, a program's name, or a Start-menu app "shell:AppsFolder\<id>".
// None when the item is not known or has no icon that can be drawn; throws
// std::runtime_error when the icon is there but cannot be read.
//  - linux: the app's XDG desktop entry: by its desktop-file id (with or
//    without ".desktop") for a Start-menu app, else the entry whose TryExec
//    or Exec program is the path's or name's file; then its Icon, an
//    absolute PNG or a name of the hicolor theme ($XDG_DATA_HOME/icons, each
//    of $XDG_DATA_DIRS/icons, then /usr/share/pixmaps) at `tam` pixels, else
//    the nearest larger, else the largest. A folder gets the theme's
//    "folder" icon. SVG icons are passed over (nothing here draws them).
//  - ninguna: none.
//  - falsa: the state's "iconos_programa", {"<ruta>": {"ancho", "alto",
//    "bgra": Base64} or {"error": "texto"}}; a ruta not listed is not known.
//    Every call records {"que": "icono_programa", "ruta"}.
std::optional<Mapa> icono_programa(const std::string& ruta, int tam);

// The command line that opens links of `esquema` ("mailto"), as registered,
// field codes and all; none when no program is registered.
//  - linux: x-scheme-handler/<esquema> in the XDG mimeapps.list files
//    ($XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS, then the applications
//    folders of the data folders), [Default Applications] first, then
//    [Added Associations]: the Exec line of the first installed entry named.
//  - ninguna: none.
//  - falsa: the state's "manejadores", {"mailto": "\"/opt/correo/correo\" %u"}.
std::optional<std::string> manejador(const std::string& esquema);

// What a desktop answers; the defaults know no icon and no program.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::optional<Mapa> icono_programa(const std::string&, int) { return std::nullopt; }
    virtual std::optional<std::string> manejador(const std::string&) { return std::nullopt; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::iconos
