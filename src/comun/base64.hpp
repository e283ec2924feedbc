#pragma once
// Base64 text of bytes.
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::base64 {

// The standard alphabet with "=" padding.
std::string codificar(std::string_view datos);
// The URL-safe alphabet ("-" and "_"), without padding.
std::string codificar_url(std::string_view datos);
// Strict reading of the standard form: only its alphabet, whole groups of
// four, "=" only as the last one or two characters. None otherwise.
std::optional<std::string> decodificar(std::string_view texto);

}  // namespace kestrin::base64
