#pragma once
// Grenade line-ups and their photos, in the folder cs2_lineups: the store
// lineups.json (a JSON list in the order of creation, written whole, one
// blank per level, no final line end) and one <id>.jpg per photo.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::cs2_lineups {

// The folder `cs2_lineups` in the program's folder.
std::filesystem::path CARPETA();
// lineups.json in CARPETA().
std::filesystem::path ARCHIVO();

const std::vector<std::string>& MAPAS();
const std::vector<std::string>& LADOS();
const std::vector<std::string>& TIPOS();
// The largest photo, in bytes once decoded from Base64.
inline constexpr std::size_t MAX_FOTO = 4194304;
inline constexpr std::size_t MAX_LINEUPS = 500;
// The side of the box a photo or a screenshot is reduced to fit.
inline constexpr int LADO_FOTO = 1280;
inline constexpr int CALIDAD_JPEG = 82;

// Whether `texto` is a record id: exactly 12 of 0-9 and a-f.
bool id_valido(std::string_view texto);

// The stored list, in stored order. A missing store, or one that cannot be
// read, is not UTF-8 or JSON or is no list, gives []. Never fails.
Json lista();

// Creates or updates one line-up from what a tablet sent and returns the
// stored record. Throws ErrorValidacion: "Lineup mal formado", "Elige un
// mapa", "Ponle un nombre (p. ej. Humo a ventana)", "Has llegado al máximo
// de lineups", and for a `foto` data URL "La foto no se pudo leer", "La foto
// pesa demasiado" or "Solo valen fotos PNG, JPG o WEBP"; nothing is written
// then. File errors while writing the store propagate. A store that could not
// be read is first kept aside as lineups.json.ilegible (.ilegible.2, …).
Json guardar(const Json& datos);

// Deletes the record(s) with that id and the photo; an id that is not
// well-formed does nothing. File errors propagate.
void borrar(const Json& ident);

// The photo <ident>.jpg when `ident` is a text of exactly 12 characters of
// 0-9 and a-f and the file exists; otherwise none.
std::optional<std::filesystem::path> archivo_foto(const Json& ident);

// A picture of the PC's primary screen fitted into 1280 × 1280, as
// "data:image/jpeg;base64," and the Base64 of a JPEG of quality 82. The
// capture's failure propagates (std::runtime_error).
std::string captura_pc();

namespace detalle {
// Writes the whole list (atomic JSON write through lineups.tmp).
void guardar_lista(const Json& datos);
// Stores `datos` (image bytes) as the photo of `ident`: opened by content
// (PNG, JPEG or WebP, within 16384 px a side and 40 megapixels, checked in
// the header first), fitted into the box with the bicubic filter, alpha
// dropped, JPEG of quality 82 written to a temporary file and renamed over
// <ident>.jpg. Any failure propagates.
void foto(std::string_view datos, const std::string& ident);
}  // namespace detalle

}  // namespace kestrin::cs2_lineups
