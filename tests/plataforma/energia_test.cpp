// Power and session actions on the linux backend, against a fake logind on a
// private system bus, and do-not-disturb through GNOME's settings.
#include "plataforma/energia.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "apoyo/dbus_privado.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "comun/programa.hpp"
#include "modulos/sistema.hpp"
#include "plataforma/plataforma.hpp"
#include "servidor/acciones.hpp"

using namespace kestrin;
namespace dbus = plataforma::dbus;
using namespace std::chrono_literals;

namespace {

const char* const GESTOR = "org.freedesktop.login1.Manager";

// logind takes the shutdown time as absolute wall-clock microseconds since the epoch, hence
// system_clock; a steady clock's readings could not be compared with it.
std::int64_t ahora_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Puts a fake logind on a private system bus and keeps the calls it receives, so a test can ask
// for a shutdown or a suspend and then inspect what was sent.
class EnergiaLinux : public pruebas::ConBusPrivado {
protected:
    pruebas::CarpetaTemporal carpeta;
    std::unique_ptr<pruebas::ServicioFalso> logind;
    std::unique_ptr<pruebas::VariableTemporal> sin_sesion;
    // Read by the handlers on each call, so a test can start refusing after SetUp has registered
    // them. It is atomic so that the handlers may run on a different thread from the test.
    std::atomic<bool> negar{false};

    void SetUp() override {
        // A test instance: only the private system bus is ever reached.
        programa::fijar_prueba_para_tests(pruebas::puertos_libres());
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        programa::fijar_carpeta(carpeta.ruta());
        // An inherited session id would be used before asking logind, and the tests expecting c7
        // would then see the id of the machine's own session.
        sin_sesion = std::make_unique<pruebas::VariableTemporal>("XDG_SESSION_ID", std::nullopt);
        arrancar_buses(true);
        // A skip raised inside the helper only returns from the helper, so SetUp has to stop by
        // itself before it uses the bus.
        if (IsSkipped()) return;
        logind = std::make_unique<pruebas::ServicioFalso>(sistema->direccion(), "org.freedesktop.login1");
        // Shared by the methods that return nothing: an empty array matches their empty output
        // signature. With negar set it answers with a D-Bus error instead.
        auto nada = [this](const dbus::Mensaje&) {
            if (negar) throw dbus::Error("org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
            return Json::array();
        };
        // Each entry gives interface, method, input signature, output signature and handler.
        // ScheduleShutdown's "st" is a string followed by an unsigned 64-bit number: the kind of
        // shutdown and its time.
        logind->servir(
            "/org/freedesktop/login1",
            {{GESTOR, "ScheduleShutdown", "st", "", nada},
             {GESTOR, "CancelScheduledShutdown", "", "b", [](const dbus::Mensaje&) { return Json::array({true}); }},
             {GESTOR, "Suspend", "b", "", nada},
             {GESTOR, "Hibernate", "b", "", nada},
             {GESTOR, "LockSession", "s", "", nada},
             {GESTOR, "TerminateSession", "s", "", nada},
             {GESTOR, "GetSessionByPID", "u", "o", [](const dbus::Mensaje& m) {
                  // The code under test runs inside this process, so only its own pid has a
                  // session. Asking for another pid gets logind's error.
                  if (m.argumentos[0] != static_cast<std::uint32_t>(::getpid()))
                      throw dbus::Error("org.freedesktop.login1.NoSessionForPID", "No session");
                  return Json::array({"/org/freedesktop/login1/session/c7"});
              }}});
        // GetSessionByPID returns an object path, not an id. The id has to be read from this
        // property before it can be passed to LockSession or TerminateSession.
        logind->servir("/org/freedesktop/login1/session/c7", {},
                       {{"org.freedesktop.login1.Session", "Id", "s", [] { return Json("c7"); }}});
    }
    void TearDown() override {
        // The fake service goes first, while the bus it is connected to still exists. One test has
        // already reset it by then, which does no harm.
        logind.reset();
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        programa::fijar_prueba_para_tests(0);
    }
    // Writes a whole configuration with a single page holding these buttons, replacing what an
    // earlier call wrote.
    void botones(const Json& lista) {
        pruebas::escribir(carpeta / "config.json",
                          Json{{"clave", "ABC123"}, {"paginas", {{{"nombre", "P"}, {"botones", lista}}}}}.dump());
    }
};

}  // namespace

TEST_F(EnergiaLinux, ApagarConfirmadoSeProgramaYSeCancela) {
    botones(Json::parse(R"([{"id": "a", "accion": "sistema", "valor": "apagar"},
                            {"id": "r", "accion": "sistema", "valor": "reiniciar"}])"));
    // Without "confirmado" the press only returns a request to confirm, and nothing reaches
    // logind.
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "a"}}), "Confírmalo en la tablet");
    EXPECT_TRUE(logind->llamadas("ScheduleShutdown").empty());

    // The two readings bracket both presses, since the exact moment of each is unknown. With antes
    // at 1,000,000 and despues at 1,050,000, a deadline 30 seconds ahead must fall between
    // 31,000,000 and 31,050,000.
    const auto antes = ahora_us();
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "a"}, {"confirmado", true}}),
              "El PC se apagará en 30 segundos");
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "r"}, {"confirmado", true}}),
              "El PC se reiniciará en 30 segundos");
    const auto despues = ahora_us();
    Json l = logind->llamadas("ScheduleShutdown");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["argumentos"][0], "poweroff");
    EXPECT_EQ(l[1]["argumentos"][0], "reboot");
    for (const auto& c : l) {
        const auto cuando = c["argumentos"][1].get<std::int64_t>();
        EXPECT_GE(cuando, antes + 30'000'000);
        EXPECT_LE(cuando, despues + 30'000'000);
    }

    pruebas::TabletPrueba t;
    // Cancelling arrives as a message from the tablet rather than as a button press, and must end
    // in exactly one call to logind.
    EXPECT_EQ(t.atender({{"tipo", "cancelar_apagado"}}).aviso, "Cancelado");
    EXPECT_EQ(logind->llamadas("CancelScheduledShutdown").size(), 1u);
}

TEST_F(EnergiaLinux, BloquearYCerrarSesionVanALaSesionPropia) {
    // Despite its name this is true on the linux backend while logind answers; it tells whether
    // the actions are available, and turns false in the test that removes the service.
    EXPECT_TRUE(sistema::ES_WINDOWS());
    EXPECT_EQ(sistema::accion("bloquear"), "PC bloqueado");
    EXPECT_EQ(sistema::accion("cerrar_sesion"), "Cerrando sesión");
    EXPECT_EQ(sistema::accion("suspender"), "Suspender");
    EXPECT_EQ(sistema::accion("hibernar"), "Hibernar");
    // The id c7 was never configured in the test: it comes from looking up the pid and then
    // reading the Id of the session object.
    EXPECT_EQ(logind->llamadas("LockSession")[0]["argumentos"], Json::array({"c7"}));
    EXPECT_EQ(logind->llamadas("TerminateSession")[0]["argumentos"], Json::array({"c7"}));
    // Nobody is at the PC to answer a password prompt.
    EXPECT_EQ(logind->llamadas("Suspend")[0]["argumentos"], Json::array({false}));
    EXPECT_EQ(logind->llamadas("Hibernate")[0]["argumentos"], Json::array({false}));

    // The session the desktop gave the process comes first.
    pruebas::VariableTemporal sesion("XDG_SESSION_ID", "5");
    EXPECT_EQ(sistema::accion("bloquear"), "PC bloqueado");
    EXPECT_EQ(logind->llamadas("LockSession")[1]["argumentos"], Json::array({"5"}));
}

TEST_F(EnergiaLinux, UnaNegativaDeLogindNoEsUnExito) {
    negar = true;
    botones(Json::parse(R"([{"id": "b", "accion": "sistema", "valor": "bloquear"},
                            {"id": "a", "accion": "sistema", "valor": "apagar"}])"));
    const std::string r = servidor::boton({{"tipo", "boton"}, {"id", "b"}});
    // rfind with position 0 can only match at the start, so this checks a prefix. The rest of the
    // text must carry logind's own reason.
    EXPECT_EQ(r.rfind("Error: No pude bloquear: ", 0), 0u) << r;
    EXPECT_NE(r.find("Permission denied"), std::string::npos) << r;
    EXPECT_EQ(servidor::boton({{"tipo", "boton"}, {"id", "a"}, {"confirmado", true}}).rfind("Error: No pude apagar", 0),
              0u);
    // Called directly, the action throws; it is servidor::boton that turns the failure into a text
    // starting with "Error: ".
    EXPECT_THROW(sistema::accion("suspender"), std::runtime_error);
}

TEST_F(EnergiaLinux, SinLogindNiBusDelSistemaNoHayAcciones) {
    logind.reset();  // the bus is there, nobody serves logind
    EXPECT_FALSE(sistema::ES_WINDOWS());
    // no_molestar is left out because it works through GNOME's settings and does not depend on
    // logind.
    for (const auto& [id, etiqueta] : sistema::NOMBRES())
        if (id != "no_molestar") EXPECT_EQ(sistema::accion(id), "Solo funciona en Windows") << id;
    // Cancelling gives the same answer when there is no service to ask, unlike the other actions.
    EXPECT_EQ(sistema::cancelar_apagado(), "Cancelado");
    // Removes the bus address as well. A test instance must not turn to the machine's real system
    // bus, where the shutdown requested below could be carried out.
    pruebas::VariableTemporal sin_bus("KESTRIN_BUS_SISTEMA", std::nullopt);
    EXPECT_FALSE(sistema::ES_WINDOWS());
    EXPECT_EQ(sistema::accion("apagar"), "Solo funciona en Windows");
}

// Do-not-disturb is GNOME's banner switch; the test keeps the settings in a
// keyfile of its own folder.
TEST(NoMolestarLinux, ElInterruptorDeGnome) {
    pruebas::CarpetaTemporal carpeta;
    programa::fijar_prueba_para_tests(pruebas::puertos_libres());
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    {
        pruebas::VariableTemporal sin_ajustes("GSETTINGS_BACKEND", std::nullopt);
        // A test instance never touches the machine's own settings.
        EXPECT_FALSE(plataforma::energia::avisos_disponibles());
        EXPECT_EQ(sistema::accion("no_molestar"), "Solo funciona en Windows");
        EXPECT_FALSE(sistema::no_molestar_activo());
    }
    // GLib's keyfile backend stores settings under XDG_CONFIG_HOME, so pointing that at the
    // temporary folder keeps the change away from the user's desktop.
    pruebas::VariableTemporal almacen("GSETTINGS_BACKEND", "keyfile");
    pruebas::VariableTemporal config("XDG_CONFIG_HOME", (carpeta / "config").string());
    if (!plataforma::energia::avisos_disponibles()) {
        // GTEST_SKIP returns from the test, so test mode has to be switched off before it.
        programa::fijar_prueba_para_tests(0);
        GTEST_SKIP() << "Sin gsettings o sin el esquema org.gnome.desktop.notifications";
    }
    EXPECT_FALSE(sistema::no_molestar_activo());
    // The action is a toggle: the first call turns it on and the second off. The stored key has
    // the opposite sense, so do-not-disturb being on is written as show-banners=false.
    EXPECT_EQ(sistema::accion("no_molestar"), "No molestar: activado");
    EXPECT_TRUE(sistema::no_molestar_activo());
    EXPECT_NE(pruebas::leer(carpeta / "config" / "glib-2.0" / "settings" / "keyfile").find("show-banners=false"),
              std::string::npos);
    EXPECT_EQ(sistema::accion("no_molestar"), "No molestar: desactivado");
    EXPECT_FALSE(sistema::no_molestar_activo());
    programa::fijar_prueba_para_tests(0);
}
