#pragma once
// Files the program keeps: whole reads, atomic replacement, the document lock.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::archivos {

// The whole file as bytes; std::system_error (with the path) when it cannot be read.
std::string leer_texto(const std::filesystem::path& ruta);

// The sibling that a write goes through: the extension replaced by ".tmp".
std::filesystem::path ruta_temporal(const std::filesystem::path& destino);

// Every CR LF, lone CR or lone LF becomes the platform's line end (LF here).
std::string fines_de_linea(std::string_view texto);

// What the program writes is its own business: files it makes are 0600
// and folders 0700, whatever the umask.
inline constexpr unsigned MODO_ARCHIVO = 0600;
inline constexpr unsigned MODO_CARPETA = 0700;

// Makes the folder (and missing parents) when it is not there and leaves it
// 0700; std::system_error (with the path) when that fails.
void carpeta_privada(const std::filesystem::path& ruta);

// Writes `contenido` to the temporary sibling, flushes it to disk, renames it
// over `destino` and flushes the folder: a reader sees the old or the new file,
// never a part of one, and a power cut cannot leave it empty. The new file is
// 0600. A link in place of the sibling is refused, and a link in place of
// `destino` is replaced, not followed.
void escribir_atomico(const std::filesystem::path& destino, std::string_view contenido);
// The same through the temporary file `temporal` (in the same folder), for
// a folder whose readers must never see the temporary name.
void escribir_atomico(const std::filesystem::path& destino, std::string_view contenido,
                      const std::filesystem::path& temporal);

// The atomic JSON write: `sangria` blanks per level; `linea_final` adds one line end.
void escribir_json(const std::filesystem::path& destino, const Json& documento, int sangria, bool linea_final);

// Writes a file directly (not atomic), creating it 0600 or truncating it (an
// existing file keeps its mode: it may be another program's, the game's).
void escribir_directo(const std::filesystem::path& destino, std::string_view contenido);

// Creates `destino` with `contenido` only when no file, folder or link of
// that name exists (a link is never followed): false when the name is
// taken, std::system_error on any other failure. The new file is 0600.
bool crear_nuevo(const std::filesystem::path& destino, std::string_view contenido);

// Appends `texto` with one write to the file, made 0600 when missing; a
// link in its place is refused (std::system_error), never followed.
void anadir(const std::filesystem::path& destino, std::string_view texto);

// The process-wide document lock of config.json, re-entrant for its holder.
std::recursive_mutex& bloqueo_documento();

}  // namespace kestrin::archivos
