/*
 * Forwards the capture to the chosen backend, whose exceptions reach the caller.
 */
#include "plataforma/captura.hpp"

namespace kestrin::plataforma::captura {

imagen::Rgb capturar() { return escritorio().capturar(); }

}  // namespace kestrin::plataforma::captura
