#pragma once
// Desktop notifications through org.freedesktop.Notifications on the session
// bus (the desktop's notification service).
#include <chrono>
#include <optional>
#include <string>

namespace kestrin::plataforma::notificaciones_salientes::por_dbus {

// Shows a notice with `titulo` as its summary and `texto` as its body (body
// markup escaped when the service reads markup); the emblem file of the
// program folder is its icon when there is one. Throws std::runtime_error
// when there is no session bus or the service refuses.
void mostrar(const std::string& titulo, const std::string& texto);

// Asks a yes/no question as a notice with two buttons and waits up to
// `espera` for the answer: true for yes; false for no, for a notice closed
// without an answer and when the time runs out (the notice is then taken
// away). None when the service offers no buttons or cannot be reached.
std::optional<bool> preguntar(const std::string& titulo, const std::string& texto,
                              std::chrono::milliseconds espera = std::chrono::minutes(10));

}  // namespace kestrin::plataforma::notificaciones_salientes::por_dbus
