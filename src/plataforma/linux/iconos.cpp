/*
 * Finds the picture of a program, folder or menu app, and the command that opens a link scheme.
 * For a picture, icono_linux turns the path into an icon value, archivo_de_icono turns that into a
 * PNG file, and premultiplicado converts its pixels to the form the shell takes. For a scheme,
 * manejador_linux goes through the mimeapps.list files and accepts the first listed id that is
 * installed and has a command. No state is kept here between calls.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "comun/base64.hpp"
#include "comun/imagen.hpp"
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/linux/aplicaciones.hpp"
#include "plataforma/iconos.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

namespace fs = std::filesystem;
namespace apps = aplicaciones;
using iconos::Mapa;

namespace {

constexpr std::string_view PREFIJO_APP = "shell:appsfolder\\";

bool termina(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

// The folders that hold icon themes, in the order they are searched: the
// "icons" beside each "applications" folder of the desktop entries.
std::vector<fs::path> bases_de_iconos() {
    std::vector<fs::path> r;
    for (const auto& c : apps::carpetas()) r.push_back(c.parent_path() / "icons");
    return r;
}

// The pixel size of a theme folder named "48x48" or "24x24@2"; none for
// "scalable", "symbolic" and anything else.
std::optional<long> lado_de(const std::string& nombre) {
    std::size_t i = 0;
    // The bound keeps the number below one million, so even times the largest scale, 16, it fits
    // in a long. A longer run of digits stops at a digit instead of "x" and gives none.
    long n = 0;
    while (i < nombre.size() && nombre[i] >= '0' && nombre[i] <= '9' && n < 100000) n = n * 10 + (nombre[i++] - '0');
    if (i == 0 || i >= nombre.size() || nombre[i] != 'x') return std::nullopt;
    const std::size_t resto = nombre.find('@', i);
    long escala = 1;
    if (resto != std::string::npos) {
        // Text after "@" that is not a number reads as 0 and is refused. "24x24@2" gives 24 * 2 =
        // 48 real pixels.
        escala = std::strtol(nombre.c_str() + resto + 1, nullptr, 10);
        if (escala < 1 || escala > 16) return std::nullopt;
    }
    return n * escala;
}

// A theme icon by name in the hicolor theme: the PNG at `tam` pixels, else
// the smallest larger one, else the largest; then /usr/share/pixmaps.
std::optional<fs::path> icono_del_tema(std::string nombre, int tam) {
    // The extensions have four characters each, hence the 4 below. "editor.png" is looked up as
    // "editor".
    for (const char* ext : {".png", ".svg", ".xpm"})
        if (termina(nombre, ext)) nombre.resize(nombre.size() - 4);
    if (nombre.empty() || nombre.find('/') != std::string::npos || nombre == "." || nombre == "..") return std::nullopt;
    struct Candidato {
        long lado;
        std::size_t orden;
        fs::path ruta;
    };
    std::vector<Candidato> hallados;
    // Numbers the files in search order, over bases, sizes and contexts, so that between icons of
    // equal size the one met first wins.
    std::size_t orden = 0;
    for (const auto& base : bases_de_iconos()) {
        std::error_code ec;
        const fs::path tema = base / "hicolor";
        if (!fs::is_directory(tema, ec)) continue;
        std::vector<fs::path> carpetas;
        for (fs::directory_iterator it(tema, ec), fin; !ec && it != fin; it.increment(ec))
            carpetas.push_back(it->path());
        std::sort(carpetas.begin(), carpetas.end());
        for (const auto& carpeta : carpetas) {
            const auto lado = lado_de(carpeta.filename().string());
            if (!lado) continue;
            std::vector<fs::path> contextos;
            for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
                contextos.push_back(it->path());
            std::sort(contextos.begin(), contextos.end());
            for (const auto& contexto : contextos) {
                const fs::path archivo = contexto / (nombre + ".png");
                if (fs::is_regular_file(archivo, ec)) hallados.push_back({*lado, orden++, archivo});
            }
        }
    }
    // Points into `hallados`, which must not grow from here on: a later push_back could move the
    // elements.
    const Candidato* mejor = nullptr;
    auto preferible = [tam](const Candidato& a, const Candidato& b) {
        // At the size asked; else the nearest above it; else the largest.
        const bool a_basta = a.lado >= tam, b_basta = b.lado >= tam;
        // With 48 asked, 64 wins over 32 and 128; if there are just 16 and 32, then 32 wins, since
        // neither is enough.
        if (a_basta != b_basta) return a_basta;
        if (a.lado != b.lado) return a_basta ? a.lado < b.lado : a.lado > b.lado;
        return a.orden < b.orden;
    };
    for (const auto& c : hallados)
        if (!mejor || preferible(c, *mejor)) mejor = &c;
    if (mejor) return mejor->ruta;
    std::error_code ec;
    const fs::path suelto = fs::path("/usr/share/pixmaps") / (nombre + ".png");
    if (fs::is_regular_file(suelto, ec)) return suelto;
    return std::nullopt;
}

bool es_png(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    char firma[8] = {};
    return f.read(firma, 8) && std::string_view(firma, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

// The PNG file an Icon value names, none for what cannot be drawn here.
std::optional<fs::path> archivo_de_icono(const std::string& icono, int tam) {
    if (icono.empty()) return std::nullopt;
    if (icono.front() != '/') return icono_del_tema(icono, tam);
    std::error_code ec;
    // An absolute path is taken whatever its extension, so the signature decides; an SVG or XPM
    // file gives none here.
    if (!fs::is_regular_file(icono, ec) || !es_png(icono)) return std::nullopt;
    return fs::path(icono);
}

// 8-bit RGBA with straight alpha to the shell's premultiplied BGRA.
Mapa premultiplicado(const imagen::Rgba& img) {
    Mapa m;
    m.ancho = img.ancho;
    m.alto = img.alto;
    m.bgra.resize(img.pixeles.size());
    for (std::size_t i = 0; i + 3 < img.pixeles.size(); i += 4) {
        const unsigned a = img.pixeles[i + 3];
        // Adding 127 rounds to the nearest: 101 at alpha 128 gives 13055 / 255 = 51, where plain
        // division would give 50.
        auto pre = [a](unsigned c) { return static_cast<char>(static_cast<unsigned char>((c * a + 127) / 255)); };
        m.bgra[i] = pre(img.pixeles[i + 2]);
        m.bgra[i + 1] = pre(img.pixeles[i + 1]);
        m.bgra[i + 2] = pre(img.pixeles[i]);
        m.bgra[i + 3] = static_cast<char>(a);
    }
    return m;
}

std::optional<Mapa> icono_linux(const std::string& ruta, int tam) {
    std::string icono;
    // Only the prefix is compared without regard to case; the id after it is passed on as written.
    if (valores::minusculas(ruta.substr(0, PREFIJO_APP.size())) == PREFIJO_APP) {
        auto e = apps::por_id(ruta.substr(PREFIJO_APP.size()));
        if (!e) return std::nullopt;
        icono = e->icono;
    } else {
        std::error_code ec;
        if (ruta.empty()) return std::nullopt;
        // A folder is not looked up among the desktop entries; it takes the theme's "folder" icon.
        if (ruta.front() == '/' && fs::is_directory(ruta, ec)) {
            icono = "folder";
        } else {
            auto e = apps::por_programa(ruta);
            if (!e) return std::nullopt;
            icono = e->icono;
        }
    }
    auto archivo = archivo_de_icono(icono, tam);
    if (!archivo) return std::nullopt;
    return premultiplicado(imagen::leer_png(*archivo));
}

// ---- link schemes ----

// The desktop-file ids that `clave` lists in one group of a mimeapps.list.
std::vector<std::string> asociados(const fs::path& archivo, const std::string& grupo, const std::string& clave) {
    std::ifstream f(archivo, std::ios::binary);
    std::vector<std::string> r;
    std::string linea;
    bool dentro = false;
    while (std::getline(f, linea)) {
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        const auto a = linea.find_first_not_of(" \t");
        if (a == std::string::npos || linea[a] == '#') continue;
        linea = linea.substr(a);
        if (linea.front() == '[') {
            // Each heading switches `dentro` on or off, so a group that appears twice is read both
            // times.
            dentro = linea.substr(0, linea.find_last_not_of(" \t") + 1) == "[" + grupo + "]";
            continue;
        }
        if (!dentro) continue;
        const auto igual = linea.find('=');
        if (igual == std::string::npos) continue;
        std::string k = linea.substr(0, igual);
        k = k.substr(0, k.find_last_not_of(" \t") + 1);
        // `clave` must come in lower case, since only the file's key is lowered.
        if (valores::minusculas(k) != clave) continue;
        std::istringstream lista(linea.substr(igual + 1));
        for (std::string id; std::getline(lista, id, ';');) {
            const auto i = id.find_first_not_of(" \t");
            // Blank items are dropped: "a.desktop; b.desktop;" gives two ids, without the spaces.
            if (i != std::string::npos) r.push_back(id.substr(i, id.find_last_not_of(" \t") - i + 1));
        }
    }
    return r;
}

std::vector<fs::path> listas_de_asociaciones() {
    // Configuration folders go before application folders. manejador_linux stops at the first
    // usable id, so this order is the priority.
    std::vector<fs::path> r;
    for (const auto& c : apps::carpetas_de_configuracion()) r.push_back(c / "mimeapps.list");
    for (const auto& c : apps::carpetas()) r.push_back(c / "mimeapps.list");
    return r;
}

std::optional<std::string> manejador_linux(const std::string& esquema) {
    if (esquema.empty()) return std::nullopt;
    const std::string clave = "x-scheme-handler/" + valores::minusculas(esquema);
    // The lists are all searched for a default before any is searched for an added association, so
    // a default in the last list beats an association in the first.
    const auto listas = listas_de_asociaciones();
    // Filled when the first id turns up, so a scheme that no list mentions costs no scan of the
    // installed apps.
    std::optional<std::map<std::string, apps::Entrada>> instaladas;
    for (const char* grupo : {"Default Applications", "Added Associations"})
        for (const auto& lista : listas)
            for (const auto& id : asociados(lista, grupo, clave)) {
                if (!instaladas) {
                    instaladas.emplace();
                    // emplace keeps the entry already there when an id repeats, so the earlier one
                    // in todas() wins.
                    for (auto& e : apps::todas()) instaladas->emplace(e.id, std::move(e));
                }
                auto it = instaladas->find(id);
                // An id that is not installed or has no command is passed over and the next one
                // tried.
                if (it != instaladas->end() && !it->second.exec.empty()) return it->second.exec;
            }
    return std::nullopt;
}

class Iconos final : public iconos::Escritorio {
public:
    std::optional<Mapa> icono_programa(const std::string& ruta, int tam) override { return icono_linux(ruta, tam); }
    std::optional<std::string> manejador(const std::string& esquema) override { return manejador_linux(esquema); }
};

}  // namespace

iconos::Escritorio& iconos() {
    static Iconos i;
    return i;
}

}  // namespace kestrin::plataforma::en_linux
