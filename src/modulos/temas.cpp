/*
 * Turns the theme catalogue into the JSON the tablet shows, and checks and stores the chosen
 * theme. The tables are built once, on first use: the CSS backgrounds of a theme are reduced to
 * one representative colour each, and contrast against those colours decides the text on the
 * buttons and on the accent and, in light themes, how far some colours are darkened. The list, the
 * id check, the stored choice and the contrast report read those shared tables, which do not
 * change afterwards. Storing a choice checks the id first, so a refused one leaves the document
 * alone.
 */
#include "modulos/temas.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>

#include "comun/valores.hpp"
#include "comun/documento.hpp"

namespace kestrin::temas {

using namespace detalle;

namespace {

// The dark colour assumed behind a translucent panel background.
constexpr Rgb FONDO_OSCURO = {20, 20, 25};

// Display names (and descriptions, where given) that tablets show in place of
// the catalogue's, free of brand names; an empty description keeps the catalogue's.
const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& NOMBRES_SIN_MARCAS() {
    static const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> t = {
        {"dracula_dev",
         {"Vampiro (Programador)", "Paleta morada, rosa, cian y verde menta, como la de muchos editores de código."}},
        {"nord_arctic", {"Ártico", ""}},
        {"classic_tavelpad_vibrant",
         {"Clásico Mejorado", "Evolución del aspecto original con degradados vivos y mejor contraste."}},
        {"macos_glass", {"Cristal esmerilado", "Transparencias con desenfoque de fondo y reflejos suaves."}},
    };
    return t;
}

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int valor_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Whether the character that starts at byte `pos` is a word character
// (a Unicode letter or number, or "_"), as a word boundary sees it.
bool de_palabra(std::string_view texto, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(texto[pos]);
    if (c < 0x80) return std::isalnum(c) || c == '_';
    std::u32string puntos = valores::a_puntos(texto.substr(pos, 4));
    if (puntos.empty()) return false;
    const UChar32 p = static_cast<UChar32>(puntos[0]);
    return u_isalpha(p) || u_getNumericValue(p) != U_NO_NUMERIC_VALUE;
}

// Every "#RRGGBB", or "#RGB" not followed by a word character, left to right.
std::vector<std::string_view> colores_hex(std::string_view css) {
    std::vector<std::string_view> hallados;
    std::size_t i = 0;
    while (i < css.size()) {
        if (css[i] == '#') {
            std::size_t k = 0;
            while (k < 6 && i + 1 + k < css.size() && es_hex(css[i + 1 + k])) ++k;
            // Six digits win whatever follows them: "#1E293BFF" gives "#1E293B", and its last two
            // digits are passed over as plain text.
            if (k == 6) {
                hallados.push_back(css.substr(i, 7));
                i += 7;
                continue;
            }
            // Four or five digits match neither form. With three, the next character decides:
            // "#abc;" holds a colour, "#abcz" does not. The size test comes first because
            // `de_palabra` reads the byte at that position.
            if (k == 3 && (i + 4 == css.size() || !de_palabra(css, i + 4))) {
                hallados.push_back(css.substr(i, 4));
                i += 4;
                continue;
            }
        }
        ++i;
    }
    return hallados;
}

// The inner text of the first "rgb(...)" or "rgba(...)" (lower case, anywhere).
std::optional<std::string_view> primer_rgb(std::string_view css) {
    for (std::size_t p = css.find("rgb"); p != std::string_view::npos; p = css.find("rgb", p + 1)) {
        std::size_t abre = p + 3;
        if (abre < css.size() && css[abre] == 'a' && abre + 1 < css.size() && css[abre + 1] == '(') ++abre;
        if (abre >= css.size() || css[abre] != '(') continue;
        const std::size_t cierra = css.find(')', abre + 1);
        if (cierra == std::string_view::npos) return std::nullopt;  // no later one can close either
        if (cierra == abre + 1) continue;
        return css.substr(abre + 1, cierra - abre - 1);
    }
    return std::nullopt;
}

double menor_contraste(const Rgb& color, const std::vector<Rgb>& fondos) {
    // Without this the result would be infinity, which meets any minimum.
    if (fondos.empty()) throw ErrorValidacion("No hay fondos con los que comparar el color");
    double menor = std::numeric_limits<double>::infinity();
    for (const auto& f : fondos) menor = std::min(menor, contraste(color, f));
    return menor;
}

std::string texto_hex(const Rgb& c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", static_cast<int>(valores::redondear(c[0])),
                  static_cast<int>(valores::redondear(c[1])), static_cast<int>(valores::redondear(c[2])));
    return buf;
}

}  // namespace

Rgb detalle::_hex_a_rgb(std::string_view h) {
    std::size_t inicio = h.find_first_not_of('#');
    std::string resto(inicio == std::string_view::npos ? std::string_view() : h.substr(inicio));
    // Each digit is doubled: "1AF" becomes "11AAFF", that is 17, 170, 255.
    if (resto.size() == 3) resto = {resto[0], resto[0], resto[1], resto[1], resto[2], resto[2]};
    Rgb rgb{};
    for (std::size_t canal = 0; canal < 3; ++canal) {
        const std::size_t desde = canal * 2;
        // The last channel may have a single digit: "12345" reads as 18, 52, 5. With four digits
        // the third part is empty and the colour is refused.
        const std::string_view parte =
            desde < resto.size() ? std::string_view(resto).substr(desde, 2) : std::string_view();
        if (parte.empty() || !std::all_of(parte.begin(), parte.end(), es_hex))
            throw ErrorValidacion("Color no válido: " + std::string(h));
        int v = 0;
        for (char c : parte) v = v * 16 + valor_hex(c);
        rgb[canal] = v;
    }
    return rgb;
}

Rgb detalle::_color_medio(std::string_view css, const Rgb& fondo) {
    const auto hex = colores_hex(css);
    const auto funcional = primer_rgb(css);
    if (funcional && hex.empty()) {
        std::string interior(*funcional);
        // A slash before the alpha counts as a comma, so "10, 20, 30 / 0.5" has four pieces. Every
        // piece must read as a number, even those after the fourth, which are then ignored.
        std::replace(interior.begin(), interior.end(), '/', ',');
        std::vector<double> partes;
        std::size_t desde = 0;
        while (true) {
            const std::size_t coma = interior.find(',', desde);
            const std::string pieza =
                interior.substr(desde, coma == std::string::npos ? std::string::npos : coma - desde);
            const auto n = valores::real_de_texto(pieza);
            if (!n) throw ErrorValidacion("Color no válido: " + std::string(css));
            partes.push_back(*n);
            if (coma == std::string::npos) break;
            desde = coma + 1;
        }
        if (partes.size() < 3) throw ErrorValidacion("Color no válido: " + std::string(css));
        // A missing alpha means opaque. "rgba(56, 189, 248, 0.25)" over 20, 20, 25 gives 29,
        // 62.25, 80.75.
        const double alfa = partes.size() > 3 ? partes[3] : 1.0;
        Rgb r;
        for (std::size_t i = 0; i < 3; ++i) r[i] = partes[i] * alfa + fondo[i] * (1 - alfa);
        return r;
    }
    if (!hex.empty()) {
        Rgb suma{0, 0, 0};
        for (auto h : hex) {
            const Rgb c = _hex_a_rgb(h);
            for (std::size_t i = 0; i < 3; ++i) suma[i] += c[i];
        }
        // Each colour weighs the same, and the stop positions of a gradient play no part:
        // "#2563EB" and "#1D4ED8" give 33, 88.5, 225.5.
        for (auto& s : suma) s /= static_cast<double>(hex.size());
        return suma;
    }
    return fondo;
}

double detalle::_luminancia(const Rgb& rgb) {
    auto canal = [](double c) {
        c = c / 255;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(rgb[0]) + 0.7152 * canal(rgb[1]) + 0.0722 * canal(rgb[2]);
}

// The lighter colour goes on top, so the order of the arguments does not matter. The ratio runs
// from 1 for equal luminances to 21 for black and white, which is 1.05 / 0.05.
double contraste(const Rgb& a, const Rgb& b) {
    const double la = _luminancia(a), lb = _luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// White reaches 3 while the button's luminance is at most 0.30. Above that the dark fallback has a
// contrast over 6, so it can be returned untested. `preferido` must be a hex colour, since
// anything else makes the conversion throw.
std::string detalle::_texto_legible(const Rgb& fondo_boton, const std::string& preferido) {
    for (const std::string& c : {preferido, std::string("#FFFFFF")})
        if (contraste(_hex_a_rgb(c), fondo_boton) >= 3) return c;
    return "#111111";
}

std::string detalle::_legible(const std::string& color, const std::vector<Rgb>& fondos, double minimo) {
    if (color.empty() || color[0] != '#') return color;
    Rgb c = _hex_a_rgb(color);
    double actual = menor_contraste(c, fondos);
    Rgb mejor = c;
    double mejor_contraste = actual;
    // The loop ends: a channel of 255 falls to 0.5 or less after 153 steps. A colour that already
    // meets the minimum skips it but is still rewritten in the long form, so "#abc" becomes
    // "#AABBCC".
    while (actual < minimo) {
        // Once every channel rounds to 0 no further step changes the text: the
        // minimum is either met by black or out of reach of any darkening.
        if (std::all_of(c.begin(), c.end(), [](double v) { return v <= 0.5; })) {
            if (menor_contraste({0, 0, 0}, fondos) >= minimo) return "#000000";
            return texto_hex(mejor);
        }
        for (auto& v : c) v *= 0.96;
        actual = menor_contraste(c, fondos);
        // When a background is darker than the colour, darkening can lower the contrast before
        // raising it, so the best step is kept apart from the current one.
        if (actual > mejor_contraste) {
            mejor = c;
            mejor_contraste = actual;
        }
    }
    return texto_hex(c);
}

Json detalle::_para_tablet(const temas_catalogo::Tema& t) {
    const Rgb fondo = _color_medio(t.bg_app, FONDO_OSCURO);
    Json textos = Json::array();
    for (const auto& entrada : t.tile_palette)
        textos.push_back(_texto_legible(_color_medio(entrada, fondo), t.tile_text_color));
    // A fill that is not a hex colour, such as a gradient, gives way to the accent. `_legible`
    // returns values without "#" unchanged, so a gradient could not be corrected below.
    const std::string& relleno = !t.volume_fill.empty() && t.volume_fill[0] == '#' ? t.volume_fill : t.accent_primary;

    Json v = Json::object();
    v["--fondo"] = t.bg_app;
    v["--cabecera"] = t.bg_topbar;
    v["--panel"] = t.bg_sidebar_volume;
    v["--texto"] = t.text_primary;
    v["--texto-2"] = t.text_secondary;
    v["--acento"] = t.accent_primary;
    v["--acento-2"] = t.accent_secondary;
    v["--boton-radio"] = t.tile_radius;
    v["--boton-borde"] = t.tile_border;
    v["--boton-sombra"] = t.tile_shadow;
    v["--boton-filtro"] = t.tile_backdrop_filter;
    v["--ok"] = t.status_ok;
    v["--alerta"] = t.status_warn;
    v["--vol-pista"] = t.volume_track;
    v["--vol-relleno"] = relleno;
    v["--letra"] = t.font_family + ", " + FUENTE_SEGURA;

    const bool claro = _luminancia(fondo) > 0.5;
    v["--es-claro"] = claro ? "1" : "0";
    // Taken from the catalogue, so it keeps the original accent even when `--acento` is darkened
    // below.
    v["--acento-noche"] = t.accent_primary;
    if (claro) {
        // A corrected colour has to stand out from all four of these surfaces, so the least
        // favourable one sets how far it is darkened.
        const std::vector<Rgb> fondos = {_color_medio(t.bg_app, fondo), _color_medio(t.bg_topbar, fondo),
                                         _color_medio(t.bg_sidebar_volume, fondo), _color_medio(t.volume_track, fondo)};
        const std::pair<const char*, double> corregir[] = {
            {"--texto-2", 4.5}, {"--acento", 4.5}, {"--ok", 3.2}, {"--alerta", 3.2}, {"--vol-relleno", 3.2}};
        for (const auto& [clave, minimo] : corregir) v[clave] = _legible(v[clave].get<std::string>(), fondos, minimo);
        v["--aviso"] = _legible("#F39C12", fondos, 3.2);
    }
    // Read back from `v` after the corrections, since a darkened accent can change the choice.
    // When black stays below 4.5 the accent's luminance is under 0.175, and white then gives more
    // than 4.6.
    const Rgb acento = _color_medio(v["--acento"].get<std::string>(), fondo);
    v["--sobre-acento"] = contraste({0, 0, 0}, acento) >= 4.5 ? "#000" : "#fff";

    std::string nombre = t.nombre, descripcion = t.descripcion;
    for (const auto& [id, textos_propios] : NOMBRES_SIN_MARCAS()) {
        if (id != t.id) continue;
        nombre = textos_propios.first;
        if (!textos_propios.second.empty()) descripcion = textos_propios.second;
    }
    Json botones = Json::array();
    for (const auto& entrada : t.tile_palette) botones.push_back(entrada);

    Json tema = Json::object();
    tema["id"] = t.id;
    tema["nombre"] = nombre;
    tema["descripcion"] = descripcion;
    tema["variables"] = std::move(v);
    tema["botones"] = std::move(botones);
    tema["textos_botones"] = std::move(textos);
    tema["claro"] = claro;
    return tema;
}

Tablas construir(const std::function<const temas_catalogo::Catalogo&()>& cargar) {
    Tablas t;
    const temas_catalogo::Catalogo* catalogo = nullptr;
    // Only the loading is guarded. A theme with an unreadable colour makes `_para_tablet` throw,
    // and that error leaves this function.
    try {
        catalogo = &cargar();
    } catch (const std::exception& e) {
        std::cout << "  (No se pudieron cargar los temas: " << e.what() << ")" << std::endl;
    } catch (...) {
        std::cout << "  (No se pudieron cargar los temas: error desconocido)" << std::endl;
    }
    t.estilos_iconos.insert("normal");
    if (!catalogo) return t;
    for (const auto& [id, tema] : *catalogo) {
        t.catalogo.push_back(tema);
        t.temas[id] = _para_tablet(tema);
        t.estilos_iconos.insert(id);
    }
    return t;
}

const Tablas& tablas() {
    // Initialised once, even when several threads call together. A failed load is kept as empty
    // tables and not tried again; if the building itself throws, the next call starts anew.
    static const Tablas t = construir(temas_catalogo::THEMES);
    return t;
}

Json lista() {
    Json l = Json::array();
    for (const auto& [id, tema] : tablas().temas.items()) l.push_back(tema);
    return l;
}

// "original" has no entry in the tables and is accepted without looking at them, so it stays
// available when the catalogue failed to load.
bool valido(const std::string& id) { return id == "original" || tablas().temas.contains(id); }

void cambiar(Json& doc, const std::string& id, bool mis_colores, const std::string& iconos) {
    if (!valido(id)) throw ErrorValidacion("Ese tema no existe");
    if (!doc.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    // "original" is a valid theme but not an icon style, so as `iconos` it also becomes "normal".
    const std::string estilo = tablas().estilos_iconos.count(iconos) ? iconos : "normal";
    Json tema = Json::object();
    tema["id"] = id;
    tema["mis_colores"] = mis_colores;
    tema["iconos"] = estilo;
    doc["tema"] = std::move(tema);
}

void guardar(const std::filesystem::path& archivo, const std::string& id, bool mis_colores, const std::string& iconos) {
    // Checked before the file is touched; `cambiar` repeats the check for callers that hold a
    // document of their own.
    if (!valido(id)) throw ErrorValidacion("Ese tema no existe");
    documento::modificar_config(archivo, [&](Json& doc) { cambiar(doc, id, mis_colores, iconos); });
}

std::vector<std::string> informe_contraste() {
    std::vector<std::string> lineas;
    const Tablas& t = tablas();
    for (const auto& tema : t.catalogo) {
        // Must be the same base colour that `_para_tablet` uses, or the ratio reported would not
        // be the one that led to the change.
        const Rgb fondo = _color_medio(tema.bg_app, FONDO_OSCURO);
        const Json& textos = t.temas.at(tema.id).at("textos_botones");
        for (std::size_t i = 0; i < tema.tile_palette.size() && i < textos.size(); ++i) {
            const std::string nuevo = textos[i].get<std::string>();
            if (nuevo == tema.tile_text_color) continue;
            const double antes = contraste(_hex_a_rgb(tema.tile_text_color), _color_medio(tema.tile_palette[i], fondo));
            char razon[32];
            std::snprintf(razon, sizeof razon, "%.1f", antes);
            lineas.push_back(tema.nombre + ": botón " + valores::cortar(tema.tile_palette[i], 30) + " texto " +
                             tema.tile_text_color + " (" + razon + ") -> " + nuevo);
        }
    }
    return lineas;
}

}  // namespace kestrin::temas
