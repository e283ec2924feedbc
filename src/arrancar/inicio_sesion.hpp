#pragma once
// Start with the session: a shortcut in the user's Startup folder.
#include <filesystem>

namespace kestrin::arrancar {

// The Startup folder: $APPDATA/Microsoft/Windows/Start Menu/Programs/Startup
// when APPDATA is set, else the XDG autostart folder. Throws when neither
// APPDATA nor a home folder is known.
std::filesystem::path carpeta_inicio();
// The shortcut's path: Kestrin.lnk in the Startup folder (Kestrin.desktop in
// the XDG autostart folder).
std::filesystem::path acceso();
bool arranque_encendido();
// Makes (or remakes) the shortcut, or deletes it.
void poner_arranque(bool encender);
// Once per start: replaces a shortcut of the earlier name, renews an
// existing one and switches it on the first time the program runs.
void primera_vez_arranque();

}  // namespace kestrin::arrancar
