/*
 * Replaces Xlib's process-wide error handlers with ones that return, installed once however many
 * threads ask.
 */
#include "plataforma/linux/x11_errores.hpp"

#include <X11/Xlib.h>

#include <mutex>

namespace kestrin::plataforma::x11 {

namespace {
int sin_abortar(Display*, XErrorEvent*) { return 0; }
// Returning is not enough by itself: Xlib then runs the display's exit handler, which ends the
// process unless replaced.
int sin_salir(Display*) { return 0; }
}  // namespace

void sin_salidas_de_xlib() {
    static std::once_flag una;
    std::call_once(una, [] {
        XSetErrorHandler(sin_abortar);
        XSetIOErrorHandler(sin_salir);
    });
}

}  // namespace kestrin::plataforma::x11
