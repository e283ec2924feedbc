#pragma once
// Power and session actions of the PC, do-not-disturb, the rule that holds
// back dangerous buttons, typing text and the notice on the PC.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"
#include "plataforma/notificaciones_salientes.hpp"

namespace kestrin::sistema {

// System action id → Spanish label, in order.
const std::vector<std::pair<std::string, std::string>>& NOMBRES();
// The label of an id, or "" when it is not one.
std::string nombre(std::string_view id);
// The table as a JSON object, for tablets.
Json nombres_json();

// Seconds between asking for a shutdown or restart and its start.
inline constexpr int ESPERA_APAGAR = 30;
// The actions a tablet must confirm: shutting down, restarting, signing out.
const std::set<std::string>& PELIGROSAS();
// Whether this PC has the power and session actions at all.
bool ES_WINDOWS();

// Runs one system action by id and answers its text for the tablet. Errors of
// the platform reach the caller.
std::string accion(const std::string& que);
// Cancels a pending shutdown or restart: "Cancelado", also when none was pending.
std::string cancelar_apagado();
// Whether running the action record would shut down, restart or sign out:
// the record itself or, for a macro, one of its own steps.
bool es_peligroso(const Json& boton);
// Whether do-not-disturb is on (the PC's pop-up notifications off).
bool no_molestar_activo();
// Sets do-not-disturb on or off, or toggles it without argument; returns the state written.
bool cambiar_no_molestar(std::optional<bool> activar = std::nullopt);

// Types `texto` into the window with the keyboard focus by pasting it through
// the clipboard, presses Enter after it when `enter`, puts the clipboard's
// earlier text back and answers "Escrito".
std::string escribir(const std::string& texto, bool enter = false);

// The tray icon's notice operation, stored once by start-up.
void fijar_aviso_icono(plataforma::notificaciones_salientes::Notificador icono);
// Shows a notice on the PC; false when there is no tray icon or it failed. Never throws.
bool aviso_windows(const std::string& titulo, const std::string& texto);

}  // namespace kestrin::sistema
