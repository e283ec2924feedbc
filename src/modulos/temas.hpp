#pragma once
// Colour themes of the panel: the built-in themes adapted for the tablet so
// that every text stays legible, and the stored theme choice.
#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"
#include "modulos/temas_catalogo.hpp"

namespace kestrin::temas {

// Fonts appended to every theme's font list.
inline const std::string FUENTE_SEGURA = "system-ui, sans-serif";

// Every built-in theme adapted for the tablet (TemaTablet), in catalogue order.
// A new list at every call; empty when the catalogue failed to load.
Json lista();

// True for "original" (the panel's own look) and for a built-in theme id.
bool valido(const std::string& id);

// Stores the theme choice {id, mis_colores, iconos} in config.json under the
// document lock; an unknown id fails with "Ese tema no existe" and writes
// nothing. An icon style that is neither "normal" nor a theme id is stored as
// "normal". Errors reading, parsing or writing the file reach the caller.
void guardar(const std::filesystem::path& archivo, const std::string& id, bool mis_colores,
             const std::string& iconos = "normal");

// The same choice made in a document held in memory (one part of a larger
// change that is saved once); throws as `guardar` does, leaving `doc` as it was.
void cambiar(Json& doc, const std::string& id, bool mis_colores, const std::string& iconos = "normal");

// One line per button whose text colour the tablet changed from the
// catalogue's, with the former contrast ratio.
std::vector<std::string> informe_contraste();

// The tables built once from the catalogue.
struct Tablas {
    std::vector<temas_catalogo::Tema> catalogo;
    Json temas = Json::object();           // id -> TemaTablet, catalogue order
    std::set<std::string> estilos_iconos;  // "normal" and every theme id
};
// What the module uses: built from the built-in catalogue when first needed.
const Tablas& tablas();
// Builds the tables from what `cargar` gives; when it fails, one line goes to
// the standard output and the tables are those of an empty catalogue.
Tablas construir(const std::function<const temas_catalogo::Catalogo&()>& cargar);

// --- Colour rules (relative luminance and contrast ratio after WCAG 2.x) ---

// Red, green and blue on the scale 0 to 255; never rounded or clamped.
using Rgb = std::array<double, 3>;

double contraste(const Rgb& a, const Rgb& b);

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// A hex colour ("#" optional, repeated or not; 3 or 6 digits, later ones
// ignored) as whole numbers; ErrorValidacion when it cannot be read.
Rgb _hex_a_rgb(std::string_view h);
// The representative colour of a CSS background painted over `fondo`: the
// first rgb/rgba colour when there is no hex colour, else the mean of the hex
// colours, else `fondo`.
Rgb _color_medio(std::string_view css, const Rgb& fondo);
double _luminancia(const Rgb& rgb);

// `preferido` when its contrast with the button reaches 3, else "#FFFFFF"
// when that does, else "#111111".
std::string _texto_legible(const Rgb& fondo_boton, const std::string& preferido);
// `color` darkened in steps of 4 % until its smallest contrast against
// `fondos` reaches `minimo`, as "#RRGGBB"; a value not starting with "#" comes
// back unchanged. When no darkening can reach the minimum, the step with the
// best contrast is returned.
std::string _legible(const std::string& color, const std::vector<Rgb>& fondos, double minimo);
// The TemaTablet of one catalogue theme.
Json _para_tablet(const temas_catalogo::Tema& t);

}  // namespace detalle

}  // namespace kestrin::temas
