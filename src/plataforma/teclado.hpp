#pragma once
// Keyboard synthesis: pressing keys and chords by their lower-case names
// ("enter", "ctrl", "v", "f5", "playpause", "nexttrack", "prevtrack", …).
#include <string>
#include <vector>

namespace kestrin::plataforma::teclado {

// Looks for keyboard synthesis once; start-up calls it before the server
// runs. linux: xdotool on PATH with a display; ninguna: never; falsa:
// unless the state says "teclado": false (read at every call, for tests).
void cargar();
// Whether keyboard synthesis is there (linux: looked for once per display).
bool disponible();
// The name of the component that synthesises keys, for texts that say it is missing.
std::string componente();

// Presses and releases one key. falsa records {"que": "tecla", "tecla": nombre}.
// Throws ErrorValidacion for a name that no key has, std::runtime_error when
// synthesis is missing or fails.
void pulsar(const std::string& nombre);
// Presses the keys in order and releases them in reverse order, as one chord.
// falsa records {"que": "atajo", "teclas": [...]}.
void acorde(const std::vector<std::string>& teclas);

// Presses the game's bound key `tecla` (one of "F13" … "F24", "SCROLLLOCK",
// "PAUSE"), holds it 15 ms and waits 15 ms after the release. linux: one
// xdotool run (keydown, sleep, keyup, sleep); falsa records {"que":
// "tecla_juego", "tecla": tecla} and fails when "fallos" lists "tecla_juego".
// Throws std::out_of_range for any other name, std::runtime_error when
// synthesis is missing or fails.
void pulsar_juego(const std::string& tecla);

// What a desktop answers; the defaults are a desktop without keyboard
// synthesis (every press fails as missing).
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual void cargar() {}
    virtual bool disponible() { return false; }
    virtual void pulsar(const std::string& nombre);
    virtual void acorde(const std::vector<std::string>& teclas);
    // `simbolo`: the game key's X key symbol.
    virtual void pulsar_juego(const std::string& tecla, const std::string& simbolo);
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::teclado
