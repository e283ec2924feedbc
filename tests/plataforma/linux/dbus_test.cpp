/*
 * Exercises the D-Bus client against a small echo service on a private session bus. The fixture
 * registers methods that return their arguments, fail, answer late or emit a signal, and each test
 * calls them over a real connection. Values must therefore survive being written by signature,
 * sent and read back. Other tests cover errors, timeouts, listening to signals and to other
 * programs' calls, and the choice of a bus address when none is set.
 */
#include "plataforma/linux/dbus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "apoyo/dbus_privado.hpp"
#include "comun/programa.hpp"

using namespace kestrin;
namespace dbus = plataforma::dbus;
using namespace std::chrono_literals;

namespace {

class Dbus : public pruebas::ConBusPrivado {
protected:
    std::unique_ptr<pruebas::ServicioFalso> eco;
    void SetUp() override {
        arrancar_buses(false);
        // A skip raised inside the helper only returns from the helper. Without this check SetUp
        // would go on to use a session bus that was not started.
        if (IsSkipped()) return;
        eco = std::make_unique<pruebas::ServicioFalso>(sesion->direccion(), "org.kestrin.Eco");
        // Methods served with this function declare the same signature in and out, so a difference
        // in the reply comes from the conversion and not from the service.
        auto devolver = [](const dbus::Mensaje& m) { return m.argumentos; };
        eco->servir(
            "/eco",
            {{"org.kestrin.Eco", "Basicos", "ybnqiuxtdsog", "ybnqiuxtdsog", devolver},
             {"org.kestrin.Eco", "Compuestos", "asa{sv}a{is}(sai)aa(iiay)ay", "asa{sv}a{is}(sai)aa(iiay)ay", devolver},
             {"org.kestrin.Eco", "Variante", "v", "s",
              [](const dbus::Mensaje& m) { return Json::array({m.argumentos[0].dump()}); }},
             {"org.kestrin.Eco", "Fallar", "", "",
              [](const dbus::Mensaje&) -> Json {
                  // An exception thrown by a method travels to the caller as an error reply with
                  // this name and text.
                  throw dbus::Error("org.freedesktop.DBus.Error.AccessDenied", "No tienes permiso");
              }},
             {"org.kestrin.Eco", "Lento", "", "",
              [](const dbus::Mensaje&) {
                  // Must stay longer than the 100 ms limit that the timeout test sets for its
                  // call.
                  std::this_thread::sleep_for(600ms);
                  return Json::array();
              }},
             {"org.kestrin.Eco", "Avisar", "s", "",
              [this](const dbus::Mensaje& m) {
                  // The text that was received and a fixed 7 fill the signal's "si" signature.
                  eco->objeto("/eco").emitir("org.kestrin.Eco", "Aviso", Json::array({m.argumentos[0], 7}));
                  return Json::array();
              }}},
            {{"org.kestrin.Eco", "Nombre", "s", [] { return Json("eco"); }}}, {{"org.kestrin.Eco", "Aviso", "si"}});
    }
    Json llamar(const std::string& metodo, const std::string& firma, const Json& args) {
        return dbus::compartida(dbus::Bus::SESION)
            ->llamar("org.kestrin.Eco", "/eco", "org.kestrin.Eco", metodo, firma, args);
    }
};

}  // namespace

TEST_F(Dbus, LosValoresVanYVuelvenPorSuFirma) {
    // One value for each basic type, most of them at the limit of their range. The number
    // -9007199254740993 is just past what a double can hold exactly, so it would change if 64-bit
    // integers passed through floating point.
    const Json basicos = Json::parse(R"([255, true, -32768, 65535, -2147483648, 4294967295,
        -9007199254740993, 18446744073709551615, 0.5, "ñandú", "/una/ruta", "a{sv}"])");
    EXPECT_EQ(llamar("Basicos", "ybnqiuxtdsog", basicos), basicos);

    // JSON object keys are text, so the integer keys of a{is} are written as "3" and "-1" and must
    // return in that form. The data also has an empty inner array, whose type can come only from
    // the signature.
    const Json compuestos = Json::parse(R"([["a", "b"], {"x": 1, "y": "dos", "z": [true], "w": {"k": 0.25}},
        {"3": "tres", "-1": "menos uno"}, ["s", [1, 2]], [[[2, 1, [0, 255]]], []], [0, 1, 254]])");
    // Dictionaries keep their order on the wire.
    EXPECT_EQ(llamar("Compuestos", "asa{sv}a{is}(sai)aa(iiay)ay", compuestos).dump(), compuestos.dump());
    // A byte array may be given as a string of bytes.
    Json con_texto = compuestos;
    // The length is given because the text starts with a zero byte and would otherwise be cut to
    // nothing. The last byte, FE, is 254.
    con_texto[5] = std::string("\x00\x01\xfe", 3);
    EXPECT_EQ(llamar("Compuestos", "asa{sv}a{is}(sai)aa(iiay)ay", con_texto)[5], Json::parse("[0, 1, 254]"));

    // A variant carries a guessed type unless one is given.
    EXPECT_EQ(llamar("Variante", "v", Json::array({5}))[0], "5");
    // The type is stated because a guess cannot tell a struct from an array: both are JSON lists.
    // The service answers with the JSON text of what it received, which shows how the variant was
    // read.
    EXPECT_EQ(
        llamar("Variante", "v", Json::array({dbus::con_tipo("(ia{sv}av)", Json::parse(R"([1, {"a": 2}, [3]])"))}))[0],
        "[1,{\"a\":2},[3]]");
    EXPECT_EQ(dbus::compartida(dbus::Bus::SESION)->propiedad("org.kestrin.Eco", "/eco", "org.kestrin.Eco", "Nombre"),
              "eco");
    // The service keeps a record of its calls; one call by the client must arrive once.
    EXPECT_EQ(eco->llamadas("Basicos").size(), 1u);
}

TEST_F(Dbus, ErroresTiemposYArgumentosMalos) {
    // Written as try and catch because both the error's name and its text are checked.
    try {
        llamar("Fallar", "", Json::array());
        FAIL() << "sin error";
    } catch (const dbus::Error& e) {
        EXPECT_EQ(e.nombre(), "org.freedesktop.DBus.Error.AccessDenied");
        EXPECT_STREQ(e.what(), "No tienes permiso");
    }
    auto bus = dbus::compartida(dbus::Bus::SESION);
    // The method sleeps 600 ms against a limit of 100 ms, so the caller gives up while the service
    // is still busy.
    EXPECT_THROW(bus->llamar("org.kestrin.Eco", "/eco", "org.kestrin.Eco", "Lento", "", Json::array(), 100ms),
                 dbus::Error);
    EXPECT_THROW(bus->llamar("org.kestrin.Nadie", "/x", "org.kestrin.Nadie", "Hola"), dbus::Error);
    // A single value is given for a signature of twelve.
    EXPECT_THROW(llamar("Basicos", "ybnqiuxtdsog", Json::array({1})), dbus::Error);  // too few
    // D-Bus has no null, so no type can be guessed for the variant.
    EXPECT_THROW(llamar("Variante", "v", Json::array({nullptr})), dbus::Error);
    EXPECT_TRUE(bus->hay_dueno("org.kestrin.Eco"));
    EXPECT_FALSE(bus->hay_dueno("org.kestrin.Nadie"));
    // Connections opened and dropped at once end cleanly.
    for (int i = 0; i < 50; ++i) dbus::abrir(dbus::Bus::SESION);
    // The connection still serves after the failures.
    EXPECT_EQ(llamar("Variante", "v", Json::array({"x"}))[0], "\"x\"");
}

TEST_F(Dbus, SenalesYLlamadasAjenasSeEscuchan) {
    auto oyente = dbus::abrir(dbus::Bus::SESION);
    // These three are declared before the subscription and the monitor whose callback uses them,
    // so they are destroyed after them.
    std::mutex m;
    std::condition_variable cv;
    std::vector<dbus::Mensaje> vistos;
    auto guardar = [&](const dbus::Mensaje& msg) {
        // Messages can arrive on another thread while the test waits, so the list is changed only
        // under the lock.
        std::lock_guard g(m);
        vistos.push_back(msg);
        cv.notify_all();
    };
    auto senales = oyente->escuchar("type='signal',interface='org.kestrin.Eco'", guardar);
    // A monitor of another service's calls, as the notification mirror needs.
    auto monitor = dbus::abrir(dbus::Bus::SESION);
    monitor->monitorear("/eco", "org.kestrin.Eco", "Avisar", "s", guardar);
    llamar("Avisar", "s", Json::array({"hola"}));
    llamar("Avisar", "s", Json::array({"otra"}));
    std::unique_lock g(m);
    // Two calls give four messages, since each is seen once as a call by the monitor and once as a
    // signal by the listener.
    ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return vistos.size() >= 4; }));
    EXPECT_FALSE(monitor->rota());
    bool llamada = false, senal = false;
    // The two connections deliver independently, so the messages are looked up by member and not
    // by position.
    for (const auto& v : vistos) {
        if (v.miembro == "Avisar")
            llamada = llamada || (v.argumentos == Json::array({"hola"}) && v.destino == "org.kestrin.Eco");
        if (v.miembro == "Aviso") senal = senal || (v.argumentos == Json::parse(R"(["hola", 7])") && v.ruta == "/eco");
    }
    EXPECT_TRUE(llamada);
    EXPECT_TRUE(senal);
}

TEST(DbusSinBus, SinBusNoHayConexion) {
    // Both variables must go: one gives the bus address outright, and the other names the folder
    // where the user's bus socket normally lies.
    pruebas::VariableTemporal sin_sesion("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    pruebas::VariableTemporal sin_run("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(dbus::direccion(dbus::Bus::SESION), "");
    EXPECT_THROW(dbus::abrir(dbus::Bus::SESION), dbus::Error);
    EXPECT_THROW(dbus::abrir_en("unix:path=/nada/de/nada"), dbus::Error);
    // A test instance reaches only the system bus it is given.
    programa::fijar_prueba_para_tests(9000);
    {
        // With a test instance number set and no address given, the system bus has an empty
        // address and cannot be opened, so a test does not fall through to the machine's real bus.
        pruebas::VariableTemporal sin_sistema("KESTRIN_BUS_SISTEMA", std::nullopt);
        EXPECT_EQ(dbus::direccion(dbus::Bus::SISTEMA), "");
        EXPECT_THROW(dbus::compartida(dbus::Bus::SISTEMA), dbus::Error);
        pruebas::VariableTemporal con_sistema("KESTRIN_BUS_SISTEMA", "unix:path=/tmp/otro");
        EXPECT_EQ(dbus::direccion(dbus::Bus::SISTEMA), "unix:path=/tmp/otro");
    }
    // Back to 0 so that later tests in the same process do not run as a test instance.
    programa::fijar_prueba_para_tests(0);
}
