/*
 * Turns JSON text into ordered values and back into text. Reading refuses a byte-order mark, then
 * measures nesting in one pass over the raw text, and only then lets the library parse; failures
 * of these steps leave as ErrorJson. Writing is a single recursive walk that appends to one string
 * owned by the caller, and the public writers differ only in the indentation and separators they
 * hand to it. Strings and floats have their own formatting on the way, so the library's serialiser
 * is not used.
 */
#include "comun/json.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/valores.hpp"

namespace kestrin::json {

namespace {

// Counts nesting outside strings, so that a hostile document is refused
// before the parser builds anything from it.
void comprobar_profundidad(std::string_view texto, int maxima) {
    // Both kinds of bracket share one counter, so mismatched pairs pass here and are left to the
    // parser.
    int nivel = 0;
    bool en_texto = false;
    bool escape = false;
    for (char c : texto) {
        if (en_texto) {
            // The character after a backslash is skipped whatever it is: in "a\"[" the escaped
            // quote does not end the string, so the bracket is not counted.
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '"') en_texto = false;
            continue;
        }
        if (c == '"') en_texto = true;
        else if (c == '[' || c == '{') {
            // The limit is inclusive: with 200, the 200th open level passes and the 201st throws.
            if (++nivel > maxima) throw ErrorJson("Documento JSON anidado demasiado hondo");
        } else if (c == ']' || c == '}') {
            --nivel;
        }
    }
}

// The repaired copy goes through the same check again, so utf8_reparado must return text that
// utf8_valido accepts, or the recursion would not end.
void escribir_texto(std::string& salida, const std::string& s) {
    // JSON text is UTF-8: bytes of a file name, a file or another program
    // that are not go out as U+FFFD rather than as invalid text.
    if (!valores::utf8_valido(s)) return escribir_texto(salida, valores::utf8_reparado(s));
    salida.push_back('"');
    // Unsigned, because as signed chars the bytes from 0x80 up would be negative and fall into the
    // control character branch.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                salida += "\\\"";
                break;
            case '\\':
                salida += "\\\\";
                break;
            case '\n':
                salida += "\\n";
                break;
            case '\r':
                salida += "\\r";
                break;
            case '\t':
                salida += "\\t";
                break;
            case '\b':
                salida += "\\b";
                break;
            case '\f':
                salida += "\\f";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    salida += "\\u00";
                    salida.push_back(hex[c >> 4]);
                    salida.push_back(hex[c & 15]);
                } else {
                    salida.push_back(static_cast<char>(c));
                }
        }
    }
    salida.push_back('"');
}

// `nivel` is the depth of the value itself: its members are indented one level deeper and its
// closing bracket returns to `nivel`.
void escribir_en(std::string& salida, const Json& v, int sangria, int nivel, const char* sep_item,
                 const char* sep_clave) {
    switch (v.type()) {
        case Json::value_t::null:
            salida += "null";
            return;
        case Json::value_t::boolean:
            salida += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            salida += std::to_string(v.get<std::int64_t>());
            return;
        // Kept apart from the signed case so that values above the int64 range do not turn
        // negative.
        case Json::value_t::number_unsigned:
            salida += std::to_string(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            // A whole float keeps its ".0", so it reads back as a float and not as an integer.
            salida += texto_real(v.get<double>());
            return;
        case Json::value_t::string:
            escribir_texto(salida, v.get_ref<const std::string&>());
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            salida += "null";
            return;
        case Json::value_t::array:
        case Json::value_t::object:
            break;
    }
    const bool objeto = v.is_object();
    // Empty containers stay on one line even in the indented form.
    if (v.empty()) {
        salida += objeto ? "{}" : "[]";
        return;
    }
    salida.push_back(objeto ? '{' : '[');
    bool primero = true;
    // Zero still breaks lines, without blanks; only a negative `sangria` keeps everything on one
    // line.
    auto abrir_linea = [&](int n) {
        if (sangria >= 0) {
            salida.push_back('\n');
            salida.append(static_cast<std::size_t>(sangria * n), ' ');
        }
    };
    if (objeto) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!primero) salida += sep_item;
            primero = false;
            abrir_linea(nivel + 1);
            escribir_texto(salida, it.key());
            salida += sep_clave;
            escribir_en(salida, it.value(), sangria, nivel + 1, sep_item, sep_clave);
        }
    } else {
        for (const auto& e : v) {
            if (!primero) salida += sep_item;
            primero = false;
            abrir_linea(nivel + 1);
            escribir_en(salida, e, sangria, nivel + 1, sep_item, sep_clave);
        }
    }
    abrir_linea(nivel);
    salida.push_back(objeto ? '}' : ']');
}

}  // namespace

Json leer(std::string_view texto, int profundidad_maxima) {
    // The library would skip this mark silently, so it has to be refused before parsing.
    if (texto.size() >= 3 && static_cast<unsigned char>(texto[0]) == 0xEF &&
        static_cast<unsigned char>(texto[1]) == 0xBB && static_cast<unsigned char>(texto[2]) == 0xBF) {
        throw ErrorJson("Unexpected UTF-8 BOM (decode using utf-8-sig)");
    }
    comprobar_profundidad(texto, profundidad_maxima);
    try {
        return Json::parse(texto.begin(), texto.end());
    } catch (const nlohmann::json::parse_error& e) {
        // Where, never what: the text near the fault may be a password.
        std::size_t linea = 1, columna = 1;
        const std::size_t hasta = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, texto.size());
        for (std::size_t i = 0; i < hasta; ++i) {
            if (texto[i] == '\n') {
                ++linea;
                // UTF-8 continuation bytes are not counted, so "ñ" takes one column.
                columna = 1;
            } else if ((static_cast<unsigned char>(texto[i]) & 0xC0) != 0x80) {
                ++columna;
            }
        }
        throw ErrorJson("Documento JSON no válido: línea " + std::to_string(linea) + ", columna " +
                        std::to_string(columna));
    } catch (const nlohmann::json::exception&) {
        // Reached by failures other than syntax, such as a number too large for a double (1e999).
        throw ErrorJson("Documento JSON no válido");
    }
}

Json leer_archivo(const std::filesystem::path& ruta) { return leer(archivos::leer_texto(ruta)); }

std::string texto_real(double valor) {
    // Non-finite values must leave here: their text has no exponent to split below.
    if (std::isnan(valor)) return "NaN";
    if (std::isinf(valor)) return valor > 0 ? "Infinity" : "-Infinity";
    // Shortest digits in scientific form, then laid out as the program's
    // float text: plain between 1e-4 and 1e16, exponent form outside.
    char buf[64];
    auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific);
    std::string s(buf, fin);
    bool negativo = false;
    if (!s.empty() && s[0] == '-') {
        negativo = true;
        s.erase(0, 1);
    }
    auto e = s.find('e');
    std::string mantisa = s.substr(0, e);
    int exponente = std::stoi(s.substr(e + 1));
    // The value is now the digits with a point after the first, times ten to `exponente`; zero is
    // "0" with exponent 0 and ends as "0.0".
    std::string digitos;
    for (char c : mantisa)
        if (c != '.') digitos.push_back(c);
    std::string r;
    if (exponente >= -4 && exponente < 16) {
        if (exponente >= 0) {
            // 1200 arrives as digits "12", exponent 3: two zeros are added, giving "1200.0".
            if (static_cast<int>(digitos.size()) <= exponente + 1) {
                r = digitos + std::string(exponente + 1 - digitos.size(), '0') + ".0";
            } else {
                // 123.45 has digits "12345", exponent 2: the point goes after the third.
                r = digitos.substr(0, exponente + 1) + "." + digitos.substr(exponente + 1);
            }
        } else {
            // 0.0015 has digits "15", exponent -3: two zeros go after the point.
            r = "0." + std::string(-exponente - 1, '0') + digitos;
        }
    } else {
        r = digitos.substr(0, 1);
        if (digitos.size() > 1) r += "." + digitos.substr(1);
        char exp[16];
        // At least two exponent digits: 1.5e-07, but 1e+100.
        std::snprintf(exp, sizeof exp, "e%c%02d", exponente < 0 ? '-' : '+', std::abs(exponente));
        r += exp;
    }
    return negativo ? "-" + r : r;
}

std::string escribir(const Json& valor, int sangria) {
    std::string salida;
    // The indented form's comma has no blank after it, since a line break follows and the blank
    // would trail.
    if (sangria >= 0) escribir_en(salida, valor, sangria, 0, ",", ": ");
    else escribir_en(salida, valor, -1, 0, ", ", ": ");
    return salida;
}

std::string escribir_compacto(const Json& valor) {
    std::string salida;
    escribir_en(salida, valor, -1, 0, ",", ":");
    return salida;
}

}  // namespace kestrin::json
