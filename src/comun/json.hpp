#pragma once
// JSON types and the document forms the program reads and writes.
#include <nlohmann/json.hpp>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrin {

// Key order is part of every format the program keeps: always the ordered form.
using Json = nlohmann::ordered_json;

// Invalid input: one Spanish message, shown to the user as it stands.
class ErrorValidacion : public std::runtime_error {
public:
    explicit ErrorValidacion(const std::string& mensaje) : std::runtime_error(mensaje) {}
};

// A document that could not be read as strict JSON.
class ErrorJson : public std::runtime_error {
public:
    explicit ErrorJson(const std::string& mensaje) : std::runtime_error(mensaje) {}
};

namespace json {

inline constexpr int PROFUNDIDAD_MAXIMA = 200;

// Strict reading: no byte-order mark, valid UTF-8, no NaN or Infinity, no
// trailing text, nesting limited to `profundidad_maxima` levels.
Json leer(std::string_view texto, int profundidad_maxima = PROFUNDIDAD_MAXIMA);

// Reads a whole file as text and parses it strictly; throws std::system_error
// when the file cannot be read and ErrorJson when it is not a document.
Json leer_archivo(const std::filesystem::path& ruta);

// The text of a float as the program writes it: the shortest text that reads
// back to the same value, always with a fraction or an exponent (25.0, 1e+16,
// 1.5e-07); non-finite values as Infinity, -Infinity and NaN.
std::string texto_real(double valor);

// Serialises with `sangria` blanks per level (each member on its own line,
// ", " never used, ": " between key and value), raw UTF-8, only the quotation
// mark, the backslash and control characters escaped; bytes that are not
// UTF-8 are written as U+FFFD, so the text is always valid UTF-8. sangria < 0 gives the
// compact form with ", " and ": " separators.
std::string escribir(const Json& valor, int sangria);

// Compact form without blanks (",", ":"), for messages on the wire.
std::string escribir_compacto(const Json& valor);

}  // namespace json
}  // namespace kestrin
