/*
 * Finds the user's well-known folders and the mounted disks to offer, from the environment and two
 * text files. A folder key is looked up in a fixed table, then in user-dirs.dirs, and falls back
 * to a default name under the home folder. Disks come from the mount table, narrowed to direct
 * children of a few parent folders. The parsers take text instead of paths, so the class does the
 * reading and they do no file access. Nothing is cached: each query reads its file again.
 */
#include "plataforma/linux/carpetas.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comun/carpeta_usuario.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::carpetas {

namespace fs = std::filesystem;

fs::path carpeta_config() {
    // The test for '/' also turns down an empty value and a relative one such as "conf".
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && *c == '/') return c;
    return carpeta_usuario::casa() / ".config";
}

namespace {

// One folder: the key callers ask with, its variable in user-dirs.dirs, and its name under the
// home folder when the file gives none.
struct Fila {
    std::string_view clave, variable, defecto;
};
constexpr Fila FILAS[] = {
    {"escritorio", "XDG_DESKTOP_DIR", "Desktop"},   {"documentos", "XDG_DOCUMENTS_DIR", "Documents"},
    {"descargas", "XDG_DOWNLOAD_DIR", "Downloads"}, {"imagenes", "XDG_PICTURES_DIR", "Pictures"},
    {"musica", "XDG_MUSIC_DIR", "Music"},           {"videos", "XDG_VIDEOS_DIR", "Videos"},
};

// A file that can't be opened gives an empty text, which both parsers take as having no entries.
// Reading to the end of the stream also suits /proc, where files report size 0.
std::string leer_todo(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

std::string usuario() {
    if (const char* u = std::getenv("USER"); u != nullptr && *u != '\0') return u;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
    return "";
}

class Carpetas final : public Escritorio {
public:
    // None means an unknown key. A known key gets a path even if no such folder exists.
    std::optional<std::string> conocida(std::string_view clave) override {
        const Fila* fila = nullptr;
        for (const auto& f : FILAS)
            if (f.clave == clave) fila = &f;
        if (fila == nullptr) return std::nullopt;
        const std::string casa = carpeta_usuario::casa().string();
        if (auto r = detalle::de_user_dirs(leer_todo(carpeta_config() / "user-dirs.dirs"), fila->variable, casa))
            return r;
        return (fs::path(casa) / fila->defecto).string();
    }

    std::vector<Disco> discos() override {
        std::vector<Disco> r;
        r.push_back({"Disco /", "/"});
        const std::string yo = usuario();
        std::vector<std::string> padres;
        // Without a user name the per-user parents are left out, and only /mnt is searched.
        if (!yo.empty()) padres = {"/media/" + yo, "/run/media/" + yo};
        padres.push_back("/mnt");
        // The mount table, not a look at each folder: a stat of a network mount
        // that stopped answering would hang.
        const auto puntos = detalle::montajes(leer_todo("/proc/self/mounts"));
        for (const auto& padre : padres) {
            std::vector<std::string> nombres;
            for (const auto& p : puntos) {
                // Keeps what lies below the parent. With "/mnt", "/mnt/usb" passes and gives
                // "usb", while "/mnt2/a" fails because its character 4 is '2'.
                if (p.size() <= padre.size() + 1 || p.compare(0, padre.size(), padre) != 0 || p[padre.size()] != '/')
                    continue;
                std::string nombre = p.substr(padre.size() + 1);
                if (nombre.find('/') != std::string::npos) continue;
                // One mount point can appear several times in the table, when something is mounted
                // over it.
                if (std::find(nombres.begin(), nombres.end(), nombre) == nombres.end())
                    nombres.push_back(std::move(nombre));
            }
            std::sort(nombres.begin(), nombres.end());
            for (const auto& n : nombres) r.push_back({"Disco " + n, padre + "/" + n});
        }
        return r;
    }
};

}  // namespace

std::optional<std::string> detalle::de_user_dirs(std::string_view texto, std::string_view variable,
                                                 const std::string& casa) {
    // The file is read by a shell: the last line for a variable is the one in force.
    std::optional<std::string> r;
    std::istringstream lineas{std::string(texto)};
    for (std::string l; std::getline(lineas, l);) {
        std::size_t i = l.find_first_not_of(" \t");
        if (i == std::string::npos || l[i] == '#' || l.compare(i, variable.size(), variable) != 0) continue;
        i += variable.size();
        // Asking for '=' right after the name rejects longer names that merely start with it.
        if (i >= l.size() || l[i] != '=' || i + 1 >= l.size() || l[i + 1] != '"') continue;
        std::string valor;
        bool cerrado = false;
        for (std::size_t k = i + 2; k < l.size(); ++k) {
            if (l[k] == '\\' && k + 1 < l.size()) valor.push_back(l[++k]);
            else if (l[k] == '"') {
                cerrado = true;
                break;
            } else valor.push_back(l[k]);
        }
        // A line with no closing quote is ignored, and an earlier value stays in force.
        if (!cerrado) continue;
        // The tool that writes the file allows "$HOME/…" and absolute paths only.
        if (valor.rfind("$HOME", 0) == 0 && (valor.size() == 5 || valor[5] == '/')) r = casa + valor.substr(5);
        else if (!valor.empty() && valor[0] == '/') r = valor;
    }
    return r;
}

std::vector<std::string> detalle::montajes(std::string_view texto) {
    std::vector<std::string> r;
    std::istringstream lineas{std::string(texto)};
    for (std::string l; std::getline(lineas, l);) {
        std::istringstream campos(l);
        std::string dispositivo, punto;
        // Fields are split before the escapes are undone, since a blank inside a path is written
        // as an escape.
        if (!(campos >> dispositivo >> punto)) continue;
        std::string claro;
        for (std::size_t k = 0; k < punto.size(); ++k) {
            const auto octal = [&](std::size_t j) { return j < punto.size() && punto[j] >= '0' && punto[j] <= '7'; };
            // "\040" gives 0*64 + 4*8 + 0 = 32, a space.
            if (punto[k] == '\\' && octal(k + 1) && octal(k + 2) && octal(k + 3)) {
                claro.push_back(
                    static_cast<char>((punto[k + 1] - '0') * 64 + (punto[k + 2] - '0') * 8 + (punto[k + 3] - '0')));
                k += 3;
            } else claro.push_back(punto[k]);
        }
        r.push_back(std::move(claro));
    }
    return r;
}

}  // namespace kestrin::plataforma::carpetas

namespace kestrin::plataforma::en_linux {

carpetas::Escritorio& carpetas() {
    static carpetas::Carpetas c;
    return c;
}

}  // namespace kestrin::plataforma::en_linux
