#pragma once
// The value rules every module shares: emptiness and truth, the text form of
// a value, number conversions, Unicode lengths, cuts, white space and case.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::valores {

// Empty: null, false, the number 0, "", [] or {}. The texts "false" and "0" are not empty.
bool vacio(const Json& v);
// The truth value: false exactly when the value is empty.
inline bool verdad(const Json& v) { return !vacio(v); }
// The truth value of a key of an object; a missing key (or a non-object) counts as empty.
bool verdad(const Json& objeto, std::string_view clave);

// The member of an object, or null when it is missing or `objeto` is no object.
const Json& miembro(const Json& objeto, std::string_view clave);

// The text form of a value: null "None", true "True", 25.0 "25.0", 1e16
// "1e+16", texts as they are, lists and objects in their printed form.
std::string texto_de(const Json& v);
// The text form of a member: "" when it is missing or null.
std::string texto_de_miembro(const Json& objeto, std::string_view clave);

// A whole number from text: surrounding white space and one sign accepted,
// digits with single underscores between them; "2.0" is not a whole number.
std::optional<std::int64_t> entero_de_texto(std::string_view texto);
// A whole number from a value: whole numbers as they are, true/false as 1/0,
// finite reals cut towards zero, texts by the rule above; anything else none.
std::optional<std::int64_t> entero_de(const Json& v);

// A real number from text (white space, sign, fraction and exponent
// accepted); non-finite results and the words inf/nan are refused.
std::optional<double> real_de_texto(std::string_view texto);
// A real from a value: numbers and true/false as such, texts by the rule above.
std::optional<double> real_de(const Json& v);

// Length in Unicode code points of UTF-8 text.
std::size_t largo(std::string_view texto);
// The first `n` code points.
std::string cortar(std::string_view texto, std::size_t n);

// Unicode white space as the platform's dynamic language knows it.
bool es_blanco(char32_t c);
std::string quitar_blancos(std::string_view texto);
std::string minusculas(std::string_view texto);
std::string mayusculas(std::string_view texto);
// The first character in upper case and the rest in lower case.
std::string capitalizar(std::string_view texto);

// Half-to-even rounding to a whole number, and to `decimales` digits.
double redondear(double x);
double redondear(double x, int decimales);

// Whether bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool utf8_valido(std::string_view texto);
// Bytes read as UTF-8 with every byte that does not decode dropped (a
// Latin-1 "é" vanishes; a byte-order mark is an ordinary character and stays).
std::string sin_bytes_invalidos(std::string_view texto);
// Well-formed UTF-8: each maximal run of bytes that starts no valid
// character becomes one U+FFFD (the usual rule of UTF-8 decoders).
std::string utf8_reparado(std::string_view texto);
// Text for a person to read from bytes that should be UTF-8 (a file name):
// valid characters as they are, and each byte that starts none as the
// Latin-1 character it names there, or U+FFFD where that is no printable one.
std::string utf8_legible(std::string_view texto);

// UTF-8 decoding helper: the code points of a text (invalid bytes as U+FFFD).
std::u32string a_puntos(std::string_view texto);
std::string de_puntos(std::u32string_view puntos);

// Percent-decoding of a URL part; `mas_es_blanco` also turns "+" into a
// blank (query strings). A "%" without two hex digits stays as it is.
std::string decodificar_url(std::string_view texto, bool mas_es_blanco);

}  // namespace kestrin::valores
