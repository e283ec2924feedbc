#pragma once
// The system clipboard for the whole program, and prompts for the Claude
// desktop app. Everything here blocks the calling thread while it waits.
#include <optional>
#include <string>
#include <vector>

namespace kestrin::claude_app {

// The executable by which the app's window is found, focused and watched.
inline const std::string EXE = "claude.exe";
// The app's Start-menu entry.
inline const std::string INICIO = "Claude";
// Where the app is downloaded, named when it is not installed.
inline const std::string DESCARGA = "https://claude.ai/download";
// Stands for the clipboard's text at the moment a prompt is sent.
inline const std::string MARCA_PORTAPAPELES = "{portapapeles}";

// The clipboard's text; "" when it cannot be read or holds none.
std::string leer_portapapeles();
// Replaces the clipboard's contents; false when the clipboard cannot be used.
bool poner_portapapeles(const std::string& texto);

// Brings the app to the front, starting it from its Start-menu entry when no
// window of it exists; true when one of its windows ends up in front. Throws
// when the app has neither a window nor an entry (the message names the
// download page), and passes on a failure of the launch.
bool poner_delante();

// Brings the app to the front, opens a new chat, pastes `texto` (the
// clipboard's text in place of each "{portapapeles}") and presses Enter when
// `enviar`; answers a Spanish text for the tablet.
std::string pedir(const std::string& texto, bool enviar);

// The one prompt sender, which the AI destinations share; not for other modules.
namespace detalle {

struct Envio {
    // A desktop app: its executable, Start-menu entry and new-chat chord.
    std::optional<std::string> exe;
    std::optional<std::string> inicio;
    std::optional<std::vector<std::string>> nuevo;
    // A web chat: its address.
    std::optional<std::string> web;
    // The short name in the answers ("Claude", "Gemini").
    std::string marca;
    // The failure when the app has neither a window nor a Start-menu entry.
    std::string sin_app;
    // The answer for a prompt that is empty or only white space.
    std::string vacio;
};

// Focuses a window of `exe`, or starts the Start-menu entry `inicio` and
// polls for one for up to 15 s; then waits up to 4 s for it to be in front.
// Throws std::runtime_error(sin_app) when neither exists.
bool _traer(const std::string& exe, const std::string& inicio, const std::string& sin_app);

// Sends a prompt to `d`: the keys, waits and answers of both senders.
std::string _enviar(const Envio& d, std::string texto, bool enviar);

}  // namespace detalle

}  // namespace kestrin::claude_app
