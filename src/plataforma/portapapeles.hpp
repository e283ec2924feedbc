#pragma once
// The system clipboard, text only.
//  - linux:   wl-copy/wl-paste on Wayland, xclip on X11 (each run by argv,
//             the text through its standard input);
//  - ninguna: none;
//  - falsa:   the state's "portapapeles"; writes recorded.
#include <stdexcept>
#include <string>

namespace kestrin::plataforma::portapapeles {

// Whether the clipboard can be used at all (linux: a Wayland display with
// wl-clipboard, or an X display with xclip; falsa: unless the state says
// "portapapeles_disponible": false).
bool disponible();
// The clipboard's current text. falsa: the state's "portapapeles" (empty when
// missing). Throws std::runtime_error when it cannot be read (also when the
// clipboard holds no text).
std::string leer();
// Puts `texto` on the clipboard. falsa records {"que": "portapapeles", "texto": texto}.
// Throws std::runtime_error when it cannot be written.
void poner(const std::string& texto);

// What every backend says when there is no clipboard.
inline constexpr const char* NO_HAY = "El portapapeles no está disponible";

// What a desktop answers; the defaults are a desktop without a clipboard.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool disponible() { return false; }
    virtual std::string leer() { throw std::runtime_error(NO_HAY); }
    virtual void poner(const std::string&) { throw std::runtime_error(NO_HAY); }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::portapapeles
