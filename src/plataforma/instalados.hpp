#pragma once
// Programs installed where the desktop keeps them, beside the Program Files
// folders that their modules look into themselves.
namespace kestrin::plataforma::instalados {

// OBS Studio. linux: an `obs` executable on PATH, or the OBS flatpak
// (com.obsproject.Studio) installed system-wide or for the user;
// falsa: the state's "obs_instalado" is true (missing: false); ninguna: false.
bool obs();

}  // namespace kestrin::plataforma::instalados
