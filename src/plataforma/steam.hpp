#pragma once
// Where the Steam client may be installed, in the order to try them. On the
// desktop this is what Steam's own settings name; here (linux and falsa) the
// folders under the home folder: ~/.steam/steam, ~/.local/share/Steam, then
// the Flatpak's ~/.var/app/com.valvesoftware.Steam/.local/share/Steam and
// the Snap's ~/snap/steam/common/.local/share/Steam; ninguna names none.
// Whether a folder exists (and whether two are one) is the caller's test.
#include <filesystem>
#include <vector>

namespace kestrin::plataforma::steam {

std::vector<std::filesystem::path> carpetas_posibles();

// What a desktop answers; the default names no folder.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::vector<std::filesystem::path> carpetas_posibles() { return {}; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::steam
