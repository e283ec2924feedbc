#pragma once
// The operating system's cryptographically secure random source.
#include <cstddef>
#include <string>

namespace kestrin::azar {

// `n` random bytes; throws std::system_error when the source fails.
std::string bytes(std::size_t n);
// `n` random bytes as 2n hexadecimal digits, upper or lower case.
std::string hex(std::size_t n, bool mayusculas);

}  // namespace kestrin::azar
