#pragma once
// Short fingerprints of texts, for ids and cache keys (not for secrets).
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin::huella {

// The first `bytes` bytes (at most 20) of the text's SHA-1, in lower-case hex.
std::string sha1_hex(std::string_view texto, std::size_t bytes);

}  // namespace kestrin::huella
