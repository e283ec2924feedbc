/*
 * Checks how catalogue themes become what the tablet receives, and how the chosen one is saved.
 * The colour tests come first: reading a colour from CSS text, luminance and contrast, then the
 * two corrections built on them, swapping a button's text and darkening a colour. The theme tests
 * compare the finished tables with values those corrections yield, so a change in the arithmetic
 * shows up there too. The last group saves a theme into a temporary config file and checks that
 * the rest of the document survives bad ids, unreadable files and a second writer.
 */
#include "modulos/temas.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/apoyo.hpp"
#include "comun/documento.hpp"

using namespace kestrin;
using kestrin::pruebas::CarpetaTemporal;
using temas::Rgb;

namespace {

// Compares channel by channel with a tolerance of a few units in the last place, because averages
// and mixes are not whole numbers.
void esperar_rgb(const Rgb& real, const Rgb& esperado) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(real[i], esperado[i]) << "canal " << i;
}

const Json& tema_tablet(const std::string& id) { return temas::tablas().temas.at(id); }

}  // namespace

TEST(ColoresTemas, HexARgb) {
    // Leading # signs are dropped however many there are. Three digits are doubled, so "a" becomes
    // AA, 170. Longer texts are read in pairs: "#ABCDE" splits into AB, CD and a lone E, giving
    // 171, 205 and 14, and whatever follows the sixth digit is ignored.
    const std::vector<std::pair<std::string, Rgb>> casos = {
        {"#abc", {170, 187, 204}},      {"FFF", {255, 255, 255}},   {"##AABBCC", {170, 187, 204}},
        {"#AABBCCDD", {170, 187, 204}}, {"#ABCDE", {171, 205, 14}}, {"#0d1B2a", {13, 27, 42}},
    };
    for (const auto& [texto, rgb] : casos) {
        SCOPED_TRACE(texto);
        esperar_rgb(temas::detalle::_hex_a_rgb(texto), rgb);
    }
    // "#1234" has nothing left for the third channel. The last two would slip through a lenient
    // number parser, which takes " 4" or "-1" as a number, so the digits themselves have to be
    // checked.
    for (const char* malo : {"", "#", "#12", "#1234", "#ggg", "red", "#12 456", "#-1-1-1"})
        EXPECT_THROW(temas::detalle::_hex_a_rgb(malo), ErrorValidacion) << malo;
}

TEST(ColoresTemas, ColorMedio) {
    // The colour behind: a translucent colour is mixed with it, and a text in which no colour is
    // found gives it back unchanged.
    const Rgb f = {20, 20, 25};
    // Hex colours are averaged with equal weight, whatever their stop positions: reds 30, 15 and 9
    // give 18. Failing those, the first rgb() or rgba() with contents is used, mixed by its alpha:
    // 255 at 0.5 over 20 gives 137.5. Hex wins even when it comes second, as in the border case. A
    // hex colour needs a word end after it, so "#abcd", "#abcé" and "#abc_" count as none. Names
    // are matched in lower case.
    const std::vector<std::tuple<std::string, Rgb>> casos = {
        {"radial-gradient(circle at 20% 20%, #1E293B 0%, #0F172A 55%, #090D16 100%)", {18, 77.0 / 3, 41}},
        {"#fff #000", {127.5, 127.5, 127.5}},
        {"#fff #fff #000", {170, 170, 170}},
        {"rgba(30, 41, 59, 0.55)",
         {30 * 0.55 + 20 * (1 - 0.55), 41 * 0.55 + 20 * (1 - 0.55), 59 * 0.55 + 25 * (1 - 0.55)}},
        {"rgb(10, 20, 30)", {10, 20, 30}},
        {"rgba(0,0,0,0)", f},
        {"rgba(255, 0, 0 / 0.5)", {137.5, 10, 12.5}},
        {"0 0 18px rgba(0, 240, 255, 0.18), inset 0 0 12px rgba(255, 0, 127, 0.12)",
         {0 * 0.18 + 20 * (1 - 0.18), 240 * 0.18 + 20 * (1 - 0.18), 255 * 0.18 + 25 * (1 - 0.18)}},
        {"1.5px solid rgba(0, 240, 255, 0.55) #000000", {0, 0, 0}},
        {"#ABCDEF12", {171, 205, 239}},
        {"#abc;", {170, 187, 204}},
        {"xrgb(1, 2, 3)", {1, 2, 3}},
        {"rgb() rgb(4, 5, 6)", {4, 5, 6}},
        {"none", f},
        {"#abcd", f},
        {"#ABCDE", f},
        {"#abcé", f},
        {"#abc_", f},
        {"RGBA(1,2,3,0.5)", f},
        {"rgba(1, 2, 3", f},
    };
    for (const auto& [css, rgb] : casos) {
        SCOPED_TRACE(css);
        esperar_rgb(temas::detalle::_color_medio(css, f), rgb);
    }
    // Once a function with contents is found, three plain numbers are required and a bad alpha is
    // an error; it does not fall back to the colour behind.
    for (const char* malo :
         {"rgba(255, 0, 0, 50%)", "rgb(255 0 0 / 50%)", "rgb(var(--x))", "rgb(1, 2)", "rgba(1, 2, 3, 0.5, x)"})
        EXPECT_THROW(temas::detalle::_color_medio(malo, f), ErrorValidacion) << malo;
}

TEST(ColoresTemas, LuminanciaYContraste) {
    const Rgb blanco = {255, 255, 255}, negro = {0, 0, 0};
    EXPECT_DOUBLE_EQ(temas::detalle::_luminancia(blanco), 1.0);
    EXPECT_DOUBLE_EQ(temas::detalle::_luminancia(negro), 0.0);
    // Channels up to 10 lie on the linear segment.
    EXPECT_DOUBLE_EQ(temas::detalle::_luminancia({10, 0, 0}), 0.2126 * (10.0 / 255 / 12.92));
    // The extremes are (1 + 0.05) / (0 + 0.05) = 21, and the order of the arguments does not
    // matter.
    EXPECT_DOUBLE_EQ(temas::contraste(blanco, negro), 21.0);
    EXPECT_DOUBLE_EQ(temas::contraste(negro, blanco), 21.0);
    EXPECT_DOUBLE_EQ(temas::contraste({118, 60, 7}, {118, 60, 7}), 1.0);
    // Greys 118 and 119 on white lie on either side of 4.5, so a small error in the luminance
    // curve would show here.
    const std::vector<std::tuple<Rgb, Rgb, double>> pares = {
        {{118, 118, 118}, blanco, 4.54},
        {{119, 119, 119}, blanco, 4.48},
        {{200, 200, 200}, blanco, 1.67},
        {{40, 40, 40}, {230, 255, 255}, 14.12},
        {{0x44, 0x47, 0x5A}, {0x1E, 0x1F, 0x29}, 1.79},
    };
    for (const auto& [a, b, r] : pares) {
        EXPECT_NEAR(temas::contraste(a, b), r, 0.005);
        EXPECT_DOUBLE_EQ(temas::contraste(a, b), temas::contraste(b, a));
    }
}

TEST(ColoresTemas, TextoLegible) {
    // A text that cannot be read is replaced by white or by #111111, whichever suits the
    // background. One that can be read is returned exactly as written, lower case included.
    EXPECT_EQ(temas::detalle::_texto_legible({0, 0, 0}, "#000000"), "#FFFFFF");
    EXPECT_EQ(temas::detalle::_texto_legible({200, 200, 200}, "#FFFFFF"), "#111111");
    EXPECT_EQ(temas::detalle::_texto_legible({40, 40, 40}, "#e6ffff"), "#e6ffff");
    // Grey 149 on black is just above 3 and grey 148 just below it.
    EXPECT_EQ(temas::detalle::_texto_legible({0, 0, 0}, "#959595"), "#959595");
    // On white this grey gives about 1.05 / 0.35, or 2.996, a hair under the minimum of 3, so the
    // dark text takes its place.
    EXPECT_EQ(temas::detalle::_texto_legible({255, 255, 255}, "#959595"), "#111111");
    EXPECT_THROW(temas::detalle::_texto_legible({0, 0, 0}, "blanco"), ErrorValidacion);
}

TEST(ColoresTemas, Legible) {
    // Several backgrounds at once: the colour has to reach the minimum on the least favourable,
    // here the darkest cream, 216, 210, 197.
    const std::vector<Rgb> crema = {{245, 242, 235}, {234, 228, 215}, {239, 236, 228}, {216, 210, 197}};
    // Texts that are not hex colours come back untouched, and hex ones come back as six capital
    // digits even when nothing was darkened. Darkening scales the three channels together to keep
    // the hue: #F39C12 is 243, 156, 18 and #C67F0F is 198, 127, 15, about 0.81 of each. On white,
    // a minimum of 22 is beyond the possible 21, so the search ends at black.
    const std::vector<std::tuple<std::string, std::vector<Rgb>, double, std::string>> casos = {
        {"red", {{0, 0, 0}}, 4.5, "red"},
        {"linear-gradient(145deg, #2563EB, #1D4ED8)",
         {{255, 255, 255}},
         4.5,
         "linear-gradient(145deg, #2563EB, #1D4ED8)"},
        {"#abc", {{0, 0, 0}}, 4.5, "#AABBCC"},
        {"#F39C12", {{255, 255, 255}}, 3.2, "#C67F0F"},
        {"#F39C12", crema, 3.2, "#9B640B"},
        {"#52B788", {{216, 210, 197}}, 3.2, "#397F5E"},
        // Out of reach: darkening only lowers the contrast against black, so
        // the colour as given is the best there is.
        {"#3A3A3A", {{0, 0, 0}}, 4.5, "#3A3A3A"},
        {"#000000", {{0, 0, 0}}, 4.5, "#000000"},
        {"#808080", {{255, 255, 255}}, 22, "#000000"},
        // Black meets the minimum exactly: the darkening goes all the way.
        {"#FFFFFF", {{255, 255, 255}}, 21, "#000000"},
    };
    for (const auto& [color, fondos, minimo, esperado] : casos) {
        SCOPED_TRACE(color + " " + std::to_string(minimo));
        EXPECT_EQ(temas::detalle::_legible(color, fondos, minimo), esperado);
    }
    // The test runs on the unrounded channels: the rounded text may fall just short.
    EXPECT_NEAR(temas::contraste(temas::detalle::_hex_a_rgb("#397F5E"), {216, 210, 197}), 3.19, 0.005);
    // Without backgrounds there is no contrast to measure, and that is an error rather than a
    // pass.
    EXPECT_THROW(temas::detalle::_legible("#abc", {}, 4.5), ErrorValidacion);
    // A leading # marks the text as a hex colour, so bad digits are an error, unlike "red", which
    // is passed through.
    EXPECT_THROW(temas::detalle::_legible("#zz", {{0, 0, 0}}, 4.5), ErrorValidacion);
}

// The tablet list keeps the catalogue's order and hands over the button palettes unaltered; it is
// the texts on them that get corrected.
TEST(TemasTablet, ListaEnOrdenDelCatalogo) {
    const Json l = temas::lista();
    const auto& catalogo = temas_catalogo::THEMES();
    ASSERT_EQ(l.size(), catalogo.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i]["id"], catalogo[i].first);
        EXPECT_EQ(l[i]["botones"], Json(catalogo[i].second.tile_palette));
        std::vector<std::string> claves;
        for (const auto& [k, v] : l[i].items()) claves.push_back(k);
        EXPECT_EQ(claves, (std::vector<std::string>{"id", "nombre", "descripcion", "variables", "botones",
                                                    "textos_botones", "claro"}));
    }
    // Changing a returned list must not reach the shared tables, which later callers read.
    Json copia = temas::lista();
    copia[0]["id"] = "x";
    EXPECT_EQ(temas::lista()[0]["id"], "cyberpunk_neon");
    // One icon style for each of the ten themes, plus "normal".
    EXPECT_EQ(temas::tablas().estilos_iconos.size(), 11u);
    EXPECT_TRUE(temas::tablas().estilos_iconos.count("normal"));
}

// What the contrast rules make of each catalogue theme.
TEST(TemasTablet, ValoresDerivados) {
    // The expected results for one theme: the text colour of each button in palette order, the
    // single colour used to fill the volume bar, and the name shown on the tablet.
    struct Caso {
        std::string id;
        std::vector<std::string> textos;
        std::string relleno;
        std::string nombre;
    };
    auto todos = [](const std::string& c) { return std::vector<std::string>(8, c); };
    // White and near-black are the two replacement texts; the other two are the own text colours
    // of the dracula and nord themes.
    const std::string B = "#FFFFFF", N = "#111111", D = "#1E1F29", A = "#ECEFF4";
    // Where a row mixes texts, the odd ones are mostly swaps: dracula's third button, #44475A,
    // reaches just 1.8 with its own dark text and gets white. Some themes are shown under another
    // name without their number, while the rest keep the catalogue's.
    const std::vector<Caso> casos = {
        {"cyberpunk_neon", todos("#E6FFFF"), "#00F0FF", "1. Cyberpunk Neón"},
        {"macos_glass", todos(B), "#38BDF8", "Cristal esmerilado"},
        {"cozy_matcha_pastel", todos("#1F2421"), "#577568", "3. Cozy Matcha & Crema Pastel"},
        {"retro_synthwave", {B, B, B, B, N, B, B, B}, "#FF2A85", "4. Retro Synthwave 80s"},
        {"minimal_oled_mono", todos("#F5F5F5"), "#FFFFFF", "5. Minimalista OLED Negro Puro"},
        {"dracula_dev", {D, D, B, D, D, D, D, D}, "#BD93F9", "Vampiro (Programador)"},
        {"nord_arctic", {A, N, A, A, N, N, N, N}, "#88C0D0", "Ártico"},
        {"tactical_hud", todos("#86EFAC"), "#4ADE80", "8. Militar / Táctico HUD"},
        {"sunset_gold_luxury", todos("#F3E5AB"), "#D4AF37", "9. Gold & Carbon Luxury"},
        {"classic_tavelpad_vibrant", {B, N, B, B, B, B, B, B}, "#3B82F6", "Clásico Mejorado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.id);
        const Json& t = tema_tablet(c.id);
        const Json& v = t["variables"];
        // One theme of the ten is light. It carries an extra --aviso, which makes 20 variables
        // instead of 19, and white instead of black on its accent.
        const bool claro = c.id == "cozy_matcha_pastel";
        EXPECT_EQ(t["textos_botones"], Json(c.textos));
        EXPECT_EQ(t["nombre"], c.nombre);
        EXPECT_EQ(t["claro"], claro);
        EXPECT_EQ(v["--es-claro"], claro ? "1" : "0");
        EXPECT_EQ(v.size(), claro ? 20u : 19u);
        EXPECT_EQ(v.contains("--aviso"), claro);
        EXPECT_EQ(v["--sobre-acento"], claro ? "#fff" : "#000");
        // The last key is checked because the variables keep their order of insertion, and
        // --sobre-acento must still come last when --aviso is added.
        EXPECT_EQ((--v.end()).key(), "--sobre-acento");
        EXPECT_EQ(v["--vol-relleno"], c.relleno);
        const std::string letra = v["--letra"];
        // System fonts are added after the theme's own list, so text can still be drawn when none
        // of those is installed.
        EXPECT_TRUE(letra.ends_with(", system-ui, sans-serif")) << letra;
        EXPECT_EQ(letra.rfind("'", 0), 0u) << letra;
    }
    EXPECT_EQ(tema_tablet("dracula_dev")["descripcion"],
              "Paleta morada, rosa, cian y verde menta, como la de muchos editores de código.");
    EXPECT_EQ(tema_tablet("nord_arctic")["descripcion"],
              "Tonos azul hielo y gris pizarra suaves que reducen la fatiga visual en sesiones largas.");
    EXPECT_EQ(tema_tablet("macos_glass")["descripcion"], "Transparencias con desenfoque de fondo y reflejos suaves.");
}

TEST(TemasTablet, TemaClaroCompleto) {
    // The darkened colours match the worked cases of the contrast rule: --ok is #397F5E and
    // --aviso is #9B640B. The accent is kept twice: --acento-noche holds #6B9080, and --acento
    // holds it at about two thirds, #476055, to be readable on the creams. The volume fill needs
    // less darkening and stays at #577568.
    EXPECT_EQ(
        json::escribir_compacto(tema_tablet("cozy_matcha_pastel")["variables"]),
        R"j({"--fondo":"#F5F2EB","--cabecera":"#EAE4D7","--panel":"#EFECE4","--texto":"#2C302E",)j"
        R"j("--texto-2":"#575B58","--acento":"#476055","--acento-2":"#D4A373","--boton-radio":"20px",)j"
        R"j("--boton-borde":"1px solid rgba(44, 48, 46, 0.08)","--boton-sombra":"0 4px 12px rgba(44, 48, 46, 0.06)",)j"
        R"j("--boton-filtro":"none","--ok":"#397F5E","--alerta":"#AE533D","--vol-pista":"#D8D2C5",)j"
        R"j("--vol-relleno":"#577568","--letra":"'Nunito', 'Quicksand', 'Segoe UI', sans-serif, system-ui, sans-serif",)j"
        R"j("--es-claro":"1","--acento-noche":"#6B9080","--aviso":"#9B640B","--sobre-acento":"#fff"})j");
}

TEST(TemasTablet, UmbralDeTemaClaro) {
    // A copy of a dark theme in which just the background is changed, so the switch from dark to
    // light can come from nothing else.
    temas_catalogo::Tema t = temas_catalogo::THEMES()[0].second;
    // Greys on either side of luminance 0.5 (0.4969 and 0.5029).
    t.bg_app = "#BBBBBB";
    EXPECT_EQ(temas::detalle::_para_tablet(t)["claro"], false);
    EXPECT_EQ(temas::detalle::_para_tablet(t)["variables"].size(), 19u);
    t.bg_app = "#BCBCBC";
    EXPECT_EQ(temas::detalle::_para_tablet(t)["claro"], true);
    EXPECT_EQ(temas::detalle::_para_tablet(t)["variables"]["--es-claro"], "1");
    EXPECT_EQ(temas::detalle::_para_tablet(t)["variables"].size(), 20u);
}

TEST(TemasTablet, CatalogoQueNoCarga) {
    ::testing::internal::CaptureStdout();
    // A catalogue that throws must not stop the program: the failure is printed and the tables
    // come back empty, except for the "normal" icon style, so a choice of icons still has
    // something valid to fall back on.
    const temas::Tablas t =
        temas::construir([]() -> const temas_catalogo::Catalogo& { throw std::runtime_error("falta el catálogo"); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  (No se pudieron cargar los temas: falta el catálogo)\n");
    EXPECT_TRUE(t.temas.empty());
    EXPECT_TRUE(t.catalogo.empty());
    EXPECT_EQ(t.estilos_iconos, (std::set<std::string>{"normal"}));
}

TEST(TemasTablet, InformeDeContraste) {
    // Lists just the buttons whose text was swapped, with the contrast before the swap to one
    // decimal. The background is cut to 30 characters, which is why the gradients end inside a
    // colour. Nord has five lines, matching its five #111111 texts in the derived values.
    EXPECT_EQ(temas::informe_contraste(),
              (std::vector<std::string>{
                  "4. Retro Synthwave 80s: botón linear-gradient(135deg, #00DFD texto #FFFFFF (2.6) -> #111111",
                  "6. Dracula Pro (Programador): botón #44475A texto #1E1F29 (1.8) -> #FFFFFF",
                  "7. Nord Ártico: botón #EBCB8B texto #ECEFF4 (1.4) -> #111111",
                  "7. Nord Ártico: botón #A3BE8C texto #ECEFF4 (1.8) -> #111111",
                  "7. Nord Ártico: botón #B48EAD texto #ECEFF4 (2.5) -> #111111",
                  "7. Nord Ártico: botón #81A1C1 texto #ECEFF4 (2.3) -> #111111",
                  "7. Nord Ártico: botón #D08770 texto #ECEFF4 (2.5) -> #111111",
                  "10. Tavelpad Clásico Mejorado: botón linear-gradient(145deg, #FACC1 texto #FFFFFF (1.7) -> #111111",
              }));
}

TEST(TemasTablet, Valido) {
    // "original" is accepted although the catalogue has no such entry.
    EXPECT_TRUE(temas::valido("original"));
    EXPECT_TRUE(temas::valido("nord_arctic"));
    // "normal" is an icon style and not a theme, and ids are compared whole, with case and spaces.
    for (const char* no : {"", "Nord_Arctic", "normal", "nord_arctic "}) EXPECT_FALSE(temas::valido(no)) << no;
}

namespace {

// Each test gets its own config path in a temporary folder. The file is not created here, because
// one test needs it to be missing.
class GuardarTema : public ::testing::Test {
protected:
    CarpetaTemporal carpeta;
    std::filesystem::path archivo() const { return carpeta / "config.json"; }
    std::string texto() const { return pruebas::leer(archivo()); }
};

}  // namespace

TEST_F(GuardarTema, TemaNuevoVaAlFinal) {
    pruebas::escribir(archivo(), R"({"paginas": [], "clave": "ABC123", "texto": "año"})");
    temas::guardar(archivo(), "dracula_dev", true, "nord_arctic");
    // Compared as text: the other keys keep their order, the indent is two spaces, the "ñ" is
    // written as itself and the file ends in a newline.
    EXPECT_EQ(texto(),
              "{\n  \"paginas\": [],\n  \"clave\": \"ABC123\",\n  \"texto\": \"año\",\n  \"tema\": {\n"
              "    \"id\": \"dracula_dev\",\n    \"mis_colores\": true,\n    \"iconos\": \"nord_arctic\"\n  }\n}\n");
    // No temporary file may be left beside the config after a successful save.
    EXPECT_FALSE(std::filesystem::exists(carpeta / "config.tmp"));
}

TEST_F(GuardarTema, TemaExistenteConservaSuSitio) {
    pruebas::escribir(archivo(), R"({"a": 1, "tema": {"iconos": "x", "viejo": 2}, "z": 2})");
    // The old "tema" is replaced whole, so "viejo" disappears, yet it keeps its place between "a"
    // and "z". An icon style that is unknown, empty or in the wrong case is saved as "normal" and
    // is not an error, unlike a bad theme id.
    const std::vector<std::tuple<std::string, bool, std::string, std::string>> casos = {
        {"original", false, "de_otro", R"({"id":"original","mis_colores":false,"iconos":"normal"})"},
        {"original", true, "", R"({"id":"original","mis_colores":true,"iconos":"normal"})"},
        {"cozy_matcha_pastel", false, "normal", R"({"id":"cozy_matcha_pastel","mis_colores":false,"iconos":"normal"})"},
        {"tactical_hud", true, "tactical_hud", R"({"id":"tactical_hud","mis_colores":true,"iconos":"tactical_hud"})"},
        {"macos_glass", false, "Tactical_HUD", R"({"id":"macos_glass","mis_colores":false,"iconos":"normal"})"},
    };
    for (const auto& [id, mis, iconos, esperado] : casos) {
        temas::guardar(archivo(), id, mis, iconos);
        const Json doc = json::leer(texto());
        EXPECT_EQ(json::escribir_compacto(doc), R"({"a":1,"tema":)" + esperado + R"(,"z":2})");
    }
    // The icon style may be left out, and then counts as "normal".
    temas::guardar(archivo(), "original", true);
    EXPECT_EQ(json::leer(texto())["tema"]["iconos"], "normal");
}

TEST_F(GuardarTema, IdDesconocidoNoToca) {
    // The line break and spacing differ from what a save writes, so even rewriting the same
    // content would be noticed.
    const std::string antes = "{\r\n \"tema\": {\"id\": \"original\"}}";
    pruebas::escribir(archivo(), antes);
    for (const char* malo : {"", "nada", "Original", "normal"}) {
        try {
            temas::guardar(archivo(), malo, true, "normal");
            // Without this a call that throws nothing would pass unnoticed, since the check on the
            // message sits in the catch.
            ADD_FAILURE() << malo;
        } catch (const ErrorValidacion& e) {
            EXPECT_STREQ(e.what(), "Ese tema no existe");
        }
    }
    EXPECT_EQ(texto(), antes);
    // Refused before the file is looked at: a missing file does not change the error.
    EXPECT_THROW(temas::guardar(carpeta / "no_esta.json", "nada", false, "normal"), ErrorValidacion);
}

TEST_F(GuardarTema, DocumentoIlegibleNoSePisa) {
    // A missing config is an error, not a reason to start a new one holding nothing but the theme.
    EXPECT_THROW(temas::guardar(archivo(), "original", false, "normal"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(archivo()));
    // The first is cut short; the other two are valid JSON but not objects, so there is nowhere to
    // put the theme. In all three the file must keep its bytes, so that its contents can still be
    // rescued.
    for (const std::string malo : {"{\"a\": ", "[1, 2]", "null"}) {
        pruebas::escribir(archivo(), malo);
        EXPECT_ANY_THROW(temas::guardar(archivo(), "original", false, "normal")) << malo;
        EXPECT_EQ(texto(), malo);
    }
}

TEST_F(GuardarTema, OtrosEscritoresNoSePierden) {
    pruebas::escribir(archivo(), R"({"cuenta": 0})");
    constexpr int VECES = 50;
    // Both sides read the whole file, change their own key and write it all back. If the two could
    // overlap, one would restore an old count and the total would end below 50.
    std::thread otro([&] {
        for (int i = 0; i < VECES; ++i)
            documento::modificar_config(archivo(), [](Json& doc) { doc["cuenta"] = doc["cuenta"].get<int>() + 1; });
    });
    // The last round has i = 49, which is odd, so nord_arctic must be the theme left in the file.
    for (int i = 0; i < VECES; ++i) temas::guardar(archivo(), i % 2 ? "nord_arctic" : "original", i % 2 == 0, "normal");
    // The file is read after both writers have finished; the thread also uses this test's
    // variables, so it has to end before they do.
    otro.join();
    const Json doc = json::leer(texto());
    EXPECT_EQ(doc["cuenta"], VECES);
    EXPECT_EQ(doc["tema"]["id"], "nord_arctic");
}
