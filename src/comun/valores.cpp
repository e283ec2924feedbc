/*
 * Gives JSON values and UTF-8 text one set of conversions: truth, printed form, numbers, code
 * points, white space, case, rounding and percent-decoding. The number conversions switch on the
 * JSON type and pass strings to the matching text parser, which trims with quitar_blancos() first.
 * Trimming and capitalizing go through the code points of a_puntos() and de_puntos(), whereas
 * validation and the dropping of bad bytes rest on secuencia_valida().
 */
#include "comun/valores.hpp"

#include <cstring>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrin::valores {

bool vacio(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return true;
        case Json::value_t::boolean:
            return !v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<std::int64_t>() == 0;
        case Json::value_t::number_unsigned:
            return v.get<std::uint64_t>() == 0;
        case Json::value_t::number_float:
            return v.get<double>() == 0.0;
        case Json::value_t::string:
            return v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return v.empty();
        default:
            return true;
    }
}

// The result refers either into `objeto` or to a shared static null, so nothing is copied. It must
// not be used after `objeto` is changed or destroyed.
const Json& miembro(const Json& objeto, std::string_view clave) {
    static const Json nulo;
    if (!objeto.is_object()) return nulo;
    auto it = objeto.find(clave);
    return it == objeto.end() ? nulo : *it;
}

bool verdad(const Json& objeto, std::string_view clave) { return verdad(miembro(objeto, clave)); }

namespace {

std::string repr_texto(const std::string& s) {
    // Double quotes are taken only when the text has a single quote and no double one. So it's is
    // printed as "it's", while a text with both kinds stays in single quotes with its single ones
    // escaped.
    const bool simple = s.find('\'') == std::string::npos || s.find('"') != std::string::npos;
    const char q = simple ? '\'' : '"';
    std::string r(1, q);
    // Read as unsigned: bytes of 0x80 and above would otherwise be negative where char is signed
    // and fall under the control-character test. This way UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        if (c == static_cast<unsigned char>(q) || c == '\\') {
            r.push_back('\\');
            r.push_back(static_cast<char>(c));
        } else if (c == '\n') r += "\\n";
        else if (c == '\r') r += "\\r";
        else if (c == '\t') r += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        } else r.push_back(static_cast<char>(c));
    }
    r.push_back(q);
    return r;
}

// Nested values are printed by recursion, and strings inside a container are quoted although
// texto_de() leaves a string on its own bare. Other scalars go back to texto_de(), so ["a", 1,
// null] becomes ['a', 1, None].
std::string repr(const Json& v) {
    if (v.is_string()) return repr_texto(v.get_ref<const std::string&>());
    if (v.is_array()) {
        std::string r = "[";
        bool primero = true;
        for (const auto& e : v) {
            if (!primero) r += ", ";
            primero = false;
            r += repr(e);
        }
        return r + "]";
    }
    if (v.is_object()) {
        std::string r = "{";
        bool primero = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!primero) r += ", ";
            primero = false;
            r += repr_texto(it.key()) + ": " + repr(it.value());
        }
        return r + "}";
    }
    return texto_de(v);
}

}  // namespace

std::string texto_de(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return v.get<bool>() ? "True" : "False";
        case Json::value_t::number_integer:
            return std::to_string(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(v.get<std::uint64_t>());
        case Json::value_t::number_float: {
            double d = v.get<double>();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return json::texto_real(d);
        }
        case Json::value_t::string:
            return v.get<std::string>();
        case Json::value_t::array:
        case Json::value_t::object:
            return repr(v);
        default:
            return "None";
    }
}

std::string texto_de_miembro(const Json& objeto, std::string_view clave) {
    const Json& v = miembro(objeto, clave);
    return v.is_null() ? std::string() : texto_de(v);
}

std::optional<std::int64_t> entero_de_texto(std::string_view texto) {
    std::string s = quitar_blancos(texto);
    std::size_t i = 0;
    bool negativo = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negativo = s[i] == '-';
        ++i;
    }
    if (i >= s.size()) return std::nullopt;
    // The digits are gathered without their underscores: "1_000" becomes "1000", while "_1", "1_"
    // and "1__0" are refused because an underscore needs a digit on both sides.
    std::string digitos;
    bool anterior_digito = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            digitos.push_back(c);
            anterior_digito = true;
        } else if (c == '_' && anterior_digito && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
            anterior_digito = false;
        } else {
            return std::nullopt;
        }
    }
    if (digitos.empty()) return std::nullopt;
    // strtoll() sets errno only on failure, so an ERANGE left by an earlier call would reject a
    // good number.
    errno = 0;
    char* fin = nullptr;
    long long n = std::strtoll(digitos.c_str(), &fin, 10);
    if (errno == ERANGE) return std::nullopt;
    // The magnitude is at most INT64_MAX here, so negating it cannot overflow.
    return negativo ? -n : n;
}

std::optional<std::int64_t> entero_de(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean:
            return v.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return v.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            double d = v.get<double>();
            // Casting a double outside the range of int64_t is undefined. The bound 9.2e18 lies a
            // little under 2^63, about 9.223e18, so whatever passes fits; -2.7 then becomes -2.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(std::trunc(d));
        }
        case Json::value_t::string:
            return entero_de_texto(v.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<double> real_de_texto(std::string_view texto) {
    std::string s = quitar_blancos(texto);
    // Only decimal digits, one sign, one point, an exponent and single
    // underscores between digits; words like inf and nan are not numbers here.
    std::string limpio;
    // `digito` says whether the last character was a digit, which an underscore needs before it.
    // `hay_digitos` says whether the current part, mantissa or exponent, has a digit yet.
    bool digito = false, punto = false, exponente = false, hay_digitos = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            limpio.push_back(c);
            digito = true;
            hay_digitos = true;
        } else if (c == '_' && digito && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
            digito = false;
        } else if ((c == '+' || c == '-') && (i == 0 || s[i - 1] == 'e' || s[i - 1] == 'E')) {
            limpio.push_back(c);
            digito = false;
        } else if (c == '.' && !punto && !exponente) {
            limpio.push_back(c);
            punto = true;
            digito = false;
        } else if ((c == 'e' || c == 'E') && hay_digitos && !exponente) {
            limpio.push_back('e');
            exponente = true;
            digito = false;
            // The exponent needs digits of its own: "1e5" sets this again, while "1e" ends with it
            // false and is refused.
            hay_digitos = false;
        } else {
            return std::nullopt;
        }
    }
    if (!hay_digitos) return std::nullopt;
    char* fin = nullptr;
    double d = std::strtod(limpio.c_str(), &fin);
    // strtod() follows the decimal sign of the C locale, so a text it reads only in part is
    // refused instead of returned cut short. An overflow such as "1e999" comes back infinite and
    // is refused as well.
    if (fin != limpio.c_str() + limpio.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<double> real_de(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean:
            return v.get<bool>() ? 1.0 : 0.0;
        case Json::value_t::number_integer:
            return static_cast<double>(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return static_cast<double>(v.get<std::uint64_t>());
        case Json::value_t::number_float: {
            double d = v.get<double>();
            if (!std::isfinite(d)) return std::nullopt;
            return d;
        }
        case Json::value_t::string:
            return real_de_texto(v.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

// The top bits of the first byte give the length: 110 for two bytes, 1110 for three, 11110 for
// four. Each following byte adds six bits, so C3 A9 gives 3, then 3 * 64 + 41 = 233, which is
// U+00E9. After a failure the reading moves on by one byte only.
std::u32string a_puntos(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1f;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0f;
            n = 3;
        } else if ((c >> 3) == 30) {
            cp = c & 0x07;
            n = 4;
        } else {
            r.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + n > s.size()) {
            r.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3f);
        }
        if (!ok) {
            r.push_back(0xFFFD);
            ++i;
            continue;
        }
        r.push_back(cp);
        i += n;
    }
    return r;
}

std::string de_puntos(std::u32string_view puntos) {
    std::string r;
    r.reserve(puntos.size());
    for (char32_t cp : puntos) {
        if (cp < 0x80) r.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return r;
}

namespace {

// The length of the well-formed UTF-8 sequence that starts at `i`, or 0.
std::size_t secuencia_valida(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII; F5 and above
    // would lie past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1f;
    } else if ((c >> 4) == 0xE) {
        n = 3;
        cp = c & 0x0f;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 2) return 0;
        cp = (cp << 6) | (d & 0x3f);
    }
    // The bytes fit the pattern but the value may still be barred: E0 80 80 is an overlong zero,
    // ED A0 80 works out to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

bool utf8_valido(std::string_view s) {
    // memcpy() loads the word at any alignment. A top bit set in one of the eight bytes ends the
    // fast run, and secuencia_valida() then advances one character before the run is tried again.
    for (std::size_t i = 0; i < s.size();) {
        // Runs of ASCII go eight bytes at a time.
        std::uint64_t w;
        while (i + 8 <= s.size() && (std::memcpy(&w, s.data() + i, 8), (w & 0x8080808080808080ull) == 0)) i += 8;
        if (i == s.size()) break;
        const std::size_t n = secuencia_valida(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string sin_bytes_invalidos(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = secuencia_valida(s, i);
        if (n == 0) {
            ++i;
            continue;
        }
        r.append(s.substr(i, n));
        i += n;
    }
    return r;
}

std::string utf8_reparado(std::string_view s) {
    if (utf8_valido(s)) return std::string(s);
    static const std::string SUSTITUTO = "\xEF\xBF\xBD";
    std::string r;
    r.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            r.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The length of the character and the range of its second byte.
        std::size_t n = 0;
        // The narrowed ranges refuse on the second byte what secuencia_valida() refuses by value:
        // overlong forms after E0 and F0, surrogates after ED, and values past U+10FFFF after F4.
        unsigned char bajo = 0x80, alto = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c == 0xE0) n = 3, bajo = 0xA0;
        else if (c == 0xED) n = 3, alto = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) n = 3;
        else if (c == 0xF0) n = 4, bajo = 0x90;
        else if (c == 0xF4) n = 4, alto = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) n = 4;
        // `k` counts the bytes accepted so far. It starts at 1 even when the first byte starts no
        // character, so the outer loop moves forward each time.
        std::size_t k = 1;
        while (k < n && i + k < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (d < bajo || d > alto) : (d < 0x80 || d > 0xBF)) break;
            ++k;
        }
        // A broken sequence is replaced as one unit up to the byte that broke it: E2 82 41 gives a
        // single U+FFFD and then "A", where a_puntos() would give two.
        if (n != 0 && k == n) r.append(s.substr(i, n));
        else r += SUSTITUTO;
        i += k;
    }
    return r;
}

std::string utf8_legible(std::string_view s) {
    if (utf8_valido(s)) return std::string(s);
    std::string r;
    r.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = secuencia_valida(s, i); n > 0) {
            r.append(s.substr(i, n));
            i += n;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(s[i++]);
        // In Latin-1 the byte is the code point itself, and 0x80 to 0x9F are control codes there.
        // E9 is therefore written out as C3 A9.
        if (c >= 0xA0) {
            r.push_back(static_cast<char>(0xC0 | (c >> 6)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            r += "\xEF\xBF\xBD";
        }
    }
    return r;
}

std::size_t largo(std::string_view texto) {
    std::size_t n = 0;
    for (unsigned char c : texto)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The cut falls where character number `n` + 1 begins, so no character is split: for "año" and 2
// it is made at byte 3, after the two bytes of "ñ". A text with `n` or fewer comes back whole.
std::string cortar(std::string_view texto, std::size_t n) {
    std::size_t puntos = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        if ((c & 0xC0) != 0x80) {
            if (puntos == n) return std::string(texto.substr(0, i));
            ++puntos;
        }
    }
    return std::string(texto);
}

bool es_blanco(char32_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return true;
    if (c < 0x80) return false;
    const auto cp = static_cast<UChar32>(c);
    // Both tests are needed: U+00A0 is a space separator by category but not by direction, while
    // U+0085 is a control character that only its direction marks as a separator.
    if (u_charType(cp) == U_SPACE_SEPARATOR) return true;
    auto d = u_charDirection(cp);
    return d == U_WHITE_SPACE_NEUTRAL || d == U_BLOCK_SEPARATOR || d == U_SEGMENT_SEPARATOR;
}

std::string quitar_blancos(std::string_view texto) {
    auto p = a_puntos(texto);
    std::size_t a = 0, b = p.size();
    while (a < b && es_blanco(p[a])) ++a;
    while (b > a && es_blanco(p[b - 1])) --b;
    // With nothing to trim the original bytes are returned, even invalid ones; a trimmed text is
    // re-encoded, with U+FFFD in their place.
    if (a == 0 && b == p.size()) return std::string(texto);
    return de_puntos(std::u32string_view(p).substr(a, b - a));
}

namespace {

// Plain ASCII needs no tables: its letters change case one for one in
// every locale but Turkish, and the root locale is the one used here.
bool es_ascii(std::string_view texto) {
    for (unsigned char c : texto)
        if (c >= 0x80) return false;
    return true;
}

std::string ascii_con(std::string_view texto, char desde, char hasta, int salto) {
    std::string r(texto);
    for (auto& c : r)
        if (c >= desde && c <= hasta) c = static_cast<char>(c + salto);
    return r;
}

}  // namespace

std::string minusculas(std::string_view texto) {
    if (es_ascii(texto)) return ascii_con(texto, 'A', 'Z', 'a' - 'A');
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    u.toLower(icu::Locale::getRoot());
    std::string r;
    u.toUTF8String(r);
    return r;
}

std::string mayusculas(std::string_view texto) {
    if (es_ascii(texto)) return ascii_con(texto, 'a', 'z', 'A' - 'a');
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<int32_t>(texto.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string r;
    u.toUTF8String(r);
    return r;
}

std::string capitalizar(std::string_view texto) {
    const std::u32string p = a_puntos(texto);
    if (p.empty()) return "";
    return mayusculas(de_puntos(p.substr(0, 1))) + minusculas(de_puntos(p.substr(1)));
}

double redondear(double x) { return std::nearbyint(x); }

// Rounds the exact binary value through its decimal text instead of scaling by a power of ten:
// 2.675 is stored slightly below that and gives 2.67 for two digits, and the exact tie 0.125 gives
// 0.12. The largest double has 309 digits before the point, which leaves room for about 200
// decimals.
double redondear(double x, int decimales) {
    if (!std::isfinite(x)) return x;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
    return std::strtod(buf, nullptr);
}

namespace {

int digito_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string decodificar_url(std::string_view texto, bool mas_es_blanco) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '%' && i + 2 < texto.size()) {
            int a = digito_hex(texto[i + 1]);
            int b = digito_hex(texto[i + 2]);
            if (a >= 0 && b >= 0) {
                // Works on bytes, so "%C3" is 12 * 16 + 3 = 195 and the result need not be valid
                // UTF-8. The `continue` keeps a decoded "%2B" a plus sign, since only a literal
                // "+" may turn into a blank.
                r += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        r += (mas_es_blanco && c == '+') ? ' ' : c;
    }
    return r;
}

}  // namespace kestrin::valores
