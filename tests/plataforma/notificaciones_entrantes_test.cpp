// The notification mirror on the linux backend: a private session bus with a
// fake notification service, Notify calls sent as programs send them, and
// what the monitor makes of them, also through the mirror module.
#include "plataforma/notificaciones_entrantes.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/dbus_privado.hpp"
#include "modulos/avisos.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace pn = plataforma::notificaciones_entrantes;
using namespace std::chrono_literals;

namespace {

class NotificacionesLinux : public pruebas::ConBusPrivado {
protected:
    std::unique_ptr<pruebas::ServicioFalso> servicio;
    std::shared_ptr<plataforma::dbus::Conexion> programa;  // the programs that notify
    void SetUp() override {
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        avisos::detalle::_olvidar_apps();
        arrancar_buses(false);
        if (IsSkipped()) return;
        servicio = pruebas::servicio_de_avisos(sesion->direccion());
        programa = plataforma::dbus::abrir_en(sesion->direccion());
    }
    void notificar(const std::string& app, const std::string& resumen, const std::string& cuerpo) {
        pruebas::notificar(*programa, app, resumen, cuerpo);
    }
    // The present notifications, once the last one begins with `texto`.
    static std::vector<pn::Notificacion> hasta(const std::string& texto) {
        const auto fin = std::chrono::steady_clock::now() + 5s;
        std::vector<pn::Notificacion> l;
        while (std::chrono::steady_clock::now() < fin) {
            l = pn::lista();
            if (!l.empty() && !l.back().textos.empty() && l.back().textos[0] == texto) return l;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "No llegó la notificación " << texto;
        return l;
    }
};

}  // namespace

TEST_F(NotificacionesLinux, CadaNotifyEsUnAvisoNuevoUnaVez) {
    EXPECT_EQ(avisos::permiso(true), "si");
    const Json elegidas = Json::array({"WhatsApp"});
    avisos::Espejo espejo;
    notificar("WhatsApp", "Antes", "de la primera vuelta");
    hasta("Antes");
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());  // the first poll only marks

    notificar("WhatsApp", "A", "B");
    notificar("Telegram", "T", "no elegida");
    notificar("whatsapp", "", "solo el cuerpo");
    notificar("WhatsApp", "fin", "");
    const auto l = hasta("fin");
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[3].app, "whatsapp");
    EXPECT_EQ(l[3].textos, std::vector<std::string>{"solo el cuerpo"});
    for (std::size_t i = 1; i < l.size(); ++i) EXPECT_LT(l[i - 1].id, l[i].id);
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::parse(R"([
        {"app":"WhatsApp","titulo":"A","texto":"B"},
        {"app":"whatsapp","titulo":"solo el cuerpo","texto":""},
        {"app":"WhatsApp","titulo":"fin","texto":""}])"));
    EXPECT_EQ(espejo.nuevos(elegidas, false), Json::array());
    EXPECT_EQ(avisos::apps_conocidas(), Json::parse(R"(["Correo","Discord","Outlook","Slack","Spotify","Steam","Teams",
        "Telegram","WhatsApp","whatsapp"])"));
}

TEST_F(NotificacionesLinux, GuardaLasUltimasCien) {
    EXPECT_EQ(pn::acceso(false), "si");
    for (int i = 0; i < 105; ++i) notificar("App", "n" + std::to_string(i), "");
    const auto l = hasta("n104");
    ASSERT_EQ(l.size(), 100u);
    EXPECT_EQ(l.front().textos[0], "n5");
}

TEST_F(NotificacionesLinux, SiElBusSueltaAlMonitorVuelveAEmpezar) {
    EXPECT_EQ(pn::acceso(false), "si");
    notificar("App", "antes", "");
    hasta("antes");
    // A Notify with another signature: the monitor cannot take it and the
    // bus drops it. The caller gets its own error from the service.
    EXPECT_THROW(programa->llamar("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "Notify", "s", Json::array({"raro"})),
                 plataforma::dbus::Error);
    // The next questions start it again; what it kept stays.
    const auto fin = std::chrono::steady_clock::now() + 5s;
    bool visto = false;
    for (int i = 0; !visto && std::chrono::steady_clock::now() < fin; ++i) {
        ASSERT_EQ(pn::acceso(false), "si");
        const std::string texto = "después " + std::to_string(i);
        notificar("App", texto, "");
        std::this_thread::sleep_for(20ms);
        auto l = pn::lista();
        visto = !l.empty() && l.back().textos[0] == texto;
        if (visto) EXPECT_EQ(l.front().textos[0], "antes");
    }
    EXPECT_TRUE(visto);
}

TEST(NotificacionesSinBus, NoDisponible) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::VariableTemporal sin_sesion("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    pruebas::VariableTemporal sin_run("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(avisos::permiso(true), "no_disponible");
    EXPECT_THROW(pn::lista(), std::runtime_error);
    avisos::Espejo espejo;
    EXPECT_EQ(espejo.nuevos(Json::array({"WhatsApp"}), false), Json::array());
}
