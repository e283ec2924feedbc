#pragma once
// A private D-Bus for one test: its own dbus-daemon in a temporary folder,
// stopped by its pid; and fake services that a test registers on it, each
// call they receive recorded.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"
#include "plataforma/linux/dbus.hpp"

namespace kestrin::pruebas {

// dbus-daemon with the session bus's permissive rules, listening on a socket
// in its own temporary folder. A second one stands in for the system bus.
class BusPrivado {
public:
    BusPrivado();
    ~BusPrivado();
    BusPrivado(const BusPrivado&) = delete;
    BusPrivado& operator=(const BusPrivado&) = delete;
    // Whether it runs; when not, `motivo` says why.
    bool listo() const { return pid_ > 0; }
    const std::string& motivo() const { return motivo_; }
    const std::string& direccion() const { return direccion_; }
    pid_t pid() const { return pid_; }

private:
    CarpetaTemporal carpeta_;
    pid_t pid_ = -1;
    std::string direccion_;
    std::string motivo_;
};

// A fake service: a well-known name on a bus and the objects the test serves
// under it. Every call reaches `llamadas` before the test's handler answers.
class ServicioFalso {
public:
    ServicioFalso(const std::string& direccion, const std::string& nombre);
    ~ServicioFalso();
    // Serves an object; handlers receive the call's arguments and return the
    // output arguments (a JSON array); throwing plataforma::dbus::Error answers
    // with that error.
    void servir(const std::string& ruta, std::vector<plataforma::dbus::Metodo> metodos,
                std::vector<plataforma::dbus::Propiedad> propiedades = {},
                std::vector<plataforma::dbus::Senal> senales = {});
    plataforma::dbus::Objeto& objeto(const std::string& ruta) { return *objetos_.at(ruta); }
    plataforma::dbus::Conexion& conexion() { return *conexion_; }

    // Every call so far: {"miembro", "ruta", "interfaz", "argumentos", "remitente"}.
    Json llamadas() const;
    Json llamadas(const std::string& miembro) const;
    // Waits until `n` calls of `miembro` were received; false at the time-out.
    bool esperar(const std::string& miembro, std::size_t n = 1,
                 std::chrono::milliseconds limite = std::chrono::seconds(5)) const;

private:
    std::shared_ptr<plataforma::dbus::Conexion> conexion_;
    std::map<std::string, std::unique_ptr<plataforma::dbus::Objeto>> objetos_;
    struct Registro {
        mutable std::mutex m;
        mutable std::condition_variable cv;
        Json llamadas = Json::array();
    };
    std::shared_ptr<Registro> registro_ = std::make_shared<Registro>();
};

// A test that needs a session bus (and, when `sistema`, a private system bus
// pointed to by KESTRIN_BUS_SISTEMA in a test instance) skips with the
// reason when dbus-daemon cannot start.
class ConBusPrivado : public ::testing::Test {
protected:
    std::unique_ptr<BusPrivado> sesion;
    std::unique_ptr<BusPrivado> sistema;
    // DBUS_SESSION_BUS_ADDRESS, and with a system bus KESTRIN_BUS_SISTEMA, for this process.
    std::vector<std::unique_ptr<VariableTemporal>> variables;
    void arrancar_buses(bool con_sistema);
};

// A media player on a bus (MPRIS), under org.mpris.MediaPlayer2.<sufijo>:
// its playback state and metadata set by the test, its commands
// (PlayPause, Next, Previous) recorded in `servicio().llamadas()`.
class ReproductorFalso {
public:
    ReproductorFalso(const std::string& direccion, const std::string& sufijo, const std::string& estado,
                     Json metadatos = Json::object());
    ~ReproductorFalso();
    void poner(const std::string& estado);
    void poner_metadatos(Json metadatos);
    // While hung, reading its properties waits (up to 10 s) without answering.
    void colgar(bool si);
    ServicioFalso& servicio() { return *servicio_; }

private:
    struct Estado {
        std::mutex m;
        std::condition_variable cv;
        std::string estado;
        Json metadatos;
        bool colgado = false;
    };
    std::shared_ptr<Estado> e_ = std::make_shared<Estado>();
    std::unique_ptr<ServicioFalso> servicio_;
};

// The desktop's notification service, answering each Notify with a new id.
std::unique_ptr<ServicioFalso> servicio_de_avisos(const std::string& direccion);
// Sends one Notify call (summary and body) as a program on the bus would.
void notificar(plataforma::dbus::Conexion& cliente, const std::string& app, const std::string& resumen,
               const std::string& cuerpo);

}  // namespace kestrin::pruebas
