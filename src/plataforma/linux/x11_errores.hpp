#pragma once
// Xlib's own error handlers end the process on any error: a window that
// vanished between two requests, or a display that went away, is ordinary
// here. Every X11 user of the platform layer calls this before it opens a
// display (the handlers are the process's, set once).
namespace kestrin::plataforma::x11 {

void sin_salidas_de_xlib();

}  // namespace kestrin::plataforma::x11
