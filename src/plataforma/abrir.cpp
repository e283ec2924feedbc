/*
 * Forwards both requests to the desktop backend chosen at start-up.
 */
#include "plataforma/abrir.hpp"

namespace kestrin::plataforma::abrir {

void abrir(const std::string& destino) { escritorio().abrir(destino); }
void web(const std::string& url) { escritorio().web(url); }

}  // namespace kestrin::plataforma::abrir
