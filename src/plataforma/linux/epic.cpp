/*
 * Tells where Epic's games and their records lie on a Linux machine. Windows paths are mapped into
 * a Wine prefix, and the installed-game lists of Legendary and Heroic are named as further
 * sources. It only builds paths and never checks that they exist, so callers must cope with
 * missing files.
 */
#include "plataforma/epic.hpp"

#include <cstdlib>
#include <string>

#include "comun/carpeta_usuario.hpp"
#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/linux/carpetas.hpp"

namespace kestrin::plataforma::en_linux {

namespace fs = std::filesystem;

namespace {

fs::path prefijo() {
    if (const char* p = std::getenv("WINEPREFIX"); p != nullptr && *p != '\0') return p;
    return carpeta_usuario::casa() / ".wine";
}

std::string con_barras(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c == '\\') c = '/';
    return r;
}

bool es_letra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class Epic final : public epic::Escritorio {
public:
    std::optional<fs::path> carpeta_manifiestos() override {
        return prefijo() / "drive_c" / "ProgramData" / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests";
    }

    fs::path ruta_local(std::string_view windows) override {
        // Without a drive letter only the slashes change, and the prefix is not added.
        if (windows.size() < 2 || !es_letra(windows[0]) || windows[1] != ':') return con_barras(windows);
        // Setting bit 0x20 lowers an ASCII letter ('D' 0x44 becomes 'd' 0x64); it holds only
        // because es_letra has passed.
        const char letra = static_cast<char>(windows[0] | 0x20);
        // What follows the drive: "\Games\X", or "Games\X" for a drive-relative path.
        std::string resto = con_barras(windows.substr(2));
        while (!resto.empty() && resto.front() == '/') resto.erase(0, 1);
        // "D:\Games\X" becomes dosdevices/d:/Games/X under the prefix. Leading slashes had to go
        // first, since joining an absolute path with / would discard the prefix.
        const fs::path unidad =
            letra == 'c' ? prefijo() / "drive_c" : prefijo() / "dosdevices" / (std::string(1, letra) + ":");
        return resto.empty() ? unidad : unidad / resto;
    }

    std::vector<epic::Registro> registros() override {
        using epic::Lanzador;
        const fs::path config = carpetas::carpeta_config();
        const fs::path de_heroic = fs::path("heroic") / "legendaryConfig" / "legendary" / "installed.json";
        std::vector<epic::Registro> r;
        // Legendary's list counts only when its program is on the PATH; Heroic's two, the second
        // for its Flatpak, are listed regardless.
        if (hijos::buscar_en_path("legendary"))
            r.push_back({config / "legendary" / "installed.json", Lanzador::LEGENDARY});
        r.push_back({config / de_heroic, Lanzador::HEROIC});
        r.push_back({carpeta_usuario::casa() / ".var" / "app" / "com.heroicgameslauncher.hgl" / "config" / de_heroic,
                     Lanzador::HEROIC});
        return r;
    }
};

}  // namespace

epic::Escritorio& epic() {
    static Epic e;
    return e;
}

}  // namespace kestrin::plataforma::en_linux
