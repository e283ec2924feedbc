#pragma once
// The notification-area icon with its menu, notices and tooltip.
//  - linux:   a StatusNotifierItem with its menu (com.canonical.dbusmenu) on
//             the session bus, shown by the desktop's StatusNotifierWatcher
//             (registered again whenever one starts); without a watcher the
//             tray is headless and the loop only waits for the exit. Notices
//             go through org.freedesktop.Notifications;
//  - ninguna: no tray at all: notices cannot be shown (they raise);
//  - falsa:   records tooltip, visibility and notices, writes the menu it
//             would show to menu.json and runs the entry whose text a test
//             writes into the file `elegir` of the fake platform's folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::plataforma::bandeja {

struct Entrada {
    std::string texto;  // empty with `separador`
    bool por_defecto = false;
    bool marcada = false;
    bool separador = false;
    // A hidden entry keeps its place in the menu (falsa leaves it out of menu.json).
    bool visible = true;
};

struct Icono {
    std::string id;
    std::string titulo;
    // The image, 64 × 64 RGBA row by row.
    std::vector<unsigned char> imagen;
    // Builds the entries afresh (texts, check marks, visibility).
    std::function<std::vector<Entrada>()> construir;
    // Runs the action of the entry at that index of the last build.
    std::function<void(std::size_t)> elegir;
};

// Runs the tray's message loop on the calling thread until parar(); calls
// `al_arrancar` once on a thread of its own after the loop has started.
// Menu entries chosen on the desktop run on this thread, one at a time, and
// the menu is built again after each.
void correr(Icono icono, std::function<void()> al_arrancar);
// Ends the loop (from any thread).
void parar();
void mostrar(bool visible);
void poner_titulo(const std::string& titulo);
// Asks for the menu to be built again.
void reconstruir();
// A yes/no question above every window, "no" the default; true for yes
// (linux: a notification with Yes and No buttons when the notification
// service offers buttons, else zenity when installed, else no; falsa: the
// state's "respuesta" and the question recorded; ninguna: no).
bool preguntar(const std::string& texto, const std::string& titulo);
// A balloon notice; throws std::runtime_error when it cannot be shown.
void notificar(const std::string& mensaje, const std::string& titulo);

// The tray image from a PNG file: converted to RGBA and resized to 64 × 64
// with the Lanczos filter; none when the file is missing or damaged.
std::optional<std::vector<unsigned char>> imagen_de(const std::filesystem::path& png);

}  // namespace kestrin::plataforma::bandeja
