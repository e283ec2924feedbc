#pragma once
// Where the Steam client may be installed, in the order to try them. On the
// desktop this is what Steam's own settings name; here (linux and falsa) the
// two usual folders under the home folder: ~/.steam/steam, then
// ~/.local/share/Steam; ninguna names none. Whether a folder exists is the
// caller's test.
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
