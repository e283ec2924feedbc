#include "plataforma/steam.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

class Steam final : public steam::Escritorio {
public:
    std::vector<std::filesystem::path> carpetas_posibles() override {
        std::filesystem::path casa;
        if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') casa = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) casa = pw->pw_dir;
        if (casa.empty()) return {};
        // The native client's two names for its folder, then the Flatpak's
        // and the Snap's, each in its sandbox's own home.
        return {casa / ".steam" / "steam", casa / ".local" / "share" / "Steam",
                casa / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
                casa / "snap" / "steam" / "common" / ".local" / "share" / "Steam"};
    }
};

}  // namespace

steam::Escritorio& steam() {
    static Steam s;
    return s;
}

}  // namespace kestrin::plataforma::en_linux
