/*
 * Carries out the PC actions a button can ask for (power, session, do-not-disturb), types text by
 * pasting it, and shows desktop notices. The work itself is done by the platform layer; the code
 * here picks the call, checks that it is available and words the answer. Typing borrows the system
 * clipboard and gives it back, under a lock held for the whole sequence. Notices need a notifier
 * registered beforehand, which has a lock of its own.
 */
#include "modulos/sistema.hpp"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "comun/valores.hpp"
#include "plataforma/energia.hpp"
#include "plataforma/portapapeles.hpp"
#include "plataforma/teclado.hpp"

namespace kestrin::sistema {

namespace pe = plataforma::energia;

namespace {

std::mutex cerrojo_icono;
// The clipboard is the one of the whole system: two typings at once would
// paste each other's text or restore the wrong one.
std::mutex cerrojo_escribir;
// Empty until `fijar_aviso_icono` stores one; read and written under `cerrojo_icono`.
plataforma::notificaciones_salientes::Notificador aviso_icono;

void pausa(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Action ids with their labels. An id added here also needs a branch in `accion`, which otherwise
// answers that it does not know it.
const std::vector<std::pair<std::string, std::string>>& NOMBRES() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"apagar", "Apagar"},           {"reiniciar", "Reiniciar"}, {"suspender", "Suspender"},
        {"hibernar", "Hibernar"},       {"bloquear", "Bloquear"},   {"cerrar_sesion", "Cerrar sesión"},
        {"no_molestar", "No molestar"},
    };
    return t;
}

// An unknown id gives empty text, not an error.
std::string nombre(std::string_view id) {
    for (const auto& [k, v] : NOMBRES())
        if (k == id) return v;
    return "";
}

Json nombres_json() {
    Json r = Json::object();
    for (const auto& [k, v] : NOMBRES()) r[k] = v;
    return r;
}

const std::set<std::string>& PELIGROSAS() {
    static const std::set<std::string> t = {"cerrar_sesion", "apagar", "reiniciar"};
    return t;
}

// Whatever the name suggests, this asks the platform layer whether power and session actions are
// available.
bool ES_WINDOWS() { return pe::disponible(); }

// Availability is tested before the id, so where power actions are missing even an unknown id gets
// the "Solo funciona" answer. Exceptions from the platform calls pass to the caller.
std::string accion(const std::string& que) {
    // Do-not-disturb is the desktop's notification switch, which a PC may
    // have without power and session actions, and the other way round.
    if (!(que == "no_molestar" ? pe::avisos_disponibles() : ES_WINDOWS())) return "Solo funciona en Windows";
    const std::string espera = std::to_string(ESPERA_APAGAR);
    // The delay handed to the platform call leaves time for `cancelar_apagado`; the restart below
    // works the same way.
    if (que == "apagar") {
        pe::apagar(ESPERA_APAGAR);
        return "El PC se apagará en " + espera + " segundos";
    }
    if (que == "reiniciar") {
        pe::reiniciar(ESPERA_APAGAR);
        return "El PC se reiniciará en " + espera + " segundos";
    }
    if (que == "suspender" || que == "hibernar") {
        pe::suspender(que == "hibernar");
        return nombre(que);
    }
    if (que == "bloquear") {
        pe::bloquear();
        return "PC bloqueado";
    }
    if (que == "cerrar_sesion") {
        pe::cerrar_sesion();
        return "Cerrando sesión";
    }
    if (que == "no_molestar")
        return std::string("No molestar: ") + (cambiar_no_molestar() ? "activado" : "desactivado");
    return "No conozco '" + que + "'";
}

// The answer is the same whether or not a shutdown was pending or could be cancelled.
std::string cancelar_apagado() {
    if (ES_WINDOWS()) pe::cancelar_apagado();
    return "Cancelado";
}

// A button {"accion": "sistema", "valor": "apagar"} is dangerous, and so is a macro with such a
// step among its "pasos"; "bloquear" is not. Values of the wrong type count as not dangerous,
// since the type tests run before the conversions, which would throw.
bool es_peligroso(const Json& boton) {
    auto peligrosa = [](const Json& c) {
        if (!c.is_object()) return false;
        const Json& a = valores::miembro(c, "accion");
        const Json& v = valores::miembro(c, "valor");
        return a.is_string() && a.get<std::string>() == "sistema" && v.is_string() &&
               PELIGROSAS().count(v.get<std::string>()) > 0;
    };
    const Json& a = valores::miembro(boton, "accion");
    if (a.is_string() && a.get<std::string>() == "macro") {
        const Json& pasos = valores::miembro(boton, "pasos");
        if (pasos.is_array())
            for (const auto& p : pasos)
                if (peligrosa(p)) return true;
        return false;
    }
    return peligrosa(boton);
}

bool no_molestar_activo() {
    // A desktop without the switch stores nothing: off.
    try {
        auto v = pe::leer_avisos_emergentes();
        // The stored switch says whether pop-up notices are shown, so 0 means do-not-disturb is
        // on.
        return v.has_value() && *v == 0;
    } catch (...) {
        return false;
    }
}

// Without an argument it flips the current state. The value written is the inverse of the one
// returned: turning do-not-disturb on stores 0.
bool cambiar_no_molestar(std::optional<bool> activar) {
    bool valor = activar.has_value() ? *activar : !no_molestar_activo();
    pe::poner_avisos_emergentes(valor ? 0 : 1);
    return valor;
}

// Saves the clipboard, puts the text there, presses Ctrl+V and restores what was saved. Both
// availability checks come first, so a missing component leaves the clipboard untouched.
std::string escribir(const std::string& texto, bool enter) {
    namespace pt = plataforma::teclado;
    namespace pc = plataforma::portapapeles;
    if (!pt::disponible()) throw std::runtime_error("Faltan las teclas (" + pt::componente() + ")");
    if (!pc::disponible()) throw std::runtime_error("El portapapeles no está disponible");
    // Held through the pauses too: a second typing waits at least 350 ms, or 400 ms with Enter.
    std::lock_guard g(cerrojo_escribir);
    // Stays empty when the clipboard cannot be read; nothing is restored then and the typed text
    // remains in it.
    std::optional<std::string> antes;
    try {
        antes = pc::leer();
    } catch (...) {
    }
    pc::poner(texto);
    pausa(50);
    pt::acorde({"ctrl", "v"});
    if (enter) {
        pausa(50);
        pt::pulsar("enter");
    }
    // The target program fetches the clipboard when it handles the keys, not when they are sent;
    // restoring at once could make it paste the old content.
    pausa(300);
    if (antes) {
        // The text has already been sent, so a failed restore does not turn the result into an
        // error.
        try {
            pc::poner(*antes);
        } catch (...) {
        }
    }
    return "Escrito";
}

void fijar_aviso_icono(plataforma::notificaciones_salientes::Notificador icono) {
    std::lock_guard g(cerrojo_icono);
    aviso_icono = std::move(icono);
}

bool aviso_windows(const std::string& titulo, const std::string& texto) {
    plataforma::notificaciones_salientes::Notificador icono;
    {
        std::lock_guard g(cerrojo_icono);
        // Copied so that the notice is shown with the lock released, and a slow one does not hold
        // up `fijar_aviso_icono`.
        icono = aviso_icono;
    }
    // Before start-up hands over the tray icon nothing can show a notice, on
    // every backend alike (the fake one included, so tests see the rule).
    if (!icono) return false;
    return plataforma::notificaciones_salientes::mostrar(icono, titulo, texto);
}

}  // namespace kestrin::sistema
