/*
 * Finds, makes and stores the pictures shown on buttons, all as files in one folder. For an
 * automatic icon, the button's fields give a file name; a stored file is returned at once, and
 * otherwise the catalogue, a program's shell icon or the icons of a web page are tried, with a
 * ".fallo" marker left behind when nothing comes of it. Uploaded pictures are checked, stored
 * under the button's id and found again through an index that is rebuilt when the folder changes.
 * Images are written under a temporary name first, so the lookups by prefix meet whole files.
 */
#include "modulos/iconos.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <pcre2.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "comun/archivos.hpp"
#include "comun/huella.hpp"
#include "comun/imagen.hpp"
#include "comun/registro.hpp"
#include "comun/azar.hpp"
#include "comun/base64.hpp"
#include "comun/http_cliente.hpp"
#include "comun/hijos.hpp"
#include "comun/programa.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"
#include "comun/vigia.hpp"
#include "modulos/catalogo.hpp"
#include "plataforma/iconos.hpp"
#include "plataforma/procesos.hpp"

namespace kestrin::iconos {

namespace fs = std::filesystem;
using namespace detalle;

namespace {

constexpr const char* AGENTE = "Mozilla/5.0 (TavelpadCasero)";
// Written in lower case because it is compared with text that was lowered first.
constexpr std::string_view PREFIJO_APP = "shell:appsfolder\\";

// A text shorter than `inicio` gives a shorter piece and so compares unequal; no length check is
// needed.
bool empieza(std::string_view s, std::string_view inicio) { return s.substr(0, inicio.size()) == inicio; }

// ---- Regular expressions ----

// A PCRE2 expression, compiled once, searched from any thread.
class Patron {
public:
    // The expressions are constants in this file, so one that does not compile is a programming
    // error and throws logic_error instead of counting as "no match".
    Patron(const char* expresion, std::uint32_t opciones) {
        int error = 0;
        PCRE2_SIZE donde = 0;
        codigo_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expresion), PCRE2_ZERO_TERMINATED, opciones, &error,
                                &donde, nullptr);
        if (codigo_ == nullptr) throw std::logic_error("Un patrón de los iconos no compila");
    }
    ~Patron() { pcre2_code_free(codigo_); }
    // The object owns `codigo_`; a copy would free the same compiled expression twice.
    Patron(const Patron&) = delete;
    Patron& operator=(const Patron&) = delete;

    // Byte offsets into the searched text, `fin` being one past the match. grupos[0] holds group
    // 1, not the whole match.
    struct Hallazgo {
        std::size_t inicio = 0, fin = 0;
        std::vector<std::optional<std::string>> grupos;  // 1, 2, …
    };
    // The first match at or after `desde`; none.
    std::optional<Hallazgo> buscar(std::string_view texto, std::size_t desde = 0, std::uint32_t opciones = 0) const {
        // Each search makes its own match data. The compiled expression is only read, which is
        // what lets several threads share one Patron.
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
            pcre2_match_data_create_from_pattern(codigo_, nullptr), &pcre2_match_data_free);
        if (!datos) throw std::bad_alloc();
        const int n = pcre2_match(codigo_, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), desde, opciones,
                                  datos.get(), nullptr);
        if (n == PCRE2_ERROR_NOMATCH) return std::nullopt;
        // Any other negative value is a failed search, for example a text that is not valid UTF-8
        // under PCRE2_UTF. Callers therefore clean their text first or compile with
        // PCRE2_MATCH_INVALID_UTF.
        if (n < 0) throw std::runtime_error("Un patrón de los iconos no se pudo buscar");
        const PCRE2_SIZE* v = pcre2_get_ovector_pointer(datos.get());
        Hallazgo h;
        h.inicio = v[0];
        h.fin = v[1];
        std::uint32_t grupos = 0;
        pcre2_pattern_info(codigo_, PCRE2_INFO_CAPTURECOUNT, &grupos);
        // `n` is one more than the highest group that took part, so later groups have to be filled
        // in as none. With two groups where only the first matched, n is 2 and group 2 becomes
        // nullopt. The vector thus has one entry for every group of the pattern, and callers may
        // index it without checking its size.
        for (std::uint32_t g = 1; g <= grupos; ++g) {
            if (static_cast<int>(g) < n && v[2 * g] != PCRE2_UNSET)
                h.grupos.emplace_back(std::string(texto.substr(v[2 * g], v[2 * g + 1] - v[2 * g])));
            else h.grupos.emplace_back(std::nullopt);
        }
        return h;
    }

private:
    pcre2_code* codigo_ = nullptr;
};

// PCRE2_UCP is left out on purpose of the digit patterns: without it \d matches ASCII digits only,
// which the size arithmetic in _icono_web() relies on.
constexpr std::uint32_t HTML = PCRE2_CASELESS | PCRE2_UTF;

// The first group of the first match, none without one.
std::optional<std::string> primer_grupo(const Patron& p, std::string_view texto) {
    auto h = p.buscar(texto);
    if (!h || h->grupos.empty()) return std::nullopt;
    return h->grupos[0];
}

// ---- Addresses ----

bool caracter_de_esquema(char c, bool primero) {
    const bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (primero) return letra;
    return letra || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Leading blanks and control characters are no part of an address.
std::string_view sin_controles(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    return s;
}

// The scheme of an address in lower case ("" when it has none): the text
// before the first ":", when it is a valid scheme.
std::string esquema_de(std::string_view url) {
    url = sin_controles(url);
    const auto dos = url.find(':');
    if (dos == std::string_view::npos || dos == 0) return "";
    for (std::size_t i = 0; i < dos; ++i)
        if (!caracter_de_esquema(url[i], i == 0)) return "";
    return valores::minusculas(url.substr(0, dos));
}

// An address in its five parts (RFC 3986).
struct Url {
    std::optional<std::string> esquema, autoridad, consulta, fragmento;
    std::string ruta;
};

Url partir_url(std::string_view s) {
    Url u;
    s = sin_controles(s);
    // Lowering does not change the length here, so the size of the lowered scheme also measures
    // the original one, whose spelling is kept. The extra 1 below skips the colon.
    const std::string esquema = esquema_de(s);
    if (!esquema.empty()) {
        u.esquema = std::string(s.substr(0, esquema.size()));
        s.remove_prefix(esquema.size() + 1);
    }
    if (empieza(s, "//")) {
        s.remove_prefix(2);
        // The authority runs to the first "/", "?" or "#". Here and below, min() turns "not found"
        // into the end of the text.
        const auto fin = std::min(s.find_first_of("/?#"), s.size());
        u.autoridad = std::string(s.substr(0, fin));
        s.remove_prefix(fin);
    }
    const auto fin_ruta = std::min(s.find_first_of("?#"), s.size());
    u.ruta = std::string(s.substr(0, fin_ruta));
    s.remove_prefix(fin_ruta);
    if (!s.empty() && s.front() == '?') {
        // The text still starts with "?", so the length leaves out both marks: in "?q=1#z" the "#"
        // is at 4, the three characters "q=1" are taken and "#z" remains for the fragment.
        const auto almohadilla = std::min(s.find('#'), s.size());
        u.consulta = std::string(s.substr(1, almohadilla - 1));
        s.remove_prefix(almohadilla);
    }
    if (!s.empty() && s.front() == '#') u.fragmento = std::string(s.substr(1));
    return u;
}

std::string unir_url(const Url& u) {
    std::string r;
    if (u.esquema) r += *u.esquema + ":";
    if (u.autoridad) r += "//" + *u.autoridad;
    r += u.ruta;
    if (u.consulta) r += "?" + *u.consulta;
    if (u.fragmento) r += "#" + *u.fragmento;
    return r;
}

// "." and ".." segments taken out of a path (RFC 3986, 5.2.4).
std::string sin_puntos(std::string entrada) {
    std::string salida;
    auto quitar_ultimo = [&salida] {
        // "/a/b" becomes "/a". With no slash left everything goes, so surplus ".." segments stop
        // at the root instead of failing.
        const auto barra = salida.rfind('/');
        salida.erase(barra == std::string::npos ? 0 : barra);
    };
    // Every branch shortens the input, so the loop ends. For "/a/b/../c" the output grows to
    // "/a/b", the ".." cuts it back to "/a", and "/c" makes it "/a/c".
    while (!entrada.empty()) {
        if (empieza(entrada, "../")) {
            entrada.erase(0, 3);
        } else if (empieza(entrada, "./")) {
            entrada.erase(0, 2);
        } else if (empieza(entrada, "/./")) {
            // Only two of the three characters go: the second slash stays as the start of the next
            // segment. The "/../" case keeps its last slash for the same reason.
            entrada.erase(0, 2);
        } else if (entrada == "/.") {
            entrada = "/";
        } else if (empieza(entrada, "/../")) {
            entrada.erase(0, 3);
            quitar_ultimo();
        } else if (entrada == "/..") {
            entrada = "/";
            quitar_ultimo();
        } else if (entrada == "." || entrada == "..") {
            entrada.clear();
        } else {
            // A leading slash belongs to the segment it precedes, so the search for the next one
            // starts behind it. At least one character is moved each time.
            const auto fin = std::min(entrada.find('/', entrada.front() == '/' ? 1 : 0), entrada.size());
            salida += entrada.substr(0, fin);
            entrada.erase(0, fin);
        }
    }
    return salida;
}

}  // namespace

std::string detalle::_resolver(const std::string& base, const std::string& referencia) {
    const Url r = partir_url(referencia);
    if (r.esquema) return std::string(sin_controles(referencia));
    const Url b = partir_url(base);
    Url t;
    t.esquema = b.esquema;
    if (r.autoridad) {
        t.autoridad = r.autoridad;
        t.ruta = sin_puntos(r.ruta);
        t.consulta = r.consulta;
    } else {
        t.autoridad = b.autoridad;
        // A reference without a path stays on the base page: "?v=2" replaces only the query, while
        // "#x" or an empty text keeps the base query too.
        if (r.ruta.empty()) {
            t.ruta = b.ruta;
            t.consulta = r.consulta ? r.consulta : b.consulta;
        } else {
            if (r.ruta.front() == '/') {
                t.ruta = sin_puntos(r.ruta);
            } else if (b.autoridad && b.ruta.empty()) {
                t.ruta = sin_puntos("/" + r.ruta);
            } else {
                // The last segment of the base is its document name and is dropped; the slash
                // before it is kept.
                const auto barra = b.ruta.rfind('/');
                t.ruta = sin_puntos((barra == std::string::npos ? "" : b.ruta.substr(0, barra + 1)) + r.ruta);
            }
            t.consulta = r.consulta;
        }
    }
    t.fragmento = r.fragmento;
    return unir_url(t);
}

namespace {

// The host of an address in lower case, without user, port or the brackets
// of an IPv6 address; "" without one. Unbalanced brackets, or brackets
// round something that is no IPv6 address, cannot be parsed.
std::string host_de(const Url& u) {
    if (!u.autoridad) return "";
    std::string a = *u.autoridad;
    // The last "@" ends the user part, so an "@" inside a password does not end up in the host.
    const auto arroba = a.rfind('@');
    if (arroba != std::string::npos) a.erase(0, arroba + 1);
    const bool abre = a.find('[') != std::string::npos, cierra = a.find(']') != std::string::npos;
    if (abre != cierra) throw ErrorValidacion("Dirección web no válida");
    std::string host;
    if (abre) {
        const auto fin = a.find(']');
        // Text between the user part and the "[" leaves the host empty, which is refused below.
        host = a.front() == '[' ? a.substr(1, fin - 1) : "";
        // inet_pton only checks the text; the binary address it writes is not used.
        in6_addr v6{};
        if (host.empty() || ::inet_pton(AF_INET6, host.c_str(), &v6) != 1)
            throw ErrorValidacion("Dirección web no válida");
    } else {
        // Everything from the first colon on is the port. That is correct only here, since an IPv6
        // address, full of colons, took the other branch.
        host = a.substr(0, a.find(':'));
    }
    for (auto& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

// A host as it stands in an address (an IPv6 address in brackets).
std::string host_en_url(const std::string& host) {
    // host_de() takes the brackets off, so they have to return before the host is compared with or
    // put into an address. A colon can only come from IPv6, because the other branch of host_de()
    // cuts at it.
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// "%XX" escapes decoded; a "%" that starts none stays as it is.
std::string sin_escapes(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist and be hexadecimal: "%41" gives 4 * 16 + 1 = 65, the letter "A",
        // while "%4" at the end is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            r.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
            i += 2;
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

// The media type of a Content-Type: before any ";", trimmed, lower case;
// "text/plain" for none or one without exactly one "/".
std::string tipo_medio(std::string_view cabecera) {
    std::string t = valores::minusculas(valores::quitar_blancos(cabecera.substr(0, cabecera.find(';'))));
    if (std::count(t.begin(), t.end(), '/') != 1) return "text/plain";
    return t;
}

// The body and media type a data URL stands for (RFC 2397).
Descarga de_url_de_datos(std::string_view url, std::size_t maximo) {
    const auto coma = url.find(',');
    if (coma == std::string_view::npos) throw http_cliente::ErrorHttp("Dirección de datos no válida");
    // For "data:image/png;base64,AAAA" this is "image/png;base64"; the marker is cut off below and
    // leaves "image/png".
    std::string cabeza(url.substr(url.find(':') + 1, coma - url.find(':') - 1));
    // Escapes are decoded before Base64, since characters such as "+" or "=" may arrive as "%2B"
    // and "%3D".
    std::string cuerpo = sin_escapes(url.substr(coma + 1));
    const std::string marca = ";base64";
    if (cabeza.size() >= marca.size() && valores::minusculas(cabeza.substr(cabeza.size() - marca.size())) == marca) {
        cabeza.resize(cabeza.size() - marca.size());
        auto bytes = base64::decodificar(cuerpo);
        if (!bytes) throw http_cliente::ErrorHttp("Dirección de datos no válida");
        cuerpo = std::move(*bytes);
    }
    // One byte more than the limit is kept, so that the caller can tell a body that was too large
    // from one that fits exactly.
    if (cuerpo.size() > maximo + 1) cuerpo.resize(maximo + 1);
    return {std::move(cuerpo), tipo_medio(cabeza.empty() ? "text/plain" : cabeza)};
}

// ---- Files of the folder ----

// The entries of the folder whose name starts with `prefijo`, in the
// order the folder lists them. A folder that cannot be listed throws.
std::vector<fs::path> con_prefijo(const std::string& prefijo) {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(CARPETA()))
        if (empieza(e.path().filename().string(), prefijo)) r.push_back(e.path());
    return r;
}

// Writes a file of the folder whole or not at all, through a temporary
// name that no pattern of the folder matches: a reader never sees a part.
void escribir_entero(const fs::path& destino, std::string_view bytes) {
    // The random part keeps two writers of the same icon apart. The leading dot keeps the file out
    // of the "auto_" and "subido_" lookups, and the same folder lets it take its final name
    // without crossing file systems.
    const fs::path temporal = destino.parent_path() / (".nuevo-" + azar::hex(8, false) + ".tmp");
    try {
        archivos::escribir_atomico(destino, bytes, temporal);
    } catch (...) {
        // The error_code form does not throw, so a failed removal cannot take the place of the
        // error being passed on.
        std::error_code ec;
        fs::remove(temporal, ec);
        throw;
    }
}

std::string texto_de_campo(const Json& boton, const char* clave) {
    // A button that is no object and a missing key both count as an empty text, so callers need no
    // checks of their own.
    if (!boton.is_object() || !boton.contains(clave)) return "";
    return valores::texto_de(boton[clave]);
}

// The shell icon of a program as an image, none when it gives none.
std::optional<Imagen> icono_de_programa(const std::string& programa) {
    auto png = _icono_windows(programa);
    if (!png || png->empty()) return std::nullopt;
    return Imagen{std::move(*png), "png"};
}

// PNG numbers are big-endian, so the highest byte goes first: 32 becomes 00 00 00 20.
void poner_u32(std::string& r, std::uint32_t v) {
    for (int desplazamiento = 24; desplazamiento >= 0; desplazamiento -= 8)
        r.push_back(static_cast<char>((v >> desplazamiento) & 0xFF));
}

// One PNG chunk: length, type, data, and the CRC-32 of type and data.
std::string trozo(std::string_view tipo, std::string_view datos) {
    std::string r;
    // 12 bytes surround the data: four each for length, type and CRC.
    r.reserve(12 + datos.size());
    poner_u32(r, static_cast<std::uint32_t>(datos.size()));
    r += tipo;
    r += datos;
    // The second call continues from the first one's value, which gives the CRC of both pieces as
    // if they were joined. The length field is not part of it.
    uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(tipo.data()), tipo.size());
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(datos.data()), datos.size());
    poner_u32(r, static_cast<std::uint32_t>(crc));
    return r;
}

}  // namespace

fs::path CARPETA() { return programa::CARPETA() / "iconos"; }

// The result doubles as the file extension under which the upload is stored.
std::optional<std::string> tipo_subida(std::string_view bytes) {
    const auto f = imagen::formato_de(bytes);
    if (!f) return std::nullopt;
    switch (*f) {
        case imagen::Formato::PNG:
            return "png";
        case imagen::Formato::JPEG:
            return "jpg";
        case imagen::Formato::WEBP:
            return "webp";
    }
    return std::nullopt;
}

// The id becomes part of a file name, so no slash may pass. The dot is excluded as well: the
// lookups take the id to end at a dot, and "subido_a." must match files of "a" only.
bool id_valido(std::string_view id) {
    if (id.empty() || id.size() > 60) return false;
    for (char c : id) {
        bool bien = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!bien) return false;
    }
    return true;
}

// ---- PNG writer ----

std::string detalle::_png(int ancho, int alto, std::string_view rgba) {
    // Four bytes per pixel. `rgba` must hold ancho * alto * 4 bytes, row after row from the top.
    const std::size_t fila = static_cast<std::size_t>(ancho) * 4;
    std::string lineas;
    lineas.reserve(static_cast<std::size_t>(alto) * (fila + 1));
    for (int y = 0; y < alto; ++y) {
        lineas.push_back('\0');  // filter type 0: none
        lineas.append(rgba.substr(static_cast<std::size_t>(y) * fila, fila));
    }
    std::string cabecera;
    poner_u32(cabecera, static_cast<std::uint32_t>(ancho));
    poner_u32(cabecera, static_cast<std::uint32_t>(alto));
    // The length is given explicitly because the text holds zero bytes, at which a plain literal
    // would end.
    cabecera += std::string("\x08\x06\x00\x00\x00", 5);
    // compressBound() gives the worst-case size, so the buffer is large enough. `largo` goes in as
    // the room available and comes out as the bytes written, to which the stream is then cut.
    uLongf largo = compressBound(lineas.size());
    std::string flujo(largo, '\0');
    const int r = compress2(reinterpret_cast<Bytef*>(flujo.data()), &largo,
                            reinterpret_cast<const Bytef*>(lineas.data()), lineas.size(), 9);
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r != Z_OK) throw std::runtime_error("No pude comprimir el icono");
    flujo.resize(largo);
    return std::string("\x89PNG\r\n\x1a\n", 8) + trozo("IHDR", cabecera) + trozo("IDAT", flujo) + trozo("IEND", "");
}

// ---- Program icon from the desktop ----

std::optional<std::string> detalle::_png_de_mapa(int ancho, int alto, std::string bgra) {
    // The loops below index without checks and rely on this: four bytes per pixel and no padding
    // between rows.
    if (ancho < 0 || alto < 0 || bgra.size() != static_cast<std::size_t>(ancho) * static_cast<std::size_t>(alto) * 4)
        throw std::runtime_error("Mapa de bits del icono mal formado");
    auto byte = [&bgra](std::size_t i) { return static_cast<unsigned char>(bgra[i]); };
    const std::size_t n = bgra.size();
    // Alpha repair: no alpha at all is an opaque icon; colour never above its
    // alpha is premultiplied and made straight again.
    bool sin_alfa = true, premultiplicado = true;
    // One pass settles both questions. A single pixel with any alpha clears the first flag; a
    // single pixel with a colour above its alpha, such as 200 at alpha 128, proves straight
    // colours and clears the second.
    for (std::size_t i = 0; i < n; i += 4) {
        const unsigned a = byte(i + 3);
        if (a != 0) sin_alfa = false;
        if (std::max({byte(i), byte(i + 1), byte(i + 2)}) > a) premultiplicado = false;
    }
    if (sin_alfa) {
        // Left at zero, the alpha would make the whole icon invisible and the crop below would
        // find nothing.
        for (std::size_t i = 0; i < n; i += 4) bgra[i + 3] = static_cast<char>(0xFF);
    } else if (premultiplicado) {
        for (std::size_t i = 0; i < n; i += 4) {
            const unsigned a = byte(i + 3);
            // Alpha 0 would divide by zero, and at 255 the colours are already right.
            if (a == 0 || a == 255) continue;
            // Colour 64 at alpha 128 becomes 64 * 255 / 128 = 127, rounded down. The alpha itself
            // is not touched.
            for (std::size_t c = i; c < i + 3; ++c) bgra[c] = static_cast<char>(std::min(255u, byte(c) * 255u / a));
        }
    }
    std::string rgba(n, '\0');
    for (std::size_t i = 0; i < n; i += 4) {
        // Blue and red change places, as PNG wants the order red, green, blue, alpha.
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    // The box of the visible pixels (alpha other than 0), nothing added.
    const std::size_t w = static_cast<std::size_t>(ancho), h = static_cast<std::size_t>(alto);
    auto visible = [&rgba, w](std::size_t x, std::size_t y) { return rgba[(y * w + x) * 4 + 3] != 0; };
    // Rows are added from top to bottom, so the first and last entries are the upper and lower
    // edges of the box.
    std::vector<std::size_t> filas;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (visible(x, y)) {
                filas.push_back(y);
                break;
            }
    // Only a map without pixels gets here: one without any alpha was made opaque above.
    if (filas.empty()) return std::nullopt;
    // The limits start at the opposite ends so that the first visible pixel sets both. `x1` is one
    // past the last column: visible columns 3 to 7 give x0 = 3, x1 = 8 and a width of 5.
    std::size_t x0 = w, x1 = 0;
    for (std::size_t y : filas)
        for (std::size_t x = 0; x < w; ++x)
            if (visible(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x + 1);
            }
    const std::size_t y0 = filas.front(), y1 = filas.back() + 1;
    std::string recorte;
    recorte.reserve((x1 - x0) * (y1 - y0) * 4);
    for (std::size_t y = y0; y < y1; ++y) recorte.append(rgba, (y * w + x0) * 4, (x1 - x0) * 4);
    return _png(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), recorte);
}

std::optional<std::string> detalle::_icono_windows(const std::string& ruta, int tam) {
    auto mapa = plataforma::iconos::icono_programa(ruta, tam);
    if (!mapa) return std::nullopt;
    return _png_de_mapa(mapa->ancho, mapa->alto, std::move(mapa->bgra));
}

// ---- Program and link-handler lookup ----

std::optional<std::string> detalle::_ruta_programa(const std::string& valor) {
    std::string texto = valores::quitar_blancos(valor);
    // Removes quotes at both ends, as in a path pasted from a command line. A text of nothing but
    // quotes becomes empty and gives no program.
    const auto a = texto.find_first_not_of('"');
    texto = a == std::string::npos ? "" : texto.substr(a, texto.find_last_not_of('"') - a + 1);
    if (texto.empty()) return std::nullopt;
    // Names an installed app and not a file, so it is returned in its own spelling without looking
    // for it on disk.
    if (valores::minusculas(texto.substr(0, PREFIJO_APP.size())) == PREFIJO_APP) return texto;
    std::error_code ec;
    // An absolute path that does not exist is not given up: its file name is still looked for
    // among the running programs, and then on the PATH.
    if (texto.front() == '/' && fs::exists(texto, ec)) return texto;
    // A running program of that file name: its executable.
    const std::string buscado = valores::minusculas(fs::path(texto).filename().string());
    if (!buscado.empty())
        for (const auto& p : plataforma::procesos::lista()) {
            // Several processes can share a name. One whose executable cannot be told is passed
            // over for the next.
            if (!p.nombre || valores::minusculas(*p.nombre) != buscado) continue;
            auto exe = plataforma::procesos::ruta(p.pid);
            if (exe && !exe->empty()) return exe;
        }
    if (auto encontrado = hijos::buscar_en_path(texto)) return encontrado->string();
    return std::nullopt;
}

std::optional<std::string> detalle::_programa_de_protocolo(const std::string& esquema) {
    // The first word of the command line is the program: `"/opt/a b/x" %u` gives "/opt/a b/x" and
    // `/usr/bin/x %u` gives "/usr/bin/x". PCRE2_MATCH_INVALID_UTF lets a line with broken UTF-8 be
    // searched instead of failing.
    static const Patron COMANDO(R"re(\s*"([^"]+)"|\s*(\S+))re", PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF);
    auto linea = plataforma::iconos::manejador(esquema);
    if (!linea) return std::nullopt;
    auto h = COMANDO.buscar(*linea, 0, PCRE2_ANCHORED);
    if (!h) return std::nullopt;
    // The alternatives exclude each other, so exactly one group is set after a match.
    if (h->grupos[0]) return h->grupos[0];
    return h->grupos[1];
}

// ---- Web icons ----

std::chrono::steady_clock::time_point detalle::_plazo_web() {
    // A moment and not a duration, so that several downloads can share what is left of it.
    return std::chrono::steady_clock::now() +
           programa::espera("KESTRIN_PRUEBA_DESCARGA_ICONO_MS", std::chrono::seconds(10));
}

Descarga detalle::_bajar(const std::string& url, std::size_t maximo, const std::optional<std::string>& pagina,
                         std::optional<std::chrono::steady_clock::time_point> hasta) {
    // A data URL carries its own content: nothing is fetched, and `pagina` and `hasta` play no
    // part.
    if (esquema_de(url) == "data") return de_url_de_datos(sin_controles(url), maximo);
    http_cliente::Peticion p;
    p.url = url;
    p.agente = AGENTE;
    p.espera = std::chrono::seconds(6);
    // Without a shared limit from the caller, this download gets one of its own.
    p.hasta = hasta ? *hasta : _plazo_web();
    p.redirecciones = 10;
    // As with data URLs, the extra byte shows the caller that a body went past the limit; the
    // check is the caller's job.
    p.maximo = maximo + 1;
    p.cortar = true;
    // Giving `pagina` turns the screening on for every host but that one; leaving it out turns it
    // off entirely.
    if (pagina) {
        p.solo_internet = true;
        p.host_sin_mirar = *pagina;
    }
    http_cliente::Respuesta r = http_cliente::pedir(p);
    if (r.estado < 200 || r.estado > 299)
        throw http_cliente::ErrorHttp("Error HTTP " + std::to_string(r.estado), r.estado);
    return {std::move(r.cuerpo), tipo_medio(r.tipo)};
}

// Works in two steps: it collects icon addresses from the page's link elements, then downloads
// them from the largest to the smallest until one is a usable image. The favicon service comes
// last, so it also serves pages that could not be read or name no icon. None is returned for other
// schemes and for addresses without a host.
std::optional<Imagen> detalle::_icono_web(const std::string& direccion) {
    static const Patron LINK(R"re(<link\b[^>]*>)re", HTML);
    static const Patron REL(R"re(rel=["\']([^"\']+))re", HTML);
    static const Patron HREF(R"re(href=["\']([^"\']+))re", HTML);
    static const Patron SIZES(R"re(sizes=["\'](\d+))re", HTML);

    const std::string url(sin_controles(direccion));
    const Url partes = partir_url(url);
    const std::string esquema = partes.esquema ? valores::minusculas(*partes.esquema) : "";
    if (esquema != "http" && esquema != "https") return std::nullopt;
    const std::string host = host_de(partes);
    if (host.empty()) return std::nullopt;
    // The page is the one the user named: its own host is not screened
    // (pages of the local network are wanted), every other one is.
    const std::string propio = host_en_url(host);

    struct Candidato {
        std::uint64_t lado;
        std::string direccion;
    };
    std::vector<Candidato> candidatos;
    // One limit for the page and every candidate together: a site that
    // drips its answers cannot hold the search for longer.
    const auto hasta = _plazo_web();
    try {
        // The patterns require valid UTF-8, and one stray byte in the page would make the search
        // throw, so such bytes are dealt with first.
        const std::string html = valores::sin_bytes_invalidos(_bajar(url, MAX_SUBIDA, propio, hasta).cuerpo);
        for (std::size_t desde = 0; desde < html.size();) {
            auto l = LINK.buscar(html, desde);
            if (!l) break;
            // Moves on by at least one byte, so the loop ends whatever the pattern matches.
            desde = std::max(l->fin, l->inicio + 1);
            const std::string_view elemento = std::string_view(html).substr(l->inicio, l->fin - l->inicio);
            const auto rel = primer_grupo(REL, elemento);
            const auto href = primer_grupo(HREF, elemento);
            if (!rel || !href) continue;
            const std::string tipo = valores::minusculas(*rel);
            // A search for part of the text, since `rel` may hold several words: "shortcut icon"
            // and "apple-touch-icon" both count.
            if (tipo.find("icon") == std::string::npos) continue;
            // Assumed sizes for links that state none. They also stay for sizes="any", which has
            // no digits to read.
            std::uint64_t lado = tipo.find("apple") != std::string::npos ? 180 : 32;
            if (auto cifras = primer_grupo(SIZES, elemento)) {
                lado = 0;
                // Only the first number counts: "192x192" gives 1, 19, 192. A number too large for
                // 64 bits stays at the maximum instead of wrapping round to a small one.
                for (char c : *cifras)
                    lado = lado > (std::numeric_limits<std::uint64_t>::max() - 9) / 10
                               ? std::numeric_limits<std::uint64_t>::max()
                               : lado * 10 + static_cast<std::uint64_t>(c - '0');
            }
            candidatos.push_back({lado, _resolver(url, *href)});
        }
    } catch (const std::exception&) {
        // What was found before the failure is still tried.
    }
    // Largest first. Equal sizes are ordered by address, so the result does not depend on the
    // order of the links in the page.
    std::stable_sort(candidatos.begin(), candidatos.end(), [](const Candidato& a, const Candidato& b) {
        return a.lado != b.lado ? a.lado > b.lado : a.direccion > b.direccion;
    });
    std::optional<std::string> pagina = propio;
    // Taken before the service is added, so it is exactly the service's position. Adding it after
    // the sort keeps it last.
    const std::size_t servicio = candidatos.size();
    candidatos.push_back({0, servicios::url(servicios::Servicio::FAVICONS) + "?domain=" + host + "&sz=128"});
    for (std::size_t i = 0; i < candidatos.size(); ++i) {
        try {
            // The favicon service is a fixed outside service, not screened.
            Descarga d = _bajar(candidatos[i].direccion, MAX_SUBIDA, i == servicio ? std::nullopt : pagina, hasta);
            // Bodies of 100 bytes or fewer are passed over as well, as too small to be a real
            // icon.
            if (d.cuerpo.size() > MAX_SUBIDA || d.cuerpo.size() <= 100) continue;
            if (!empieza(d.tipo, "image/") || d.tipo == "image/svg+xml") continue;
            std::string extension = "png";
            if (d.tipo == "image/x-icon" || d.tipo == "image/vnd.microsoft.icon") extension = "ico";
            else if (d.tipo == "image/jpeg") extension = "jpg";
            else if (d.tipo == "image/webp") extension = "webp";
            return Imagen{std::move(d.cuerpo), extension};
        } catch (const std::exception&) {
            // The next candidate.
        }
    }
    return std::nullopt;
}

// ---- Cache key ----

std::string detalle::_clave(const Json& boton) {
    // These three fields decide which icon a button gets, so buttons that agree in them share one
    // file, and a change to one of them leads to a new name. Other fields of the button have no
    // effect on the key.
    const std::string texto = texto_de_campo(boton, "accion") + "|" + texto_de_campo(boton, "valor") + "|" +
                              texto_de_campo(boton, "si_no_esta");
    return huella::sha1_hex(texto, 8);
}

// ---- Automatic icons ----

std::optional<Imagen> detalle::_crear_auto(const Json& boton) {
    const std::string accion = texto_de_campo(boton, "accion");
    const std::string valor = texto_de_campo(boton, "valor");
    // The catalogue goes first, whatever the action is. An origin other than "exe" is a picture
    // ready to use; a program without a shell icon falls through to the rules for the action.
    if (auto origen = catalogo::icono_de(valor)) {
        if (origen->tipo != "exe") return Imagen{archivos::leer_texto(origen->ruta), "jpg"};
        if (auto img = icono_de_programa(origen->ruta.string())) return img;
    }
    std::optional<std::string> programa;
    if (accion == "web") {
        const std::string esquema = esquema_de(valor);
        if (esquema == "http" || esquema == "https") return _icono_web(valor);
        // An address such as "mailto:x" has no page to fetch, so it gets the icon of the program
        // that handles its scheme.
        if (!esquema.empty()) programa = _programa_de_protocolo(esquema);
    } else if (accion == "enfocar") {
        // The program to start when the window is missing is tried first; `valor` only serves when
        // that leads nowhere.
        const std::string si_no_esta = texto_de_campo(boton, "si_no_esta");
        if (!si_no_esta.empty()) programa = _ruta_programa(si_no_esta);
        if (!programa) programa = _ruta_programa(valor);
    } else if (accion == "abrir") {
        const std::string bajo = valores::minusculas(valor);
        if (empieza(bajo, "http://") || empieza(bajo, "https://")) return _icono_web(valor);
        programa = _ruta_programa(valor);
    } else if (accion == "claude") {
        programa = catalogo::app_inicio("Claude");
    } else {
        return std::nullopt;
    }
    if (!programa) return std::nullopt;
    return icono_de_programa(*programa);
}

std::optional<fs::path> icono_auto(const Json& boton) {
    archivos::carpeta_privada(CARPETA());
    const std::string nombre = "auto_" + _clave(boton);
    // The dot closes the name, so only files of exactly this key are met, whatever their
    // extension.
    for (const auto& p : con_prefijo(nombre + ".")) {
        if (p.extension() != ".fallo") return p;
        // A marker younger than REINTENTO_FALLO seconds answers "none" at once, which spares a
        // slow search at each request. An older one is removed and the search runs again.
        const auto edad = fs::file_time_type::clock::now() - fs::last_write_time(p);
        if (std::chrono::duration<double>(edad).count() < REINTENTO_FALLO) return std::nullopt;
        fs::remove(p);
    }
    std::optional<Imagen> img;
    // An exception counts as "no icon", so it leaves a marker too and is not repeated at every
    // call.
    try {
        img = _crear_auto(boton);
    } catch (const std::exception& e) {
        std::cout << "No pude sacar el icono: " << e.what() << std::endl;
        img.reset();
    }
    if (!img) {
        // The marker is empty, as only its name and its time of writing are read. With no content
        // that could be seen half written, it needs no temporary file.
        archivos::escribir_directo(CARPETA() / (nombre + ".fallo"), "");
        return std::nullopt;
    }
    const fs::path destino = CARPETA() / (nombre + "." + img->extension);
    escribir_entero(destino, img->bytes);
    return destino;
}

// ---- Uploads ----

namespace {
// The uploaded images by button id, from one listing of the folder kept
// until inotify reports a change in it (by this module, a profile's install
// or anyone): the icon route, the busiest, lists nothing.
struct IndiceSubidos {
    // Guards all the other members; hold it while reading or rebuilding the index.
    std::mutex cerrojo;
    fs::path carpeta;
    std::unique_ptr<Vigia> vigia;
    std::unordered_map<std::string, fs::path> por_id;
};

void rehacer(IndiceSubidos& x) {
    x.por_id.clear();
    // With error codes a missing folder gives an empty index instead of an exception, and an error
    // midway keeps what was read so far.
    std::error_code ec;
    for (fs::directory_iterator it(x.carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        // "subido_<id>.<ext>": nothing but the extension after the id; of
        // several, the first by name.
        const std::string nombre = it->path().filename().string();
        const auto punto = nombre.rfind('.');
        // "subido_" is 7 bytes long, so a dot at 7 means an empty id and a dot at the very end
        // means no extension. In "subido_ab.png" the dot is at 9 and the id is the two characters
        // from 7 on.
        if (!empieza(nombre, "subido_") || punto == std::string::npos || punto <= 7 || punto + 1 == nombre.size())
            continue;
        auto [e, nuevo] = x.por_id.try_emplace(nombre.substr(7, punto - 7), it->path());
        // The system lists files in no fixed order; taking the smallest path makes the choice the
        // same each time.
        if (!nuevo && it->path() < e->second) e->second = it->path();
    }
}
}  // namespace

std::optional<fs::path> icono_subido(const std::string& boton_id) {
    if (!id_valido(boton_id)) return std::nullopt;
    static IndiceSubidos x;
    // A missing folder lists nothing, and is looked for again at every call.
    const fs::path carpeta = CARPETA();
    // Held until the path has been copied into the result, so another thread cannot rebuild the
    // map in between.
    std::lock_guard g(x.cerrojo);
    // A new watch is made at the first call and whenever CARPETA() gives another path.
    if (!x.vigia || x.carpeta.native() != carpeta.native()) {
        x.carpeta = carpeta;
        x.vigia = std::make_unique<Vigia>(x.carpeta, false);
    }
    // The watch is asked before the folder is listed: a file that arrives during the listing is
    // then still news for the next call.
    if (x.vigia->cambio()) rehacer(x);
    auto it = x.por_id.find(boton_id);
    if (it == x.por_id.end()) return std::nullopt;
    return it->second;
}

// Refusals come back as a text to show, like the success message; errors of the folder or its
// files are thrown. The checks go from cheap to costly, and nothing is written before all of them
// have passed.
std::string guardar_subida(const std::string& boton_id, const std::string& data_url) {
    if (!id_valido(boton_id)) return "Botón no válido";
    // The media type a data URL declares is not trusted: the bytes tell.
    // Bare Base64, without the head, is the whole text.
    const auto coma = data_url.find(',');
    auto datos = base64::decodificar(coma == std::string::npos ? std::string_view(data_url)
                                                               : std::string_view(data_url).substr(coma + 1));
    if (!datos) return "La imagen no se pudo leer";
    // Measured on the decoded bytes, not on the Base64 text, which is about a third longer.
    if (datos->size() > MAX_SUBIDA) return "La imagen pesa más de 1 MB";
    const auto tipo = tipo_subida(*datos);
    if (!tipo) return "Solo valen imágenes PNG, JPG o WEBP";
    // Every tablet's browser would decode it whole: its header is read
    // first, and an image that is too large, or cannot be decoded, is refused.
    try {
        const imagen::Medidas m = imagen::medidas(*datos);
        if (m.ancho < 1 || m.alto < 1 || m.ancho > LADO_SUBIDA || m.alto > LADO_SUBIDA)
            return "La imagen no se pudo leer";
        // The cast comes before the product, so the pixel count is worked out in 64 bits.
        const imagen::Limites limites{LADO_SUBIDA, static_cast<std::uint64_t>(LADO_SUBIDA) * LADO_SUBIDA};
        // The reduced picture is dropped: the call matters only because it throws for bytes that
        // do not decode. What is stored is the upload as it came.
        imagen::abrir_reducida(*datos, 256, limites);
    } catch (const std::exception&) {
        return "La imagen no se pudo leer";
    }
    archivos::carpeta_privada(CARPETA());
    const std::string prefijo = "subido_" + boton_id + ".";
    const fs::path destino = CARPETA() / (prefijo + *tipo);
    // The new image first, whole; only then the older ones of the button go.
    escribir_entero(destino, *datos);
    // An image of another type has another name, so writing does not replace it. Left in place, an
    // old "png" would win over a new "webp", because the index takes the first by name.
    for (const auto& p : con_prefijo(prefijo))
        if (p != destino) fs::remove(p);
    return "Imagen guardada";
}

// The type follows from the extension alone; ".png" and any unlisted one count as PNG.
std::string como_data_url(const fs::path& archivo) {
    const std::string sufijo = archivo.extension().string();
    std::string tipo = "image/png";
    if (sufijo == ".jpg") tipo = "image/jpeg";
    else if (sufijo == ".webp") tipo = "image/webp";
    else if (sufijo == ".svg") tipo = "image/svg+xml";
    else if (sufijo == ".ico") tipo = "image/x-icon";
    return "data:" + tipo + ";base64," + base64::codificar(archivos::leer_texto(archivo));
}

}  // namespace kestrin::iconos
