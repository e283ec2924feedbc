/*
 * Sends notices and yes/no questions to the desktop's notification service over the shared session
 * bus. Both entry points read the service's capabilities and then send through notify, which
 * escapes the body when the service reads markup. mostrar does not wait for the user and turns bus
 * errors into std::runtime_error, while preguntar turns them into an empty result. For a question,
 * the signal listener must be in place before the notice is sent; the caller then sleeps until the
 * listener records something for its id or the time runs out.
 */
#include "plataforma/linux/notificaciones_salientes_dbus.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "comun/json.hpp"
#include "comun/programa.hpp"
#include "plataforma/linux/dbus.hpp"
#include "plataforma/equipo.hpp"

namespace kestrin::plataforma::notificaciones_salientes::por_dbus {

namespace {

const char* const SERVICIO = "org.freedesktop.Notifications";
const char* const RUTA = "/org/freedesktop/Notifications";
const char* const FIRMA_NOTIFY = "susssasa{sv}i";

// A reply of an unexpected shape gives an empty list, which callers read as a service without
// extras. A bus error goes up to the caller: mostrar carries on without capabilities, preguntar
// gives up.
std::vector<std::string> capacidades(dbus::Conexion& bus) {
    std::vector<std::string> r;
    Json c = bus.llamar(SERVICIO, RUTA, SERVICIO, "GetCapabilities");
    if (c.size() == 1 && c[0].is_array())
        for (const auto& e : c[0])
            if (e.is_string()) r.push_back(e.get<std::string>());
    return r;
}

bool tiene(const std::vector<std::string>& l, const char* c) { return std::find(l.begin(), l.end(), c) != l.end(); }

// Works character by character on the input, so the ampersands it adds are not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c".
std::string escapar(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '&') r += "&amp;";
        else if (c == '<') r += "&lt;";
        else if (c == '>') r += "&gt;";
        else r.push_back(c);
    }
    return r;
}

std::string icono() {
    std::error_code ec;
    auto p = programa::CARPETA() / "logo" / "emblema-256.png";
    return std::filesystem::is_regular_file(p, ec) ? p.string() : "";
}

std::uint32_t notify(dbus::Conexion& bus, const std::vector<std::string>& caps, const std::string& titulo,
                     const std::string& texto, const Json& acciones, const Json& pistas, int caduca) {
    const std::string cuerpo = tiene(caps, "body-markup") ? escapar(texto) : texto;
    Json r = bus.llamar(SERVICIO, RUTA, SERVICIO, "Notify", FIRMA_NOTIFY,
                        Json::array({programa::NOMBRE_APP, 0u, icono(), titulo, cuerpo, acciones, pistas, caduca}));
    // The id is what ties later signals to this notice; 0 stands for a reply that carries no
    // usable one.
    return r.size() == 1 && r[0].is_number_unsigned() ? r[0].get<std::uint32_t>() : 0;
}

}  // namespace

void mostrar(const std::string& titulo, const std::string& texto) {
    try {
        auto bus = dbus::compartida(dbus::Bus::SESION);
        std::vector<std::string> caps;
        try {
            caps = capacidades(*bus);
        } catch (const dbus::Error&) {
            // A service that does not say what it reads gets the text as it is.
        }
        // An expiry of -1 leaves the duration to the service; preguntar passes 0, which asks for a
        // notice that does not expire.
        notify(*bus, caps, titulo, texto, Json::array(), Json::object(), -1);
    } catch (const dbus::Error& e) {
        throw std::runtime_error(std::string("No pude mostrar el aviso: ") + e.what());
    }
}

std::optional<bool> preguntar(const std::string& titulo, const std::string& texto, std::chrono::milliseconds espera) {
    std::shared_ptr<dbus::Conexion> bus;
    std::vector<std::string> caps;
    try {
        bus = dbus::compartida(dbus::Bus::SESION);
        caps = capacidades(*bus);
    } catch (const dbus::Error&) {
        return std::nullopt;
    }
    if (!tiene(caps, "actions")) return std::nullopt;

    // The answer may come before Notify's own reply: every signal is kept
    // until the notice's id is known.
    struct Respuestas {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::pair<std::uint32_t, std::string>> vistas;  // id, action ("" when closed)
    };
    // Shared with the listener's callback, which holds its own reference, so the list does not
    // depend on this call's stack frame.
    auto r = std::make_shared<Respuestas>();
    std::unique_ptr<dbus::Escucha> escucha;
    try {
        escucha = bus->escuchar(std::string("type='signal',interface='") + SERVICIO + "'", [r](const dbus::Mensaje& m) {
            if (m.argumentos.empty() || !m.argumentos[0].is_number_unsigned()) return;
            const auto id = m.argumentos[0].get<std::uint32_t>();
            std::string accion;
            if (m.miembro == "ActionInvoked" && m.argumentos.size() > 1 && m.argumentos[1].is_string())
                accion = m.argumentos[1].get<std::string>();
            else if (m.miembro != "NotificationClosed") return;
            std::lock_guard g(r->m);
            // A close is stored as "-" rather than as an empty string, so that an empty respuesta
            // after the wait means that nothing came in time.
            r->vistas.emplace_back(id, accion.empty() ? "-" : accion);
            r->cv.notify_all();
        });
    } catch (const dbus::Error&) {
        return std::nullopt;
    }
    const bool ingles = equipo::idioma().rfind("en", 0) == 0;
    // The list alternates key and label. Only the label follows the language; the key comes back
    // in ActionInvoked and is what the final comparison reads.
    const Json acciones = Json::array({"si", ingles ? "Yes" : "Sí", "no", "No"});
    // Critical: it stays until answered.
    const Json pistas = {{"urgency", dbus::con_tipo("y", 2)}};
    std::uint32_t id = 0;
    try {
        id = notify(*bus, caps, titulo, texto, acciones, pistas, 0);
    } catch (const dbus::Error&) {
        return std::nullopt;
    }
    std::string respuesta;
    {
        std::unique_lock g(r->m);
        // The first entry for this id wins. If "si" is followed by the close of the same notice,
        // the answer stays "si"; entries for other programs' notices are passed over. The
        // predicate is also tested before sleeping, so an answer that came early is not missed.
        r->cv.wait_for(g, espera, [&] {
            for (const auto& [i, a] : r->vistas)
                if (i == id) {
                    respuesta = a;
                    return true;
                }
            return false;
        });
    }
    // Reached on a timeout alone, since a closed notice left "-". Failing to take the notice away
    // does not change the answer, which is false.
    if (respuesta.empty()) {
        try {
            bus->llamar(SERVICIO, RUTA, SERVICIO, "CloseNotification", "u", Json::array({id}));
        } catch (const dbus::Error&) {
        }
    }
    return respuesta == "si";
}

}  // namespace kestrin::plataforma::notificaciones_salientes::por_dbus
