/*
 * Carries out power, session and notification-banner requests on Linux. Power and session orders
 * travel as D-Bus calls to logind's manager over the process's shared system-bus connection, and a
 * refusal comes back as a std::runtime_error with a Spanish text. The banner setting takes another
 * road: the gsettings program, run as a child process. Locking or closing a session first works
 * out which session is the caller's. No bus, session or setting is remembered here between
 * requests, so each one looks them up again.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "comun/json.hpp"
#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "plataforma/energia.hpp"
#include "plataforma/linux/dbus.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

using energia::NO_HAY;

namespace {

const char* const LOGIND = "org.freedesktop.login1";
const char* const RUTA = "/org/freedesktop/login1";
const char* const GESTOR = "org.freedesktop.login1.Manager";
const char* const ESQUEMA = "org.gnome.desktop.notifications";
const char* const CLAVE = "show-banners";

// The NO_HAY error is a plain runtime_error, not a dbus::Error, so it passes through the catch in
// logind() without gaining the "No pude" prefix.
std::shared_ptr<dbus::Conexion> sistema() {
    try {
        return dbus::compartida(dbus::Bus::SISTEMA);
    } catch (const dbus::Error&) {
        throw std::runtime_error(NO_HAY);
    }
}

// One call to logind's manager; a refusal becomes the Spanish text of what failed.
Json logind(const char* que, const char* metodo, const std::string& firma = "", const Json& args = Json::array()) {
    try {
        return sistema()->llamar(LOGIND, RUTA, GESTOR, metodo, firma, args);
    } catch (const dbus::Error& e) {
        throw std::runtime_error(std::string("No pude ") + que + ": " + e.what());
    }
}

// The caller's session: the one the desktop told this process, else the one
// logind places this process in, else the user's graphical session.
std::string mi_sesion(const char* que) {
    // An empty variable counts as unset; a filled one is returned as it is, without asking logind.
    if (const char* s = std::getenv("XDG_SESSION_ID"); s != nullptr && *s != '\0') return s;
    auto bus = sistema();
    auto id_de = [&](const std::string& ruta) {
        Json id = bus->propiedad(LOGIND, ruta, "org.freedesktop.login1.Session", "Id");
        return id.is_string() ? id.get<std::string>() : "";
    };
    // A failure here is swallowed on purpose: a process outside any session makes logind answer
    // with an error, and the user's own entry must still get its turn below.
    try {
        Json r = bus->llamar(LOGIND, RUTA, GESTOR, "GetSessionByPID", "u",
                             Json::array({static_cast<std::uint32_t>(::getpid())}));
        std::string id = id_de(r.at(0).get<std::string>());
        if (!id.empty()) return id;
    } catch (const std::exception&) {
    }
    try {
        Json r =
            bus->llamar(LOGIND, RUTA, GESTOR, "GetUser", "u", Json::array({static_cast<std::uint32_t>(::getuid())}));
        // Display is a pair of session id and object path, read as a JSON array. The id is empty
        // when the user has no graphical session, hence the checks before element 0 is used.
        Json pantalla = bus->propiedad(LOGIND, r.at(0).get<std::string>(), "org.freedesktop.login1.User", "Display");
        if (pantalla.is_array() && !pantalla.empty() && pantalla[0].is_string() &&
            !pantalla[0].get<std::string>().empty())
            return pantalla[0].get<std::string>();
    } catch (const std::exception&) {
    }
    throw std::runtime_error(std::string("No pude ") + que + ": no encuentro la sesión de este usuario");
}

void programar(const char* tipo, const char* que, int segundos) {
    using namespace std::chrono;
    // logind wants an absolute wall-clock time in microseconds since the epoch, not a delay: 60
    // seconds adds 60000000 to now. The cast comes before the product because a 32-bit int would
    // overflow from 2148 seconds on.
    const auto cuando = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() +
                        static_cast<std::int64_t>(segundos) * 1000000;
    logind(que, "ScheduleShutdown", "st", Json::array({tipo, static_cast<std::uint64_t>(cuando)}));
}

// A test instance never changes the machine's own desktop settings: there
// gsettings is asked only when the test chose its settings store
// (GSETTINGS_BACKEND, as the keyfile store in a temporary folder).
bool ajustes_permitidos() {
    const char* b = std::getenv("GSETTINGS_BACKEND");
    return !programa::es_prueba() || (b != nullptr && *b != '\0');
}

// Empty means "unknown": asking is not permitted, gsettings did not start, ran out of its five
// seconds or failed, or it printed something other than true or false.
std::optional<bool> banners() {
    if (!ajustes_permitidos()) return std::nullopt;
    auto r = hijos::ejecutar({"gsettings", "get", ESQUEMA, CLAVE}, std::chrono::seconds(5));
    if (!r.lanzado || r.agotado || r.codigo != 0) return std::nullopt;
    const std::string v = valores::quitar_blancos(r.salida);
    if (v == "true") return true;
    if (v == "false") return false;
    return std::nullopt;
}

class Energia final : public energia::Escritorio {
public:
    bool disponible() override {
        try {
            return dbus::compartida(dbus::Bus::SISTEMA)->hay_dueno(LOGIND);
        } catch (const std::exception&) {
            return false;
        }
    }

    void apagar(int segundos) override { programar("poweroff", "apagar", segundos); }
    void reiniciar(int segundos) override { programar("reboot", "reiniciar", segundos); }
    void cancelar_apagado() override { logind("cancelar el apagado", "CancelScheduledShutdown"); }

    void suspender(bool hibernar) override {
        // Not interactive: nobody is at the PC to answer a password prompt.
        logind(hibernar ? "hibernar" : "suspender", hibernar ? "Hibernate" : "Suspend", "b", Json::array({false}));
    }

    // mi_sesion runs before logind() is entered, so its own error text reaches the caller without
    // a second "No pude".
    void bloquear() override { logind("bloquear", "LockSession", "s", Json::array({mi_sesion("bloquear")})); }

    void cerrar_sesion() override {
        logind("cerrar la sesión", "TerminateSession", "s", Json::array({mi_sesion("cerrar la sesión")}));
    }

    // Answered by really reading the setting, so each call may start a child process.
    bool avisos_disponibles() override { return banners().has_value(); }

    std::optional<std::int64_t> leer_avisos_emergentes() override {
        auto b = banners();
        if (!b) return std::nullopt;
        return *b ? 1 : 0;
    }

    void poner_avisos_emergentes(std::int64_t valor) override {
        if (!ajustes_permitidos()) throw std::runtime_error(NO_HAY);
        // Any value but 0 turns banners on: writing 2 stores "true", which reads back as 1.
        auto r = hijos::ejecutar({"gsettings", "set", ESQUEMA, CLAVE, valor == 0 ? "false" : "true"},
                                 std::chrono::seconds(5));
        if (!r.lanzado || r.agotado || r.codigo != 0)
            throw std::runtime_error("No pude cambiar los avisos del escritorio");
    }
};

}  // namespace

energia::Escritorio& energia() {
    static Energia e;
    return e;
}

}  // namespace kestrin::plataforma::en_linux
