/*
 * Tells whether obs is installed: as a command in PATH, or as a Flatpak app for the whole system
 * or for this user.
 */
#include "plataforma/instalados.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

bool es_carpeta(const std::filesystem::path& p) {
    // With the error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

class Instalados final : public instalados::Escritorio {
public:
    bool obs() override {
        if (hijos::buscar_en_path("obs")) return true;
        const std::filesystem::path app = std::filesystem::path("app") / "com.obsproject.Studio";
        if (es_carpeta(std::filesystem::path("/var/lib/flatpak") / app)) return true;
        const char* casa = std::getenv("HOME");
        // An empty HOME would leave a relative path, looked up in the working folder.
        return casa != nullptr && *casa != '\0' &&
               es_carpeta(std::filesystem::path(casa) / ".local/share/flatpak" / app);
    }
};

}  // namespace

instalados::Escritorio& instalados() {
    static Instalados i;
    return i;
}

}  // namespace kestrin::plataforma::en_linux
