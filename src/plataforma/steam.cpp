#include "plataforma/steam.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::steam {

std::vector<std::filesystem::path> carpetas_posibles() {
    if (backend() == Backend::NINGUNA) return {};
    std::filesystem::path casa;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') casa = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) casa = pw->pw_dir;
    if (casa.empty()) return {};
    return {casa / ".steam" / "steam", casa / ".local" / "share" / "Steam"};
}

}  // namespace kestrin::plataforma::steam
