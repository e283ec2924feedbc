/*
 * Holds the built-in themes as literal records and turns them into CSS text and JSON. The records
 * pass once into a catalogue that is created at first use and keeps their order, and every lookup
 * reads that one copy. A theme renders itself as a block of custom properties, and its JSON form
 * carries that same text beside a short preview. A request for one theme walks the catalogue by id
 * and falls back to a fixed theme, while the listing converts them all. Values go out as written
 * in the records; nothing here checks colours or contrast.
 */
#include "modulos/temas_catalogo.hpp"

namespace kestrin::temas_catalogo {

namespace {

// The order here is the order in which themes are listed. Each id must be unique: `get_theme_css`
// stops at the first match, while a table keyed by id keeps the last. The id is also what the
// stored choice holds and what the tablet's replacement names are matched by, so renaming one
// affects both. "classic_tavelpad_vibrant" must stay, because `get_theme_css` falls back to it.
std::vector<Tema> registros() {
    // Designated initializers must follow the order in which `Tema` declares its fields.
    // `extra_css` is not set in these records and keeps its default. `tile_text_color` has to be a
    // plain hex colour, since the tablet adaptation parses it directly and throws on anything
    // else. Backgrounds and palette entries may also be rgba() or a gradient of hex colours, which
    // that adaptation averages: the stops #1E293B, #0F172A and #090D16 count as 18, 25.67, 41.
    return {
        {
            .id = "cyberpunk_neon",
            .nombre = "1. Cyberpunk Neón",
            .descripcion = "Fondo obsidiana profundo con bordes brillantes en cian, magenta y púrpura eléctrico.",
            .bg_app = "#08090F",
            .bg_topbar = "#0E111A",
            .bg_sidebar_volume = "#0C0E16",
            .text_primary = "#F0F6FC",
            .text_secondary = "#7D8590",
            .accent_primary = "#00F0FF",
            .accent_secondary = "#FF007F",
            .tile_radius = "12px",
            .tile_border = "1.5px solid rgba(0, 240, 255, 0.55)",
            .tile_shadow = "0 0 18px rgba(0, 240, 255, 0.18), inset 0 0 12px rgba(255, 0, 127, 0.12)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#0D1B2A", "#1B1026", "#0D2426", "#261022", "#10222B", "#1E1233", "#0F1C2E", "#2B1426"},
            .tile_text_color = "#E6FFFF",
            .status_ok = "#00FF9D",
            .status_warn = "#FF2A6D",
            .volume_track = "#1A1F2E",
            .volume_fill = "linear-gradient(180deg, #00F0FF 0%, #FF007F 100%)",
            .font_family = "'Orbitron', 'Rajdhani', 'Segoe UI', sans-serif",
        },
        {
            .id = "macos_glass",
            .nombre = "2. Cristal Frosted (Glassmorphism)",
            .descripcion = "Transparencias esmeriladas con desenfoque de fondo y reflejos suaves estilo macOS.",
            .bg_app = "radial-gradient(circle at 20% 20%, #1E293B 0%, #0F172A 55%, #090D16 100%)",
            .bg_topbar = "rgba(30, 41, 59, 0.55)",
            .bg_sidebar_volume = "rgba(15, 23, 42, 0.6)",
            .text_primary = "#F8FAFC",
            .text_secondary = "#94A3B8",
            .accent_primary = "#38BDF8",
            .accent_secondary = "#818CF8",
            .tile_radius = "18px",
            .tile_border = "1px solid rgba(255, 255, 255, 0.22)",
            .tile_shadow = "0 8px 32px rgba(0, 0, 0, 0.35)",
            .tile_backdrop_filter = "blur(16px) saturate(160%)",
            .tile_palette = {"rgba(56, 189, 248, 0.25)", "rgba(250, 204, 21, 0.22)", "rgba(148, 163, 184, 0.24)",
                             "rgba(248, 113, 113, 0.25)", "rgba(52, 211, 153, 0.24)", "rgba(167, 139, 250, 0.26)",
                             "rgba(96, 165, 250, 0.24)", "rgba(251, 146, 60, 0.26)"},
            .tile_text_color = "#FFFFFF",
            .status_ok = "#34D399",
            .status_warn = "#FBBF24",
            .volume_track = "rgba(255, 255, 255, 0.14)",
            .volume_fill = "#38BDF8",
            .font_family = "'SF Pro Display', 'Inter', system-ui, sans-serif",
        },
        {
            .id = "cozy_matcha_pastel",
            .nombre = "3. Cozy Matcha & Crema Pastel",
            .descripcion = "Estética clara, cálida y relajante con tonos crema, verde salvia, terracota y lavanda.",
            .bg_app = "#F5F2EB",
            .bg_topbar = "#EAE4D7",
            .bg_sidebar_volume = "#EFECE4",
            .text_primary = "#2C302E",
            .text_secondary = "#6B706C",
            .accent_primary = "#6B9080",
            .accent_secondary = "#D4A373",
            .tile_radius = "20px",
            .tile_border = "1px solid rgba(44, 48, 46, 0.08)",
            .tile_shadow = "0 4px 12px rgba(44, 48, 46, 0.06)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#A4C3B2", "#F6BD60", "#CBD5E1", "#F28482", "#84A59D", "#CDB4DB", "#90BE6D", "#F4A261"},
            .tile_text_color = "#1F2421",
            .status_ok = "#52B788",
            .status_warn = "#E76F51",
            .volume_track = "#D8D2C5",
            .volume_fill = "#6B9080",
            .font_family = "'Nunito', 'Quicksand', 'Segoe UI', sans-serif",
        },
        {
            .id = "retro_synthwave",
            .nombre = "4. Retro Synthwave 80s",
            .descripcion = "Vibras ochenteras con violeta crepuscular, degradados atardecer y acentos cromo.",
            .bg_app = "#140B29",
            .bg_topbar = "#1E103C",
            .bg_sidebar_volume = "#190D33",
            .text_primary = "#FFF1F8",
            .text_secondary = "#B892FF",
            .accent_primary = "#FF2A85",
            .accent_secondary = "#00E5FF",
            .tile_radius = "10px",
            .tile_border = "2px solid #FF2A85",
            .tile_shadow = "0 4px 20px rgba(255, 42, 133, 0.25)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"linear-gradient(135deg, #FF2A85 0%, #7928CA 100%)",
                             "linear-gradient(135deg, #FF7B00 0%, #FF0055 100%)",
                             "linear-gradient(135deg, #7928CA 0%, #0070F3 100%)",
                             "linear-gradient(135deg, #F81CE5 0%, #FF4D4D 100%)",
                             "linear-gradient(135deg, #00DFD8 0%, #007CF0 100%)",
                             "linear-gradient(135deg, #9D4EDD 0%, #FF007F 100%)",
                             "linear-gradient(135deg, #3A0CA3 0%, #4361EE 100%)",
                             "linear-gradient(135deg, #FF9E00 0%, #FF006E 100%)"},
            .tile_text_color = "#FFFFFF",
            .status_ok = "#00F5D4",
            .status_warn = "#FEE440",
            .volume_track = "#2D1B54",
            .volume_fill = "linear-gradient(180deg, #00E5FF 0%, #FF2A85 100%)",
            .font_family = "'Montserrat', 'Segoe UI', sans-serif",
        },
        {
            .id = "minimal_oled_mono",
            .nombre = "5. Minimalista OLED Negro Puro",
            .descripcion = "Negro absoluto (#000000) ideal para ahorrar batería en tablets AMOLED con alto contraste.",
            .bg_app = "#000000",
            .bg_topbar = "#080808",
            .bg_sidebar_volume = "#050505",
            .text_primary = "#FFFFFF",
            .text_secondary = "#737373",
            .accent_primary = "#FFFFFF",
            .accent_secondary = "#A3A3A3",
            .tile_radius = "14px",
            .tile_border = "1px solid #262626",
            .tile_shadow = "none",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#121212", "#171717", "#121212", "#171717", "#171717", "#121212", "#171717", "#121212"},
            .tile_text_color = "#F5F5F5",
            .status_ok = "#22C55E",
            .status_warn = "#EF4444",
            .volume_track = "#1F1F1F",
            .volume_fill = "#FFFFFF",
            .font_family = "'Inter', 'Roboto', sans-serif",
        },
        {
            .id = "dracula_dev",
            .nombre = "6. Dracula Pro (Programador)",
            .descripcion = "La icónica paleta de editores de código con tonos púrpura, rosa, cian y verde menta.",
            .bg_app = "#282A36",
            .bg_topbar = "#21222C",
            .bg_sidebar_volume = "#21222C",
            .text_primary = "#F8F8F2",
            .text_secondary = "#6272A4",
            .accent_primary = "#BD93F9",
            .accent_secondary = "#FF79C6",
            .tile_radius = "12px",
            .tile_border = "1px solid #44475A",
            .tile_shadow = "0 4px 10px rgba(0, 0, 0, 0.25)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#6272A4", "#F1FA8C", "#44475A", "#FF5555", "#50FA7B", "#BD93F9", "#8BE9FD", "#FFB86C"},
            .tile_text_color = "#1E1F29",
            .status_ok = "#50FA7B",
            .status_warn = "#FFB86C",
            .volume_track = "#44475A",
            .volume_fill = "#BD93F9",
            .font_family = "'JetBrains Mono', 'Fira Code', monospace",
        },
        {
            .id = "nord_arctic",
            .nombre = "7. Nord Ártico",
            .descripcion = "Tonos azul hielo y gris pizarra suaves que reducen la fatiga visual en sesiones largas.",
            .bg_app = "#2E3440",
            .bg_topbar = "#242933",
            .bg_sidebar_volume = "#292E39",
            .text_primary = "#ECEFF4",
            .text_secondary = "#D8DEE9",
            .accent_primary = "#88C0D0",
            .accent_secondary = "#81A1C1",
            .tile_radius = "14px",
            .tile_border = "1px solid #434C5E",
            .tile_shadow = "0 3px 8px rgba(0, 0, 0, 0.2)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#5E81AC", "#EBCB8B", "#4C566A", "#BF616A", "#A3BE8C", "#B48EAD", "#81A1C1", "#D08770"},
            .tile_text_color = "#ECEFF4",
            .status_ok = "#A3BE8C",
            .status_warn = "#EBCB8B",
            .volume_track = "#3B4252",
            .volume_fill = "#88C0D0",
            .font_family = "'Rubik', 'Segoe UI', sans-serif",
        },
        {
            .id = "tactical_hud",
            .nombre = "8. Militar / Táctico HUD",
            .descripcion = "Estilo consola táctica con verde fósforo, ámbar de radar y esquinas técnicas.",
            .bg_app = "#0B0F0C",
            .bg_topbar = "#111713",
            .bg_sidebar_volume = "#0E1410",
            .text_primary = "#D4E7D7",
            .text_secondary = "#6A8A70",
            .accent_primary = "#4ADE80",
            .accent_secondary = "#FACC15",
            .tile_radius = "4px",
            .tile_border = "1.5px solid #2F4F36",
            .tile_shadow = "inset 0 0 10px rgba(74, 222, 128, 0.08)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#142619", "#292211", "#18211B", "#2B1515", "#13291E", "#1C242B", "#16241B", "#291E12"},
            .tile_text_color = "#86EFAC",
            .status_ok = "#4ADE80",
            .status_warn = "#FACC15",
            .volume_track = "#1A261D",
            .volume_fill = "#4ADE80",
            .font_family = "'Share Tech Mono', 'Consolas', monospace",
        },
        {
            .id = "sunset_gold_luxury",
            .nombre = "9. Gold & Carbon Luxury",
            .descripcion = "Acabado ejecutivo en negro carbón mate con detalles en oro cepillado y bronce.",
            .bg_app = "#121214",
            .bg_topbar = "#18181B",
            .bg_sidebar_volume = "#151518",
            .text_primary = "#FAF5E6",
            .text_secondary = "#A19D94",
            .accent_primary = "#D4AF37",
            .accent_secondary = "#F3E5AB",
            .tile_radius = "12px",
            .tile_border = "1px solid rgba(212, 175, 55, 0.45)",
            .tile_shadow = "0 6px 16px rgba(0, 0, 0, 0.45)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"#1F1D1A", "#292318", "#222226", "#2B1C1A", "#1D2421", "#251E29", "#1E2229", "#2B2118"},
            .tile_text_color = "#F3E5AB",
            .status_ok = "#D4AF37",
            .status_warn = "#E07A5F",
            .volume_track = "#27272A",
            .volume_fill = "linear-gradient(180deg, #F3E5AB 0%, #D4AF37 100%)",
            .font_family = "'Cinzel', 'Playfair Display', 'Georgia', serif",
        },
        {
            .id = "classic_tavelpad_vibrant",
            .nombre = "10. Tavelpad Clásico Mejorado",
            .descripcion = "Evolución pulida de tu diseño base actual con degradados vivos y mejor contraste.",
            .bg_app = "#14161D",
            .bg_topbar = "#1C1F2A",
            .bg_sidebar_volume = "#181B24",
            .text_primary = "#FFFFFF",
            .text_secondary = "#9CA3AF",
            .accent_primary = "#3B82F6",
            .accent_secondary = "#10B981",
            .tile_radius = "16px",
            .tile_border = "1px solid rgba(255, 255, 255, 0.12)",
            .tile_shadow = "0 6px 14px rgba(0, 0, 0, 0.28)",
            .tile_backdrop_filter = "none",
            .tile_palette = {"linear-gradient(145deg, #2563EB, #1D4ED8)", "linear-gradient(145deg, #FACC15, #EAB308)",
                             "linear-gradient(145deg, #64748B, #475569)", "linear-gradient(145deg, #EF4444, #DC2626)",
                             "linear-gradient(145deg, #10B981, #059669)", "linear-gradient(145deg, #8B5CF6, #7C3AED)",
                             "linear-gradient(145deg, #3B82F6, #1E40AF)", "linear-gradient(145deg, #F97316, #EA580C)"},
            .tile_text_color = "#FFFFFF",
            .status_ok = "#22C55E",
            .status_warn = "#F59E0B",
            .volume_track = "#2A2F3D",
            .volume_fill = "#3B82F6",
            .font_family = "'Inter', 'Segoe UI', sans-serif",
        },
    };
}

}  // namespace

// The reference stays valid until the program ends, so callers may keep pointers into the
// catalogue, as `get_theme_css` does during its search.
const Catalogo& THEMES() {
    // A local static is initialised once, at the first call, even when several threads arrive
    // together. If the building throws, the next call starts again.
    static const Catalogo catalogo = [] {
        Catalogo c;
        // The id is copied for the key while the whole record, with its own id, is moved, so each
        // entry holds the id twice. Moving the id as well could leave `Tema::id` empty.
        for (auto& t : registros()) c.emplace_back(t.id, std::move(t));
        return c;
    }();
    return catalogo;
}

// Builds the text in four parts: a heading comment, the single-value properties, the numbered
// palette colours, and `extra_css`. Values are inserted without escaping, so each must be valid as
// a CSS value and come without its final semicolon.
std::string Tema::to_css_variables() const {
    // Each property name is paired with a pointer to its member, so no value is copied; the
    // pointers are used only during this call. The order of this table is the order of the lines,
    // and a new single-value field reaches the CSS only when it is added here.
    const std::pair<const char*, const std::string*> propiedades[] = {
        {"--bg-app", &bg_app},
        {"--bg-topbar", &bg_topbar},
        {"--bg-sidebar-volume", &bg_sidebar_volume},
        {"--text-primary", &text_primary},
        {"--text-secondary", &text_secondary},
        {"--accent-primary", &accent_primary},
        {"--accent-secondary", &accent_secondary},
        {"--tile-radius", &tile_radius},
        {"--tile-border", &tile_border},
        {"--tile-shadow", &tile_shadow},
        {"--tile-backdrop-filter", &tile_backdrop_filter},
        {"--tile-text-color", &tile_text_color},
        {"--status-ok", &status_ok},
        {"--status-warn", &status_warn},
        {"--volume-track", &volume_track},
        {"--volume-fill", &volume_fill},
        {"--font-family", &font_family},
    };
    std::string css = "/* Tema: " + nombre + " (" + id + ") */\n:root {\n";
    for (const auto& [propiedad, valor] : propiedades) css += std::string("  ") + propiedad + ": " + *valor + ";\n";
    // The palette is one block of lines: an empty palette leaves an empty line.
    std::string paleta;
    // Property numbers start at 1 while the vector starts at 0: the first colour becomes
    // `--tile-color-1` and, with eight entries, the last becomes `--tile-color-8`.
    for (std::size_t i = 0; i < tile_palette.size(); ++i) {
        // The break goes before each entry except the first, so the block ends without one and the
        // closing step can add it in front of the brace.
        if (i > 0) paleta += "\n";
        paleta += "  --tile-color-" + std::to_string(i + 1) + ": " + tile_palette[i] + ";";
    }
    // The extra rules come after the brace, so they stand outside `:root` and need selectors of
    // their own. With an empty `extra_css` the text ends in two line breaks, the one after the
    // brace and the final one.
    css += paleta + "\n}\n" + extra_css + "\n";
    return css;
}

// Gives the catalogue's own data: unlike the tablet's form, the name and description are not
// replaced and no colour is corrected for contrast. The CSS is built anew at each call.
Json Tema::to_dict() const {
    Json tiles = Json::array();
    // At most four colours go into the preview; a shorter palette gives fewer, and an empty one an
    // empty array. The CSS below still carries the whole palette.
    for (std::size_t i = 0; i < tile_palette.size() && i < 4; ++i) tiles.push_back(tile_palette[i]);
    Json d = Json::object();
    d["id"] = id;
    d["nombre"] = nombre;
    d["descripcion"] = descripcion;
    // `bg` is the background as written, so it can be a gradient and not just a plain colour.
    // `tiles` is moved here and must not be used afterwards.
    d["preview"] = Json{{"bg", bg_app}, {"accent", accent_primary}, {"tiles", std::move(tiles)}};
    d["css"] = to_css_variables();
    return d;
}

// The id must match exactly, upper and lower case included. One without a record gives the
// fallback's CSS and no error: "original", which the theme choice accepts, takes this path.
std::string get_theme_css(const std::string& theme_id) {
    const Tema* clasico = nullptr;
    for (const auto& [id, t] : THEMES()) {
        if (id == theme_id) return t.to_css_variables();
        // Notes the fallback in passing, which spares a second search. The pointer matters only
        // when no id matched, and by then the whole catalogue has been walked, so the position of
        // this record is free.
        if (id == "classic_tavelpad_vibrant") clasico = &t;
    }
    // Not null as long as the catalogue contains that id, which `registros` ensures. Renaming that
    // record without changing the text compared above would leave a null pointer to be
    // dereferenced here.
    return clasico->to_css_variables();
}

// Makes a new array at each call, in catalogue order, with the full CSS of each theme inside;
// changing the result does not touch the catalogue.
Json list_available_themes() {
    Json l = Json::array();
    for (const auto& [id, t] : THEMES()) l.push_back(t.to_dict());
    return l;
}

}  // namespace kestrin::temas_catalogo
