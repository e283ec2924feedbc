#pragma once
// Prompts for the Claude desktop app.
#include <string>

namespace kestrin::claude_app {

// The clipboard's text; "" when it cannot be read or holds none.
std::string leer_portapapeles();
// Replaces the clipboard's contents; false when the clipboard cannot be used.
bool poner_portapapeles(const std::string& texto);

// Brings the app to the front, opens a new chat, pastes `texto` and presses
// Enter when `enviar`; answers a Spanish text for the tablet.
std::string pedir(const std::string& texto, bool enviar);

}  // namespace kestrin::claude_app
