#pragma once
// Where the folder browser starts: the user's main folders and the drives.
//  - linux:   the XDG user dirs (the lines XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR,
//             XDG_DOWNLOAD_DIR, XDG_PICTURES_DIR, XDG_MUSIC_DIR and
//             XDG_VIDEOS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, ~/.config
//             when that variable is not set; a folder the file does not name
//             is Desktop, Documents, Downloads, Pictures, Music or Videos in
//             the home folder); the drives: "/" first, then each file system
//             mounted straight under /media/$USER, /run/media/$USER and /mnt,
//             in that order and by name within each, from /proc/self/mounts;
//  - ninguna: none of either;
//  - falsa:   the state's "carpetas_conocidas" ({"escritorio": "/…",
//             "documentos", "descargas", "imagenes", "musica", "videos"}) and
//             "discos" ([{"nombre": "Disco /", "ruta": "/"}]).
// Whether a folder exists is the caller's test.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::plataforma::carpetas {

// The keys of the user's main folders, in the order a browser shows them.
inline constexpr std::string_view CONOCIDAS[] = {"escritorio", "documentos", "descargas",
                                                 "imagenes",   "musica",     "videos"};

// The path of one of CONOCIDAS; none for another key or when not known.
std::optional<std::string> conocida(std::string_view clave);

struct Disco {
    std::string nombre;  // "Disco /", "Disco USB"
    std::string ruta;    // its root folder
};
std::vector<Disco> discos();

// What a desktop answers; the defaults know no folder and no drive.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    // `clave` is one of CONOCIDAS.
    virtual std::optional<std::string> conocida(std::string_view) { return std::nullopt; }
    virtual std::vector<Disco> discos() { return {}; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::carpetas
