#pragma once
// Button icons: the automatic-icon cache and uploaded images.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::iconos {

// The folder `iconos` in the program's folder (it may not exist yet).
std::filesystem::path CARPETA();
// The largest uploaded button image, in bytes.
inline constexpr std::size_t MAX_SUBIDA = 1048576;
// How long a failed automatic icon is not tried again, in seconds.
inline constexpr double REINTENTO_FALLO = 86400;

// An image made for an action record: its bytes and its extension (".png").
struct Imagen {
    std::string bytes;
    std::string extension;
};
// Makes the automatic icon of an action record: none when there is nothing to
// draw; a failure throws. The icon sources install theirs.
using Productor = std::function<std::optional<Imagen>(const Json& registro)>;
void fijar_productor(Productor p);

// The key of an action record's automatic icon (hexadecimal).
std::string clave_auto(const Json& registro);

// The automatic icon file of a record with `accion`, `valor` and
// `si_no_esta`: "auto_<key>.<ext>" in the folder, made on first use; none
// when no icon can be made. A failed production leaves "auto_<key>.fallo",
// and while that marker is younger than a day the answer is none at once.
// Blocking: call it on a worker thread.
std::optional<std::filesystem::path> icono_auto(const Json& registro);

// The uploaded image of a button: the first, in name order, of the entries
// "subido_<id>.<ext>"; none when the id is not 1 to 60 letters, digits, "_"
// or "-", or there is no such file.
std::optional<std::filesystem::path> icono_subido(const std::string& boton_id);

// The extension an uploaded image is stored under, judged by its opening
// bytes: "png", "jpg" or "webp" (a RIFF file only when it says WEBP at bytes
// 8 to 11); none for anything else.
std::optional<std::string> tipo_subida(std::string_view bytes);

// Whether a button id can stand in an image file name: 1 to 60 ASCII
// letters, digits, "_" or "-".
bool id_valido(std::string_view id);

}  // namespace kestrin::iconos
