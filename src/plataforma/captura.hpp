#pragma once
// A picture of the PC's primary screen.
//  - linux:   the root window of the X display ($DISPLAY) read with XGetImage
//             and cut to the XRandR primary output (the first lit output when
//             none is primary, the whole root without RandR). Without a
//             display, and in a Wayland session (where X only sees its own
//             windows), there is no screen to read;
//  - ninguna: no screen;
//  - falsa:   the state's "pantalla": {"ancho": W, "alto": H} gives a W × H
//             test picture and records {"que": "captura", "ancho": W, "alto": H};
//             without that key there is no screen.
#include <stdexcept>

#include "comun/imagen.hpp"

namespace kestrin::plataforma::captura {

// The screen as RGB. Throws std::runtime_error "No encuentro la pantalla"
// when there is none, and another text when reading it fails.
imagen::Rgb capturar();

// What every backend says when there is no screen.
inline constexpr const char* SIN_PANTALLA = "No encuentro la pantalla";

// What a desktop answers; the default is a desktop without a screen.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual imagen::Rgb capturar() { throw std::runtime_error(SIN_PANTALLA); }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::captura
