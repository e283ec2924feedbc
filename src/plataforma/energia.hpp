#pragma once
// Power and session actions, and the switch of the PC's pop-up notifications
// behind do-not-disturb.
//  - linux:   power and session through systemd-logind on the system bus
//             (in a test instance only the private bus KESTRIN_BUS_SISTEMA
//             names, so a test never reaches the machine); the switch is
//             GNOME's org.gnome.desktop.notifications show-banners through
//             gsettings (in a test instance only with the settings store the
//             test chose in GSETTINGS_BACKEND);
//  - ninguna: neither;
//  - falsa:   both only recorded.
#include <cstdint>
#include <optional>

namespace kestrin::plataforma::energia {

// Whether this desktop has power and session actions (linux: logind answers).
bool disponible();

// Each records {"que": "energia", "accion": …} with its arguments (falsa).
// linux: a refusal of logind (no permission, no session) throws
// std::runtime_error with a Spanish text and logind's own reason.
void apagar(int segundos);      // "accion": "apagar", "segundos"; a shutdown scheduled that far ahead
void reiniciar(int segundos);   // "accion": "reiniciar", "segundos"; a reboot scheduled that far ahead
void cancelar_apagado();        // "accion": "cancelar_apagado"; the scheduled one is cancelled
void suspender(bool hibernar);  // "accion": "suspender" or "hibernar"
void bloquear();                // "accion": "bloquear"; locks the caller's session
void cerrar_sesion();           // "accion": "cerrar_sesion"; ends the caller's session

// Whether the pop-up switch is there (linux: the GNOME schema exists).
bool avisos_disponibles();
// The stored switch of pop-up notifications (1 on, 0 off), none when it is
// not stored. falsa: registro.json of the fake folder, else the state's
// "toast_enabled".
std::optional<std::int64_t> leer_avisos_emergentes();
// Stores it. falsa writes registro.json and records
// {"que": "no_molestar", "toast_enabled": valor}.
void poner_avisos_emergentes(std::int64_t valor);

// What a desktop without them answers to an action.
inline constexpr const char* NO_HAY = "Solo funciona en Windows";

// What a desktop answers; the defaults are a desktop with neither (every
// action and change throws NO_HAY).
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool disponible() { return false; }
    virtual void apagar(int segundos);
    virtual void reiniciar(int segundos);
    virtual void cancelar_apagado();
    virtual void suspender(bool hibernar);
    virtual void bloquear();
    virtual void cerrar_sesion();
    virtual bool avisos_disponibles() { return false; }
    virtual std::optional<std::int64_t> leer_avisos_emergentes() { return std::nullopt; }
    virtual void poner_avisos_emergentes(std::int64_t valor);
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::energia
