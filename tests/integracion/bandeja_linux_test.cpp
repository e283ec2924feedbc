// The real program's tray on the linux backend: a private session bus with a
// fake StatusNotifierWatcher and a fake notification service.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/dbus_privado.hpp"
#include "apoyo/hasta_pase.hpp"
#include "apoyo/png_prueba.hpp"
#include "comun/json.hpp"

using namespace kestrin;
namespace dbus = plataforma::dbus;
using namespace std::chrono_literals;

namespace {

const char* const VIGIA = "org.kde.StatusNotifierWatcher";
const char* const AVISOS = "org.freedesktop.Notifications";

// The program's environment for the real desktop backend on the private
// session bus, without a display or a system bus.
std::map<std::string, std::string> en_el_escritorio(const std::string& bus) {
    // Both users assign this map to p.entorno, replacing it whole, so a variable that one test
    // needs on top must be added after that assignment.
    return {{"KESTRIN_PLATAFORMA", "linux"},
            {"DBUS_SESSION_BUS_ADDRESS", bus},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"KESTRIN_BUS_SISTEMA", ""}};
}

// Waits for a notice whose body is one of `textos`; returns it, or "".
std::string esperar_aviso(const pruebas::ServicioFalso& avisos, const std::vector<std::string>& textos,
                          std::chrono::milliseconds limite = 8s) {
    // The deadline is taken from the steady clock, so a change of the system time neither shortens
    // nor stretches the wait.
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        // The recorded calls are read again from the start on each pass, so a notice that came
        // before this call counts too. In the signature susssasa{sv}i the body is the fifth
        // argument, hence index 4.
        for (const auto& n : avisos.llamadas("Notify"))
            for (const auto& t : textos)
                if (n["argumentos"][4] == t) return t;
        std::this_thread::sleep_for(20ms);
    }
    // A timeout is not an error here: callers compare the result with the text they expect, so ""
    // fails their check and the log gets printed.
    return "";
}

}  // namespace

TEST(BandejaLinuxPrograma, ElProgramaRegistraSuIconoYSuMenuCorre) {
    // The bus is declared first and so destroyed last, after the program and both fake services
    // that are connected to it.
    pruebas::BusPrivado bus;
    // GTEST_SKIP leaves the test body at once, so nothing below runs without a bus.
    if (!bus.listo()) GTEST_SKIP() << "Sin bus de sesión privado: " << bus.motivo();
    pruebas::ServicioFalso vigia(bus.direccion(), VIGIA);
    vigia.servir("/StatusNotifierWatcher", {{VIGIA, "RegisterStatusNotifierItem", "s", "", nullptr}});
    pruebas::ServicioFalso avisos(bus.direccion(), AVISOS);
    // A handler returns the list of output arguments, so the single "as" result is an array inside
    // an array. Notify gives id 1 to each notice, which is enough here because this test finds
    // notices by their text.
    avisos.servir(
        "/org/freedesktop/Notifications",
        {{AVISOS, "GetCapabilities", "", "as", [](const dbus::Mensaje&) { return Json::parse(R"([["body"]])"); }},
         {AVISOS, "Notify", "susssasa{sv}i", "u", [](const dbus::Mensaje&) { return Json::array({1}); }}});

    pruebas::Programa p;
    // Paired already (no pairing page to open), and an emblem of one colour.
    Json config = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    config["emparejada"] = true;
    pruebas::escribir(p / "config.json", json::escribir(config, 2) + "\n");
    imagen::Rgba emblema{256, 256, {}};
    for (int i = 0; i < 256 * 256; ++i) emblema.pixeles.insert(emblema.pixeles.end(), {10, 20, 30, 255});
    pruebas::escribir_png(p / "logo" / "emblema-256.png", emblema);
    p.entorno = en_el_escritorio(bus.direccion());
    p.arrancar();
    // Both services are up before the program starts, so its registration cannot miss the watcher.
    // Argument 0 of that call is the bus name to which the menu and icon calls below are sent.
    ASSERT_TRUE(vigia.esperar("RegisterStatusNotifierItem", 1, 10s)) << p.log();
    const std::string item = vigia.llamadas("RegisterStatusNotifierItem")[0]["argumentos"][0].get<std::string>();
    auto cliente = dbus::abrir_en(bus.direccion());

    // Parent 0 is the root, depth -1 asks for the whole tree and the empty list for all
    // properties. The reply is a revision followed by (id, properties, children), so at(1).at(2)
    // is the list of entries.
    Json l = cliente->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias",
                             Json::array({0, -1, Json::array()}));
    const Json& entradas = l.at(1).at(2);
    // The count includes the separator and the hidden download entry. It is an ASSERT because
    // fixed indexes up to 8 are read below.
    ASSERT_EQ(entradas.size(), 9u);
    std::vector<std::string> textos;
    // A separator has no label, so its type is taken and it shows up in the list as "separator".
    for (const auto& e : entradas) textos.push_back(e[1].value("label", e[1].value("type", "")));
    EXPECT_EQ(textos,
              (std::vector<std::string>{"⬇️ Descargar la versión nueva ()", "Mostrar código QR para conectar",
                                        "Copiar dirección", "Abrir guía", "separator", "Iniciar con Windows",
                                        "Conexión cifrada (avanzado)", "Reiniciar", "Salir"}));
    // The download entry is in the layout from the start with empty brackets, since no version is
    // known yet; it is hidden rather than left out, which keeps the positions of the others fixed.
    EXPECT_EQ(entradas[0][1]["visible"], false);
    for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(entradas[i][1]["visible"], true) << i;

    // The emblem file's own pixels, in ARGB.
    Json px = cliente->propiedad(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
    // The first pixmap is 64 by 64 with four bytes a pixel, 16384 bytes, though the file is 256 by
    // 256. With one flat colour, scaling cannot alter the values, so RGBA 10, 20, 30, 255 must
    // come out as exactly 255, 10, 20, 30.
    ASSERT_EQ(px.at(0).at(2).size(), 64u * 64u * 4u);
    EXPECT_EQ(px[0][2][0], 255);
    EXPECT_EQ(px[0][2][1], 10);
    EXPECT_EQ(px[0][2][2], 20);
    EXPECT_EQ(px[0][2][3], 30);

    EXPECT_EQ(esperar_aviso(avisos, {"Funcionando. Haz clic derecho en este icono para ver el código QR."}),
              "Funcionando. Haz clic derecho en este icono para ver el código QR.")
        << p.log();
    bool titulo = false;
    // The icon may register before its title reaches this state, so the title is polled: 200 tries
    // 20 ms apart, about 4 seconds plus the calls.
    for (int i = 0; i < 200 && !titulo; ++i) {
        titulo = cliente->propiedad(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title") ==
                 "Kestrin · Funcionando · sin tablets conectadas";
        if (!titulo) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(titulo);

    // The first start writes the start-with-session entry after the menu's
    // first build: the layout shows its mark all the same, and each click
    // flips both and says so.
    const auto acceso =
        p / "casa" / "roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" / "Kestrin.lnk";
    ASSERT_TRUE(std::filesystem::exists(acceso)) << p.log();
    // Fetches the layout afresh each time and looks at index 5, "Iniciar con Windows". The
    // defaults "" and -1 match no expected value, so a missing property fails a check instead of
    // throwing.
    auto marca = [&] {
        const Json e = cliente
                           ->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias",
                                    Json::array({0, -1, Json::array()}))
                           .at(1)
                           .at(2)
                           .at(5)
                           .at(1);
        EXPECT_EQ(e.value("toggle-type", ""), "checkmark");
        return e.value("toggle-state", -1);
    };
    EXPECT_EQ(marca(), 1) << p.log();
    // The order matters: the mark starts at 1, so the first click must switch the entry off and
    // the second on again.
    const struct {
        const char* aviso;
        bool existe;
    } clics[] = {{"Ya no se abrirá solo al encender el PC", false}, {"Se abrirá solo al encender el PC", true}};
    for (const auto& c : clics) {
        // The ids these tests click are the position in the layout plus one: index 5 has id 6, and
        // "Salir" at index 8 has id 9.
        cliente->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu",
                        Json::array({6, "clicked", "", 0}));
        // This is the one wait after a click. The file and the mark are then read once, so the
        // program must have changed both by the time it sends the notice.
        EXPECT_EQ(esperar_aviso(avisos, {c.aviso}), c.aviso) << p.log();
        EXPECT_EQ(std::filesystem::exists(acceso), c.existe);
        EXPECT_EQ(marca(), c.existe ? 1 : 0);
    }

    // "Salir" ends the program.
    cliente->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", Json::array({9, "clicked", "", 0}));
    EXPECT_EQ(p.esperar_fin(), 0) << p.log();
}

namespace {

// The real program whose "Conexión cifrada (avanzado)" question is shown on
// the desktop and waits, unanswered, for the test.
class PreguntaQueEspera : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, so the tests can rely on
    // a connected client and a known question id.
    void SetUp() override {
        if (!bus.listo()) GTEST_SKIP() << "Sin bus de sesión privado: " << bus.motivo();
        vigia = std::make_unique<pruebas::ServicioFalso>(bus.direccion(), VIGIA);
        vigia->servir("/StatusNotifierWatcher", {{VIGIA, "RegisterStatusNotifierItem", "s", "", nullptr}});
        avisos = std::make_unique<pruebas::ServicioFalso>(bus.direccion(), AVISOS);
        // Unlike the first test's service, this one announces "actions", so a notice can carry
        // buttons. It also numbers its notices one by one, and declares the two signals, one of
        // which contestar_que_si emits.
        avisos->servir("/org/freedesktop/Notifications",
                       {{AVISOS, "GetCapabilities", "", "as",
                         [](const dbus::Mensaje&) { return Json::parse(R"([["body", "actions"]])"); }},
                        {AVISOS, "Notify", "susssasa{sv}i", "u",
                         [this](const dbus::Mensaje&) { return Json::array({siguiente++}); }},
                        {AVISOS, "CloseNotification", "u", "", nullptr}},
                       {}, {{AVISOS, "ActionInvoked", "us"}, {AVISOS, "NotificationClosed", "uu"}});
        Json config = json::leer(pruebas::leer(p / "config_por_defecto.json"));
        config["emparejada"] = true;
        // A fixed key, so that a test can pair a tablet without reading it back from the file.
        config["clave"] = "ABC123";
        pruebas::escribir(p / "config.json", json::escribir(config, 2) + "\n");
        p.entorno = en_el_escritorio(bus.direccion());
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        ASSERT_TRUE(vigia->esperar("RegisterStatusNotifierItem", 1, 10s)) << p.log();
        const std::string item = vigia->llamadas("RegisterStatusNotifierItem")[0]["argumentos"][0].get<std::string>();
        cliente = dbus::abrir_en(bus.direccion());
        // Id 7 is the entry at index 6, "Conexión cifrada (avanzado)"; clicking it brings up the
        // question.
        cliente->llamar(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu",
                        Json::array({7, "clicked", "", 0}));
        // Looks for the question for about 8 seconds. Its id is worked out from its place among
        // the Notify calls: the third call, k = 2, was answered with 70 + 2 = 72. This holds as
        // long as calls are recorded in the order they are numbered.
        for (int i = 0; i < 400 && !pregunta; ++i) {
            const Json n = avisos->llamadas("Notify");
            for (std::size_t k = 0; k < n.size(); ++k)
                if (n[k]["argumentos"][4].get<std::string>().find("¿La enciendo?") != std::string::npos)
                    pregunta = static_cast<std::uint32_t>(PRIMER_AVISO + k);
            if (!pregunta) std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(pregunta) << p.log();
    }
    // The process of the n-th icon registered ("org.kde.StatusNotifierItem-<pid>-<n>").
    pid_t pid_del_icono(std::size_t n) const {
        // n counts from zero, so 1 means the second icon. The number is read from after the first
        // '-', and stoi stops at the next one: "org.kde.StatusNotifierItem-4321-1" gives 4321.
        const std::string item = vigia->llamadas("RegisterStatusNotifierItem")[n]["argumentos"][0].get<std::string>();
        return std::stoi(item.substr(item.find('-') + 1));
    }
    void contestar_que_si() {
        // Answers as the notification service would, with a signal naming the question's id and
        // the key of the chosen button. SetUp has made sure that pregunta holds a value.
        avisos->objeto("/org/freedesktop/Notifications")
            .emitir(AVISOS, "ActionInvoked", Json::array({*pregunta, "si"}));
    }

    // Both the counter's first value and the id worked out in SetUp come from this constant; they
    // must stay tied to it, or the answer would name another notice.
    static constexpr std::uint32_t PRIMER_AVISO = 70;
    // Members are destroyed in reverse order, so the client and the program go before the
    // services, and the bus goes last.
    pruebas::BusPrivado bus;
    std::unique_ptr<pruebas::ServicioFalso> vigia, avisos;
    std::atomic<std::uint32_t> siguiente{PRIMER_AVISO};
    pruebas::Programa p;
    std::shared_ptr<dbus::Conexion> cliente;
    std::optional<std::uint32_t> pregunta;
};

}  // namespace

// While the question waits, the tablets' saves go on, and the yes given
// afterwards is written beside what they saved.
TEST_F(PreguntaQueEspera, LosGuardadosSiguenYElSiLosConserva) {
    auto tableta = pruebas::emparejar(p.puerto(), "ABC123");
    ASSERT_TRUE(tableta) << p.log();
    const Json paginas = Json::array(
        {Json{{"nombre", "Mientras pregunta"},
              {"botones",
               Json::array({Json{{"id", "b1"}, {"texto", "Web"}, {"accion", "web"}, {"valor", "https://a.b"}}})}}});
    // The save is timed because a program that handled it only after the question was answered
    // would still save in the end; the one-second bound is what shows that it did not wait.
    const auto antes = std::chrono::steady_clock::now();
    const auto oido = pruebas::hasta_pase(*tableta, {{"tipo", "guardar_paginas"}, {"paginas", paginas}}, 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 1s);
    bool guardado = false;
    // Other messages may arrive along with the reply, so one "Guardado" among them is enough.
    for (const auto& m : oido) guardado = guardado || (m["tipo"] == "aviso" && m["texto"] == "Guardado");
    EXPECT_TRUE(guardado) << p.log();
    tableta.reset();

    // Yes: the switch is stored beside the pages and the program restarts.
    contestar_que_si();
    // The file is read once the old process has ended, so both the pages and the answer must
    // already be on disk.
    EXPECT_EQ(p.esperar_fin(), 0) << p.log();
    const Json guardada = json::leer(pruebas::leer(p / "config.json"));
    EXPECT_EQ(guardada["conexion_segura"], true);
    ASSERT_EQ(guardada["paginas"].size(), 1u);
    EXPECT_EQ(guardada["paginas"][0]["nombre"], "Mientras pregunta");

    // The restarted copy (not our child) registers its own icon; its "Salir" ends it.
    ASSERT_TRUE(vigia->esperar("RegisterStatusNotifierItem", 2, 20s)) << p.log();
    const std::string otro = vigia->llamadas("RegisterStatusNotifierItem")[1]["argumentos"][0].get<std::string>();
    const pid_t pid = pid_del_icono(1);
    cliente->llamar(otro, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", Json::array({9, "clicked", "", 0}));
    // Gone, or a zombie whose new parent has not reaped it yet.
    auto fuera_ya = [pid] {
        // The state letter follows the process name, which is in brackets and may itself contain
        // one, so the last ')' is searched for. In "4321 (kestrin) Z 1" the letter stands two
        // characters after it.
        const std::string estado = pruebas::leer("/proc/" + std::to_string(pid) + "/stat");
        const auto cierre = estado.rfind(')');
        // Signal 0 sends nothing and just checks that the process exists. A zombie still passes
        // that check, hence the look at its state.
        return ::kill(pid, 0) != 0 || (cierre != std::string::npos && estado.substr(cierre + 2, 1) == "Z");
    };
    bool fuera = false;
    for (int i = 0; i < 300 && !fuera; ++i) {
        fuera = fuera_ya();
        if (!fuera) std::this_thread::sleep_for(50ms);
    }
    // A copy that did not end by its menu would outlive the test, so it is killed before the
    // failure is reported.
    if (!fuera) ::kill(pid, SIGKILL);
    EXPECT_TRUE(fuera);
}

// An exit asked for while the question waits: the yes is stored, and no new
// copy is started.
TEST_F(PreguntaQueEspera, UnaSalidaMientrasEsperaNoArrancaOtraCopia) {
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    // Waiting for this line makes the order certain: the exit is under way before the answer
    // arrives.
    ASSERT_TRUE(p.esperar_en_log("Kestrin se cierra", 5s)) << p.log();
    contestar_que_si();
    EXPECT_EQ(p.esperar_fin(), 0) << p.log();
    EXPECT_EQ(json::leer(pruebas::leer(p / "config.json"))["conexion_segura"], true);
    // A second icon within 3 seconds means that another copy started. The passing case therefore
    // takes the full 3 seconds.
    if (vigia->esperar("RegisterStatusNotifierItem", 2, 3s)) {
        ADD_FAILURE() << "otra copia arrancó";
        ::kill(pid_del_icono(1), SIGKILL);
    }
}
