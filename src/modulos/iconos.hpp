#pragma once
// Button images: the automatic icon of what a button opens (the program's
// own icon, the web site's, the launcher's artwork), made once and kept in
// the folder `iconos`, and the images uploaded from the tablet.
#include <cstddef>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::iconos {

// The folder `iconos` in the program's folder (it may not exist yet).
std::filesystem::path CARPETA();
// The largest uploaded button image, in bytes; also the cap of a web page
// read and of a web icon taken.
inline constexpr std::size_t MAX_SUBIDA = 1048576;
// The largest side of an uploaded image, in pixels.
inline constexpr int LADO_SUBIDA = 4096;
// How long a failed automatic icon is not tried again, in seconds.
inline constexpr double REINTENTO_FALLO = 86400;
// What a button id must be, whole, to stand in a file name (id_valido tests it).
inline constexpr std::string_view ID_VALIDO = "^[A-Za-z0-9_-]{1,60}$";

// The accepted uploads: the bytes that open a file and the extension it is
// stored under, tried in this order. RIFF counts only with WEBP at bytes 8 to 11.
struct Firma {
    std::string_view bytes;
    std::string_view extension;
};
inline constexpr Firma TIPOS_SUBIDA[] = {
    {std::string_view("\x89PNG", 4), "png"},
    {std::string_view("\xFF\xD8\xFF", 3), "jpg"},
    {std::string_view("RIFF", 4), "webp"},
};

// An image made for an action record: its bytes and its extension, without
// a dot ("png", "jpg", "ico", "webp").
struct Imagen {
    std::string bytes;
    std::string extension;
};

// The automatic icon file of an action record (`accion`, `valor`,
// `si_no_esta`): "auto_<key>.<ext>" in the folder, made on first use; none
// when no icon can be had. A failed making leaves "auto_<key>.fallo", and
// while that marker is younger than a day the answer is none at once.
// Blocking (files, the desktop, the network): call it on a worker thread.
std::optional<std::filesystem::path> icono_auto(const Json& boton);

// The uploaded image of a button: the first, in name order, of the entries
// "subido_<id>.<ext>"; none when the id is not valid or there is no such file.
std::optional<std::filesystem::path> icono_subido(const std::string& boton_id);

// Checks and stores an image uploaded for a button, given as Base64 with or
// without a data-URL head; answers "Imagen guardada" or the Spanish reason
// it was refused. Only a failure of the disk throws.
std::string guardar_subida(const std::string& boton_id, const std::string& data_url);

// The file as a data URL: "data:<type>;base64,<Base64>", the type by the
// file's suffix (image/png for one it does not know). Throws when the file
// cannot be read.
std::string como_data_url(const std::filesystem::path& archivo);

// The extension an uploaded image is stored under, by TIPOS_SUBIDA; none
// for anything else.
std::optional<std::string> tipo_subida(std::string_view bytes);

// Whether a button id matches ID_VALIDO: 1 to 60 ASCII letters, digits, "_" or "-".
bool id_valido(std::string_view id);

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// The smallest PNG of an 8-bit RGBA picture (`rgba`: ancho × alto × 4
// bytes, rows top to bottom, straight alpha): signature, IHDR, one IDAT of
// the zlib stream (level 9) of unfiltered scanlines, IEND.
std::string _png(int ancho, int alto, std::string_view rgba);

// The PNG of an icon bitmap as the desktop gives it (top-down BGRA,
// premultiplied): alpha repaired (none at all means opaque; premultiplied
// colour made straight), cropped to its visible pixels; none when nothing
// is visible.
std::optional<std::string> _png_de_mapa(int ancho, int alto, std::string bgra);

// The desktop's icon of a program, file, folder or Start-menu app, as PNG;
// none when there is none. A failure of the desktop throws.
std::optional<std::string> _icono_windows(const std::string& ruta, int tam = 256);

// The program a button value names: a Start-menu app unchanged, an existing
// absolute path, the executable of a running program of that file name
// (lowest process id first), or the executable search's answer; none.
std::optional<std::string> _ruta_programa(const std::string& valor);

// The program registered for links of a scheme: the start of its command
// line (the quoted part, else the first word); none when none is registered.
std::optional<std::string> _programa_de_protocolo(const std::string& esquema);

// A download: the body (at most the cap plus one byte) and its media type
// in lower case without parameters ("text/plain" when it has none).
struct Descarga {
    std::string cuerpo;
    std::string tipo;
};
// One GET (or a data URL read), 6 s without progress at most, 10 redirects,
// over by `hasta` (default: 10 s from now) whatever the server still sends.
// With `pagina`, every host other than that one is screened: it must lie
// outside the local network. Every failure throws.
Descarga _bajar(const std::string& url, std::size_t maximo = MAX_SUBIDA,
                const std::optional<std::string>& pagina = std::nullopt,
                std::optional<std::chrono::steady_clock::time_point> hasta = std::nullopt);
// The end of a web icon's time: 10 s from now (shortened in a test instance
// through KESTRIN_PRUEBA_DESCARGA_ICONO_MS).
std::chrono::steady_clock::time_point _plazo_web();

// A reference resolved against the address of the page it stands in, by
// the rules for relative references (RFC 3986); an absolute one unchanged.
std::string _resolver(const std::string& base, const std::string& referencia);

// The best icon of a web site: the page's link icons, largest first, then
// the favicon service; none when none is an image. Network failures never
// escape; an address that cannot be parsed throws ErrorValidacion.
std::optional<Imagen> _icono_web(const std::string& url);

// The cache key of an action record: the first 16 hexadecimal digits of the
// SHA-1 of "accion|valor|si_no_esta" (an absent key as "").
std::string _clave(const Json& boton);

// Makes the automatic icon of an action record, with no cache: what the
// catalogue says of its value, else by the kind of action. A failure of a
// source throws.
std::optional<Imagen> _crear_auto(const Json& boton);

}  // namespace detalle

}  // namespace kestrin::iconos
