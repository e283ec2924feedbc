#pragma once
// Button icons: the automatic-icon cache and uploaded images.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::iconos {

// The folder `iconos` in the program's folder (it may not exist yet).
std::filesystem::path CARPETA();
// The largest uploaded button image, in bytes.
inline constexpr std::size_t MAX_SUBIDA = 1048576;

// The extension an uploaded image is stored under, judged by its opening
// bytes: "png", "jpg" or "webp" (a RIFF file only when it says WEBP at bytes
// 8 to 11); none for anything else.
std::optional<std::string> tipo_subida(std::string_view bytes);

// Whether a button id can stand in an image file name: 1 to 60 ASCII
// letters, digits, "_" or "-".
bool id_valido(std::string_view id);

}  // namespace kestrin::iconos
