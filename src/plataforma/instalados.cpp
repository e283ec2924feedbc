#include "plataforma/instalados.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "comun/hijos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::instalados {

namespace {

bool es_carpeta(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

bool obs() {
    switch (backend()) {
        case Backend::NINGUNA:
            return false;
        case Backend::FALSA:
            return falsa::estado("obs_instalado") == true;
        case Backend::LINUX:
            break;
    }
    if (hijos::buscar_en_path("obs")) return true;
    const std::filesystem::path app = std::filesystem::path("app") / "com.obsproject.Studio";
    if (es_carpeta(std::filesystem::path("/var/lib/flatpak") / app)) return true;
    const char* casa = std::getenv("HOME");
    return casa != nullptr && *casa != '\0' && es_carpeta(std::filesystem::path(casa) / ".local/share/flatpak" / app);
}

}  // namespace kestrin::plataforma::instalados
