#pragma once
// Profiles: sets of pages carried from one PC to another as a file (a ZIP
// with perfil.json and the uploaded button images, or bare JSON), their
// export, reading under size limits, preview, install, and the samples that
// ship beside the program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::perfiles {

// Format number, written under the marker key `kestrin`.
inline constexpr int VERSION = 1;
// Largest profile file that reading accepts.
inline constexpr std::size_t MAX_ARCHIVO = 20971520;
// Largest perfil.json inside a ZIP, as its central directory records it.
inline constexpr std::uint64_t MAX_DOCUMENTO = 2097152;
// Most entries a ZIP may list.
inline constexpr std::uint64_t MAX_ENTRADAS = 4000;
// Most bytes that reading may unpack from one file, all entries together:
// 4000 images of 1 MiB each would let a 20 MiB file unpack to gigabytes.
inline constexpr std::uint64_t MAX_DESCOMPRIMIDO = 67108864;
// Deepest nesting of lists and objects a profile document may have.
inline constexpr int MAX_ANIDADO = 40;

// The current user's home folder, read once; empty when the system names none.
const std::string& CASA();
// For tests: pretend the home folder is `casa`.
void fijar_casa_para_tests(const std::string& casa);
// Page keys that the export removes.
const std::vector<std::string>& QUITAR_DE_PAGINA();
// The folder `perfiles` in the program's folder: the sample profiles.
std::filesystem::path CARPETA_EJEMPLOS();

// Most bytes that all profiles read and not yet let go hold together (the
// document's text and the unpacked images): a profile waits on its tablet's
// connection until it is installed, so without a cap every connection could
// pin what one file unpacks to.
inline constexpr std::uint64_t MAX_ABIERTOS = 4 * MAX_DESCOMPRIMIDO;

// One uploaded image of a profile: the extension of its entry name ("png",
// "jpg" or "webp") and the file that holds its bytes, not examined, in the
// reading's temporary folder.
struct Imagen {
    std::string extension;
    std::filesystem::path archivo;
};
// Images by the button id written in their entry names.
using Imagenes = std::map<std::string, Imagen>;

// What a read profile holds outside its document: a private temporary
// folder (0700, under the system's temporary folder, made when the first
// image is unpacked) and its share of MAX_ABIERTOS. Both are let go when it
// is destroyed: the folder is removed with what it holds.
class Apartado {
public:
    // Takes `bytes` of MAX_ABIERTOS; ErrorValidacion when they are not free.
    explicit Apartado(std::uint64_t bytes);
    ~Apartado();
    Apartado(const Apartado&) = delete;
    Apartado& operator=(const Apartado&) = delete;
    // The folder, made on the first call; std::system_error when it cannot be.
    const std::filesystem::path& carpeta();
    // The folder when it was made, else empty.
    const std::filesystem::path& carpeta_hecha() const { return carpeta_; }

private:
    std::uint64_t bytes_;
    std::filesystem::path carpeta_;
};

// The bytes of MAX_ABIERTOS that read profiles hold right now.
std::uint64_t bytes_abiertos();

// What reading gives: the document with its validated pages, and its images
// on disk. Move-only; destroying it (or assigning another over it) removes
// the images.
struct Leido {
    Json perfil;
    Imagenes imagenes;
    std::unique_ptr<Apartado> apartado;
};

// The profile file (ZIP form) of the chosen pages of `config` (all when
// `indices` is none; positions that name no page are ignored, repeated ones
// count once), named `nombre` (its text form, cut to 40 characters, "Mi
// perfil" when empty), with the theme choice and the uploaded images of the
// exported buttons. Reads only `paginas` and `tema`; changes nothing. A
// found image that cannot be read fails the whole export.
std::string exportar(const Json& config, const Json& nombre,
                     const std::optional<std::vector<std::int64_t>>& indices = std::nullopt);

// Reads a profile file; the images go to the Apartado's folder, never all
// into memory. Throws ErrorValidacion "El perfil pesa demasiado"
// (a limit passed, tested on recorded sizes before anything is unpacked),
// "Ese archivo no es un perfil de Kestrin" (not a ZIP or JSON profile, no or
// two perfil.json, an entry that fails its checksum or runs past its
// recorded size), "Hay demasiados perfiles abiertos sin instalar: prueba
// dentro de un rato" (MAX_ABIERTOS would be passed), or the message of the
// page validation. Damaged compressed data, encrypted entries or unknown
// compression methods throw std::runtime_error. Writes nothing but its own
// temporary folder.
Leido leer(std::string_view datos);

// The preview for the tablet: {delicados, nombre, tema, paginas}.
Json previa(const Json& perfil);

// Installs a read profile into config.json at `archivo_config`: fresh button
// ids, the images that pass the upload checks copied into the icons folder
// (before the document is locked), the pages tagged with the edition in
// force and then replacing ("reemplazar") or added to the current ones, the
// OBS feature switched on when the new pages use OBS, and with `con_tema`
// the profile's theme. Pages, switch and theme are one change of the
// document, saved once under the document lock after a backup of the
// document before it: a failure or a kill leaves the old document or the
// new one. Returns "Perfil «nombre» instalado: N páginas". Throws
// ErrorValidacion (the page limit, a page list refused), or the file errors
// of the configuration.
std::string aplicar(const std::filesystem::path& archivo_config, const Json& perfil, const Imagenes& imagenes,
                    const std::string& modo, bool con_tema);

// The sample list: one {id, nombre, icono, descripcion, paginas} per readable
// sample file, in file-name order with case ignored.
Json ejemplos();

// The bytes of the sample `id_`; ErrorValidacion "Perfil de ejemplo
// desconocido" for an id outside [a-z0-9_]{1,30} or one that names no file.
std::string ejemplo(const std::string& id_);

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// The exported form of each page of `lista`: without `canal` and `version`,
// phrase buttons emptied, the home folder replaced by "%USERPROFILE%".
Json _sin_personal(const Json& lista);

// A new value in which every text at any depth has each occurrence of `de`,
// compared without regard to case, replaced by `a`; keys stay. An empty `de`
// changes nothing.
Json _cambiar_rutas(const Json& valor, std::string_view de, std::string_view a);

// The home folder as the path rewrite uses it: CASA when it has a folder
// below the root of its drive, else empty (so that a bare root never
// replaces the start of every path).
std::string _casa_para_rutas();

// The risky units of a profile (command lines; programs or files opened from
// network paths): "label: target", at most 20 entries of 200 characters.
Json _delicados(const Json& perfil);

}  // namespace detalle

}  // namespace kestrin::perfiles
