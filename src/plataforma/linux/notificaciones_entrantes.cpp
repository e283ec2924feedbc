#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "comun/json.hpp"
#include "plataforma/linux/dbus.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/notificaciones_entrantes.hpp"

namespace kestrin::plataforma::en_linux {

using notificaciones_entrantes::Notificacion;

namespace {

// A monitor of the Notify calls on the session bus.
const char* const SERVICIO = "org.freedesktop.Notifications";
const char* const RUTA = "/org/freedesktop/Notifications";
// app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
const char* const FIRMA = "susssasa{sv}i";
// The last calls kept: these stand for the notifications present.
constexpr std::size_t GUARDADAS = 100;

class Monitor {
public:
    // Whether the monitor runs, started first when it does not (never
    // started, dropped by the bus, or the session bus is another now).
    bool en_marcha() {
        std::lock_guard g(arranque_);
        const std::string d = dbus::direccion(dbus::Bus::SESION);
        if (conexion_ && !conexion_->rota() && d == direccion_) return true;
        conexion_.reset();
        if (d != direccion_) {
            // Those were another bus's notifications.
            std::lock_guard h(datos_);
            guardadas_.clear();
            direccion_ = d;
        }
        if (d.empty()) return false;
        try {
            auto c = dbus::abrir_en(d);
            c->monitorear(RUTA, SERVICIO, "Notify", FIRMA, [this](const dbus::Mensaje& m) { anotar(m.argumentos); });
            conexion_ = std::move(c);
            return true;
        } catch (const std::exception&) {
            // No bus, or one that refuses a monitor: the mirror is not available.
            return false;
        }
    }

    std::vector<Notificacion> lista() {
        std::lock_guard g(datos_);
        return {guardadas_.begin(), guardadas_.end()};
    }

private:
    // On the monitor's own thread, for each call seen.
    void anotar(const Json& a) {
        auto texto = [&](std::size_t i) {
            return a.is_array() && i < a.size() && a[i].is_string() ? a[i].get<std::string>() : std::string();
        };
        Notificacion n;
        n.app = texto(0);
        for (std::size_t i : {3u, 4u})
            if (auto t = texto(i); !t.empty()) n.textos.push_back(std::move(t));
        std::lock_guard g(datos_);
        if (++ultimo_ == 0) ++ultimo_;
        n.id = ultimo_;
        guardadas_.push_back(std::move(n));
        if (guardadas_.size() > GUARDADAS) guardadas_.pop_front();
    }

    std::mutex arranque_;  // one start at a time; never taken by the monitor's thread
    std::shared_ptr<dbus::Conexion> conexion_;
    std::string direccion_;

    std::mutex datos_;
    std::deque<Notificacion> guardadas_;
    std::uint32_t ultimo_ = 0;  // ids are never given twice while the program runs
};

// Never destroyed: its connection's thread may still deliver while the
// process ends.
Monitor& monitor() {
    static Monitor* const m = new Monitor;
    return *m;
}

class NotificacionesEntrantes final : public notificaciones_entrantes::Escritorio {
public:
    // Nothing to ask on this desktop: a monitor is allowed or it is not.
    std::string acceso(bool) override { return monitor().en_marcha() ? "si" : "no_disponible"; }

    std::vector<Notificacion> lista() override {
        if (!monitor().en_marcha()) return Escritorio::lista();
        return monitor().lista();
    }
};

}  // namespace

notificaciones_entrantes::Escritorio& notificaciones_entrantes() {
    static NotificacionesEntrantes n;
    return n;
}

}  // namespace kestrin::plataforma::en_linux
