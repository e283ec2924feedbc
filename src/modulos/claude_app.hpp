#pragma once
// Prompts for the Claude desktop app.
#include <string>

namespace kestrin::claude_app {

// Brings the app to the front, opens a new chat, pastes `texto` and presses
// Enter when `enviar`; answers a Spanish text for the tablet.
std::string pedir(const std::string& texto, bool enviar);

}  // namespace kestrin::claude_app
