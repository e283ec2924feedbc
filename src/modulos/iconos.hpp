#pragma once
// Button icons: the automatic-icon cache and uploaded images.
#include <cstddef>
#include <filesystem>

namespace kestrin::iconos {

// The folder `iconos` in the program's folder (it may not exist yet).
std::filesystem::path CARPETA();
// The largest uploaded button image, in bytes.
inline constexpr std::size_t MAX_SUBIDA = 1048576;

}  // namespace kestrin::iconos
