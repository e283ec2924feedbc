#pragma once
// The built-in colour themes of the tablet panel: fixed data in CSS texts as
// the panel's style sheet takes them.
#include <string>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::temas_catalogo {

// One built-in theme. Every field but extra_css is given when a record is made.
struct Tema {
    std::string id;
    std::string nombre;
    std::string descripcion;
    std::string bg_app;
    std::string bg_topbar;
    std::string bg_sidebar_volume;
    std::string text_primary;
    std::string text_secondary;
    std::string accent_primary;
    std::string accent_secondary;
    std::string tile_radius;
    std::string tile_border;
    std::string tile_shadow;
    std::string tile_backdrop_filter;
    std::vector<std::string> tile_palette;  // button backgrounds of slots 1 to 8
    std::string tile_text_color;
    std::string status_ok;
    std::string status_warn;
    std::string volume_track;
    std::string volume_fill;
    std::string font_family;
    std::string extra_css = "";

    bool operator==(const Tema&) const = default;

    // The theme as a ":root" block of CSS custom properties, then extra_css.
    std::string to_css_variables() const;
    // {id, nombre, descripcion, preview {bg, accent, tiles (first four)}, css}.
    Json to_dict() const;
};

using Catalogo = std::vector<std::pair<std::string, Tema>>;

// The ten themes in catalogue order, each under its own id. Built once, read-only.
const Catalogo& THEMES();

// The CSS block of the theme `theme_id`, or of classic_tavelpad_vibrant when
// the catalogue has no such id.
std::string get_theme_css(const std::string& theme_id);

// to_dict of every theme, in catalogue order.
Json list_available_themes();

}  // namespace kestrin::temas_catalogo
