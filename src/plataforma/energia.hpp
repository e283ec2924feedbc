#pragma once
// Power and session actions, and the switch of the PC's pop-up notifications
// behind do-not-disturb. Only the falsa backend has them here, and it only
// records them: neither linux nor ninguna ever touches the machine's power.
#include <cstdint>
#include <optional>

namespace kestrin::plataforma::energia {

// Whether this desktop has power and session actions (falsa only).
bool disponible();

// Each records {"que": "energia", "accion": …} with its arguments.
void apagar(int segundos);      // "accion": "apagar", "segundos"
void reiniciar(int segundos);   // "accion": "reiniciar", "segundos"
void cancelar_apagado();        // "accion": "cancelar_apagado"
void suspender(bool hibernar);  // "accion": "suspender" or "hibernar"
void bloquear();                // "accion": "bloquear"
void cerrar_sesion();           // "accion": "cerrar_sesion"

// The stored switch of pop-up notifications (1 on, 0 off), none when it is
// not stored. falsa: registro.json of the fake folder, else the state's
// "toast_enabled".
std::optional<std::int64_t> leer_avisos_emergentes();
// Stores it. falsa writes registro.json and records
// {"que": "no_molestar", "toast_enabled": valor}.
void poner_avisos_emergentes(std::int64_t valor);

}  // namespace kestrin::plataforma::energia
