#pragma once
// The notification-area icon with its menu, notices and tooltip.
//  - linux:   a headless tray: the loop waits for the exit, notices go to the log;
//  - ninguna: no tray at all: notices cannot be shown (they raise);
//  - falsa:   records tooltip, visibility and notices, writes the menu it
//             would show to menu.json and runs the entry whose text a test
//             writes into the file `elegir` of the fake platform's folder.
#include <functional>
#include <string>
#include <vector>

namespace kestrin::plataforma::bandeja {

struct Entrada {
    std::string texto;  // empty with `separador`
    bool por_defecto = false;
    bool marcada = false;
    bool separador = false;
};

struct Icono {
    std::string id;
    std::string titulo;
    // The image, 64 × 64 RGBA row by row.
    std::vector<unsigned char> imagen;
    // Builds the visible entries afresh (texts, check marks).
    std::function<std::vector<Entrada>()> construir;
    // Runs the action of the entry at that index of the last build.
    std::function<void(std::size_t)> elegir;
};

// Runs the tray's message loop on the calling thread until parar(); calls
// `al_arrancar` once on a thread of its own after the loop has started.
void correr(Icono icono, std::function<void()> al_arrancar);
// Ends the loop (from any thread).
void parar();
void mostrar(bool visible);
void poner_titulo(const std::string& titulo);
// Asks for the menu to be built again.
void reconstruir();
// A yes/no question above every window, "no" the default; true for yes
// (linux: zenity when installed; falsa: the state's "respuesta" and the
// question recorded; ninguna: no).
bool preguntar(const std::string& texto, const std::string& titulo);
// A balloon notice; throws std::runtime_error when it cannot be shown.
void notificar(const std::string& mensaje, const std::string& titulo);

}  // namespace kestrin::plataforma::bandeja
