/*
 * Sends key presses to the backend in force after checking that synthesis is available, so a
 * missing component gives the same error for single keys, chords and game keys. Game keys are also
 * translated to X key symbols here, before the backend sees them.
 */
#include "plataforma/teclado.hpp"

#include <map>
#include <stdexcept>

namespace kestrin::plataforma::teclado {

namespace {

void exigir() {
    if (!disponible()) throw std::runtime_error("Faltan las teclas (" + componente() + ")");
}

}  // namespace

// The default disponible() is false, so a backend that overrides nothing throws here instead of
// silently dropping the press.
void Escritorio::pulsar(const std::string&) { exigir(); }
void Escritorio::acorde(const std::vector<std::string>&) { exigir(); }
void Escritorio::pulsar_juego(const std::string&, const std::string&) { exigir(); }

void cargar() { escritorio().cargar(); }

bool disponible() { return escritorio().disponible(); }

std::string componente() { return "xdotool"; }

void pulsar(const std::string& nombre) {
    exigir();
    escritorio().pulsar(nombre);
}

void pulsar_juego(const std::string& tecla) {
    // The X key symbols of the keys the game can have bound.
    static const std::map<std::string, std::string> simbolos = {
        {"F13", "F13"},
        {"F14", "F14"},
        {"F15", "F15"},
        {"F16", "F16"},
        {"F17", "F17"},
        {"F18", "F18"},
        {"F19", "F19"},
        {"F20", "F20"},
        {"F21", "F21"},
        {"F22", "F22"},
        {"F23", "F23"},
        {"F24", "F24"},
        {"SCROLLLOCK", "Scroll_Lock"},
        {"PAUSE", "Pause"},
    };
    // Looked up before the availability check: an unknown key throws std::out_of_range even where
    // synthesis is missing. "SCROLLLOCK" gives "Scroll_Lock".
    const std::string& simbolo = simbolos.at(tecla);
    exigir();
    escritorio().pulsar_juego(tecla, simbolo);
}

void acorde(const std::vector<std::string>& teclas) {
    exigir();
    escritorio().acorde(teclas);
}

}  // namespace kestrin::plataforma::teclado
