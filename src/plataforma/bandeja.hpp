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
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::plataforma::bandeja {

struct Entrada {
    std::string texto;  // empty with `separador`
    bool por_defecto = false;
    // An entry with a check mark shows one, set or clear; `marcada` is its
    // state at the last build, `marca` reads it afresh (none: `marcada`
    // stands), so that a desktop that lays the menu out later shows the
    // state of that moment.
    bool con_marca = false;
    bool marcada = false;
    std::function<bool()> marca;
    bool separador = false;
    // A hidden entry keeps its place in the menu (falsa leaves it out of menu.json).
    bool visible = true;
};

// The side of the tray image, in pixels.
inline constexpr int LADO = 64;

struct Icono {
    std::string id;
    std::string titulo;
    // The image, LADO × LADO RGBA row by row.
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

// ---- The loop's side, for the backends ----

// What the loop shows now.
struct Vista {
    std::string id;
    std::string titulo;
    bool visible = false;
    std::vector<Entrada> menu;  // the last build
    std::uint32_t revision = 1;
};
// A copy of it, from any thread.
Vista vista();
// Queues the entry at that index of the last build for the loop's thread.
void elegir(std::size_t indice);
// Wakes the loop, which then calls the backend's `despertado` on its thread.
void despertar();
// On the loop's thread: runs the action of the entry at that index of the last build.
void ejecutar(std::size_t indice);
// The entry's check mark as it is now (false when it has none, or when it
// cannot be read); from any thread.
bool marcada_ahora(const Entrada& e);
// The menu is about to open (from any thread): when a mark no longer shows
// what the last build did, asks for the menu to be built again; true then.
bool al_abrir();

// What a desktop does with the tray; the defaults are a desktop without one
// (the loop still runs, and only waits for its end).
class Escritorio {
public:
    virtual ~Escritorio() = default;
    // On the loop's thread, once the first menu is built / when the loop ends.
    virtual void arrancar(const Icono&) {}
    virtual void terminar() {}
    // On the loop's thread: the menu was built again (its revision).
    virtual void menu_nuevo(std::uint32_t) {}
    // On the loop's thread after despertar(); true when the menu is to be built again.
    virtual bool despertado() { return false; }
    // The visibility or the tooltip was set (`cambiado`: to another text).
    virtual void mostrado(bool) {}
    virtual void titulado(const std::string&, bool) {}
    virtual bool preguntar(const std::string&, const std::string&) { return false; }
    virtual void notificar(const std::string& mensaje, const std::string& titulo);
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::bandeja
