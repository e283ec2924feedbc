#pragma once
// Secrets kept in the configuration (passwords, tokens, API keys), protected
// for the current user: AES-256-GCM with a random key kept in the per-user
// data folder (file `secretos.clave`, mode 0600). A protected text starts with
// PREFIJO; any other text is a plain value, still read as it stands, which its
// owner protects at the next write of its section. No function here logs a
// secret or puts one in an error text.
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::secretos {

inline constexpr std::string_view PREFIJO = "kestrin-protegido:1:";
inline constexpr std::string_view ARCHIVO_CLAVE = "secretos.clave";

// Whether a stored text is in the protected form.
bool protegido(std::string_view guardado);

// The protected form of `plano`; the empty text stays empty. Makes the key
// (and the per-user folder) on first use. Throws std::runtime_error, whose
// text never holds the secret, when the key cannot be made or read.
std::string proteger(std::string_view plano);

// The plain text of a stored value: a plain value as it is; a protected one
// decrypted; none when it cannot be (another user's key, a damaged text).
// Never throws.
std::optional<std::string> abrir(std::string_view guardado);

// For stored JSON values: a non-empty text that is not yet protected comes
// back protected; anything else comes back unchanged.
Json proteger_valor(const Json& valor);

// The same in place: true when `valor` was a plain text and is now protected.
bool proteger_en(Json& valor);

// The plain form of a stored JSON value: a text through abrir (none when it
// cannot be opened); a value of another kind unchanged.
std::optional<Json> abrir_valor(const Json& valor);

// Whether two secrets are equal, in a time that does not depend on where
// they first differ (only on their lengths).
bool iguales(std::string_view a, std::string_view b);

}  // namespace kestrin::secretos
