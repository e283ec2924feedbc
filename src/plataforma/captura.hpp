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
#include "comun/imagen.hpp"

namespace kestrin::plataforma::captura {

// The screen as RGB. Throws std::runtime_error "No encuentro la pantalla"
// when there is none, and another text when reading it fails.
imagen::Rgb capturar();

namespace detalle {
// The falsa test picture: red grows to the right, green downwards, blue 96.
imagen::Rgb imagen_de_prueba(int ancho, int alto);
}  // namespace detalle

}  // namespace kestrin::plataforma::captura
