/*
 * Checks the theme catalogue as data and as generated CSS. The first tests fix the order of the
 * ten themes and the written form of their fields; the others compare the CSS block, the fallback
 * for unknown ids and the JSON list with those same entries. The helper finds a theme by id and
 * hands back the catalogue's own entry, so a test that wants a variation copies it first. Nothing
 * here changes the catalogue, and the tests can run in any order.
 */
#include "modulos/temas_catalogo.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace kestrin;
using temas_catalogo::Tema;
using temas_catalogo::THEMES;

namespace {

// Throws on an unknown id, so a misspelt one fails the test at once instead of comparing against
// some default theme.
const Tema& tema(const std::string& id) {
    for (const auto& [clave, t] : THEMES())
        if (clave == id) return t;
    throw std::out_of_range(id);
}

}  // namespace

TEST(CatalogoTemas, DiezEnOrdenConSuClave) {
    const std::vector<std::string> ids = {
        "cyberpunk_neon", "macos_glass", "cozy_matcha_pastel", "retro_synthwave",    "minimal_oled_mono",
        "dracula_dev",    "nord_arctic", "tactical_hud",       "sunset_gold_luxury", "classic_tavelpad_vibrant"};
    // The ASSERT stops the test on a wrong size, since the loop indexes the catalogue by the
    // expected list.
    ASSERT_EQ(THEMES().size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(THEMES()[i].first, ids[i]);
        // The id is held twice, as the key and inside the theme, and the two must agree.
        EXPECT_EQ(THEMES()[i].second.id, ids[i]);
    }
}

// The colour rules read colours out of these texts, so their forms are binding.
TEST(CatalogoTemas, FormasDeLosCampos) {
    // The form is strict about spacing: a comma and one space between the parts, and an alpha of
    // 0, 1 or a decimal with its leading zero. "rgba(0, 240, 255, 0.55)" fits;
    // "rgba(0,240,255,.55)" does not.
    const std::string rgba = R"(rgba\(\d{1,3}, \d{1,3}, \d{1,3}, (0|1|0\.\d+)\))";
    const std::regex hex("#[0-9A-F]{6}");
    const std::regex hex_o_rgba("#[0-9A-F]{6}|" + rgba);
    // Buttons alone may also be linear gradients, with the angle in whole degrees.
    const std::regex fondo_boton("#[0-9A-F]{6}|" + rgba + R"(|linear-gradient\(\d+deg, .*\))");
    // Counts from 1 because the names carry their position, as in "4. Retro Synthwave 80s"; moving
    // a theme means renumbering its name.
    int n = 0;
    for (const auto& [id, t] : THEMES()) {
        ++n;
        SCOPED_TRACE(id);
        EXPECT_TRUE(std::regex_match(t.id, std::regex("[a-z]+(_[a-z]+)*")));
        EXPECT_EQ(t.nombre.rfind(std::to_string(n) + ". ", 0), 0u);
        EXPECT_EQ(t.descripcion.back(), '.');
        EXPECT_TRUE(std::regex_match(t.bg_app, std::regex("#[0-9A-F]{6}|radial-gradient\\(.*\\)")));
        // These are plain six-digit colours in capitals, with no transparency or gradient.
        for (const auto* c : {&t.text_primary, &t.text_secondary, &t.accent_primary, &t.accent_secondary,
                              &t.tile_text_color, &t.status_ok, &t.status_warn})
            EXPECT_TRUE(std::regex_match(*c, hex)) << *c;
        for (const auto* c : {&t.bg_topbar, &t.bg_sidebar_volume, &t.volume_track})
            EXPECT_TRUE(std::regex_match(*c, hex_o_rgba)) << *c;
        EXPECT_TRUE(std::regex_match(t.tile_radius, std::regex("\\d+px")));
        // Eight colours, one for each --tile-color-1 to --tile-color-8. Other tests index the last
        // one directly.
        ASSERT_EQ(t.tile_palette.size(), 8u);
        for (const auto& c : t.tile_palette) EXPECT_TRUE(std::regex_match(c, fondo_boton)) << c;
        EXPECT_TRUE(std::regex_match(t.volume_fill, std::regex("#[0-9A-F]{6}|linear-gradient\\(.*\\)")));
        EXPECT_EQ(t.extra_css, "");
    }
}

TEST(CatalogoTemas, BloqueCssCompleto) {
    // The whole text is compared, so the order of the variables, the two-space indent and the
    // empty line after the closing brace are all part of the result.
    EXPECT_EQ(tema("cyberpunk_neon").to_css_variables(),
              "/* Tema: 1. Cyberpunk Neón (cyberpunk_neon) */\n"
              ":root {\n"
              "  --bg-app: #08090F;\n"
              "  --bg-topbar: #0E111A;\n"
              "  --bg-sidebar-volume: #0C0E16;\n"
              "  --text-primary: #F0F6FC;\n"
              "  --text-secondary: #7D8590;\n"
              "  --accent-primary: #00F0FF;\n"
              "  --accent-secondary: #FF007F;\n"
              "  --tile-radius: 12px;\n"
              "  --tile-border: 1.5px solid rgba(0, 240, 255, 0.55);\n"
              "  --tile-shadow: 0 0 18px rgba(0, 240, 255, 0.18), inset 0 0 12px rgba(255, 0, 127, 0.12);\n"
              "  --tile-backdrop-filter: none;\n"
              "  --tile-text-color: #E6FFFF;\n"
              "  --status-ok: #00FF9D;\n"
              "  --status-warn: #FF2A6D;\n"
              "  --volume-track: #1A1F2E;\n"
              "  --volume-fill: linear-gradient(180deg, #00F0FF 0%, #FF007F 100%);\n"
              "  --font-family: 'Orbitron', 'Rajdhani', 'Segoe UI', sans-serif;\n"
              "  --tile-color-1: #0D1B2A;\n"
              "  --tile-color-2: #1B1026;\n"
              "  --tile-color-3: #0D2426;\n"
              "  --tile-color-4: #261022;\n"
              "  --tile-color-5: #10222B;\n"
              "  --tile-color-6: #1E1233;\n"
              "  --tile-color-7: #0F1C2E;\n"
              "  --tile-color-8: #2B1426;\n"
              "}\n\n");
}

TEST(CatalogoTemas, PaletaVaciaYCssExtra) {
    // A copy, so that emptying its palette leaves the shared catalogue as it was.
    Tema t = tema("minimal_oled_mono");
    t.tile_palette.clear();
    t.extra_css = ".x { color: red; }";
    const std::string css = t.to_css_variables();
    // With no palette its place stays as an empty line before the brace, and the extra CSS follows
    // the brace on a line of its own.
    EXPECT_NE(css.find("  --font-family: 'Inter', 'Roboto', sans-serif;\n\n}\n.x { color: red; }\n"),
              std::string::npos);
    EXPECT_EQ(css.find("--tile-color"), std::string::npos);
    // Equality has to notice the changed palette and extra CSS, though the id is still the same.
    EXPECT_FALSE(t == tema("minimal_oled_mono"));
    EXPECT_TRUE(tema("minimal_oled_mono") == THEMES()[4].second);
}

TEST(CatalogoTemas, CssDeUnIdDesconocidoEsElClasico) {
    const std::string clasico = tema("classic_tavelpad_vibrant").to_css_variables();
    EXPECT_EQ(clasico.substr(0, clasico.find('\n')),
              "/* Tema: 10. Tavelpad Clásico Mejorado (classic_tavelpad_vibrant) */");
    // Ids are matched with their case, so capitals count as unknown and get the classic theme
    // rather than an error.
    for (const char* id : {"", "nada", "CYBERPUNK_NEON"}) EXPECT_EQ(temas_catalogo::get_theme_css(id), clasico) << id;
    EXPECT_EQ(temas_catalogo::get_theme_css("dracula_dev"), tema("dracula_dev").to_css_variables());
    for (const auto& [id, t] : THEMES()) {
        const std::string css = t.to_css_variables();
        // The numbering starts at 1, so palette index 7 becomes --tile-color-8, and nothing may
        // stand between it and the end of the block.
        EXPECT_NE(css.find("  --tile-color-8: " + t.tile_palette[7] + ";\n}\n\n"), std::string::npos) << id;
        EXPECT_EQ(css.find("--tile-color-0"), std::string::npos) << id;
    }
}

TEST(CatalogoTemas, Diccionarios) {
    const Json l = temas_catalogo::list_available_themes();
    ASSERT_EQ(l.size(), 10u);
    const Json& retro = l[3];
    EXPECT_EQ(
        json::escribir_compacto(retro["preview"]),
        R"j({"bg":"#140B29","accent":"#FF2A85","tiles":["linear-gradient(135deg, #FF2A85 0%, #7928CA 100%)",)j"
        R"j("linear-gradient(135deg, #FF7B00 0%, #FF0055 100%)","linear-gradient(135deg, #7928CA 0%, #0070F3 100%)",)j"
        R"j("linear-gradient(135deg, #F81CE5 0%, #FF4D4D 100%)"]})j");
    // The key order is compared as well, which works because the JSON objects here keep the order
    // of insertion.
    std::vector<std::string> claves;
    for (const auto& [k, v] : retro.items()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "nombre", "descripcion", "preview", "css"}));
    EXPECT_EQ(retro["nombre"], "4. Retro Synthwave 80s");
    EXPECT_EQ(retro["css"], tema("retro_synthwave").to_css_variables());
    // The preview carries half of the eight-colour palette; for the retro theme above it is the
    // first four.
    for (const auto& d : l) EXPECT_EQ(d["preview"]["tiles"].size(), 4u);
}
