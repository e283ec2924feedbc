#pragma once
// Programs installed where the desktop keeps them, beside the Program Files
// folders that their modules look into themselves.
namespace kestrin::plataforma::instalados {

// OBS Studio. linux: an `obs` executable on PATH, or the OBS flatpak
// (com.obsproject.Studio) installed system-wide or for the user;
// falsa: the state's "obs_instalado" is true (missing: false); ninguna: false.
bool obs();

// What a desktop answers; the defaults find nothing installed.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool obs() { return false; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::instalados
