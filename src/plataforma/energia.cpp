/*
 * Passes power, session and pop-up switch calls to the chosen backend, and defines the base
 * class's refusals, which a backend keeps for each action it does not override.
 */
#include "plataforma/energia.hpp"

#include <stdexcept>

namespace kestrin::plataforma::energia {

namespace {

// Shared by the default actions, so that they fail with the same exception type and text.
[[noreturn]] void no_hay() { throw std::runtime_error(NO_HAY); }

}  // namespace

void Escritorio::apagar(int) { no_hay(); }
void Escritorio::reiniciar(int) { no_hay(); }
void Escritorio::cancelar_apagado() { no_hay(); }
void Escritorio::suspender(bool) { no_hay(); }
void Escritorio::bloquear() { no_hay(); }
void Escritorio::cerrar_sesion() { no_hay(); }
void Escritorio::poner_avisos_emergentes(std::int64_t) { no_hay(); }

// From here on arguments go through as given, with no range check, and the backend's exceptions
// reach the caller.
bool disponible() { return escritorio().disponible(); }
void apagar(int segundos) { escritorio().apagar(segundos); }
void reiniciar(int segundos) { escritorio().reiniciar(segundos); }
void cancelar_apagado() { escritorio().cancelar_apagado(); }
void suspender(bool hibernar) { escritorio().suspender(hibernar); }
void bloquear() { escritorio().bloquear(); }
void cerrar_sesion() { escritorio().cerrar_sesion(); }
bool avisos_disponibles() { return escritorio().avisos_disponibles(); }
std::optional<std::int64_t> leer_avisos_emergentes() { return escritorio().leer_avisos_emergentes(); }
void poner_avisos_emergentes(std::int64_t valor) { escritorio().poner_avisos_emergentes(valor); }

}  // namespace kestrin::plataforma::energia
