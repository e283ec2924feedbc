// Windows, focus, the clipboard and typing on the linux backend, on a
// private Xvfb with a stand-in window manager.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "apoyo/dbus_privado.hpp"
#include "apoyo/xvfb_privado.hpp"
#include "comun/hijos.hpp"
#include "modulos/sistema.hpp"
#include "modulos/ventanas.hpp"
#include "plataforma/plataforma.hpp"
#include "plataforma/portapapeles.hpp"
#include "plataforma/procesos.hpp"
#include "plataforma/teclado.hpp"
#include "plataforma/ventanas.hpp"

// Runs the window, focus, clipboard and typing code against a real X server. For each fixture
// test, SetUp starts the server, points DISPLAY at it, opens a second connection that makes
// windows and acts as window manager, and starts a sleep process whose pid is written on windows.
// The tests then call the platform layer and the modules above it by program name, and check the
// outcome from the desktop's side: the active window, the count of activation requests, the pasted
// text. When a needed tool is absent, the test skips instead of failing.
extern char** environ;

using namespace kestrin;
using namespace std::chrono_literals;

namespace {

// A program of a known name whose windows the test makes (sleep, or a copy
// of it under another name).
pid_t dormir(std::string programa = hijos::buscar_en_path("sleep").value_or("/bin/sleep").string()) {
    // argv needs writable char pointers, so both strings are locals (the program is taken by
    // value) that outlive the posix_spawn call.
    std::string segundos = "60";
    char* argv[] = {programa.data(), segundos.data(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, environ);
    return pid;
}

class EscritorioLinux : public ::testing::Test {
protected:
    std::unique_ptr<pruebas::XvfbPrivado> x;
    std::unique_ptr<pruebas::EscritorioX> escritorio;
    std::vector<std::unique_ptr<pruebas::VariableTemporal>> variables;
    // Stays -1 when SetUp skips before starting the child. TearDown tests for that, because kill
    // with pid -1 signals every process the user may signal.
    pid_t hijo = -1;

    void SetUp() override {
        x = std::make_unique<pruebas::XvfbPrivado>();
        if (!x->listo()) GTEST_SKIP() << "Sin Xvfb: " << x->motivo();
        variables.push_back(std::make_unique<pruebas::VariableTemporal>("DISPLAY", x->pantalla()));
        // Unset so that a Wayland session around the test run cannot be taken in place of the
        // private X server.
        variables.push_back(std::make_unique<pruebas::VariableTemporal>("WAYLAND_DISPLAY", std::nullopt));
        escritorio = std::make_unique<pruebas::EscritorioX>(x->pantalla());
        if (!escritorio->listo()) GTEST_SKIP() << "No pude abrir la pantalla " << x->pantalla();
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        // Started after the last skip, so a skipped test leaves no process to end.
        hijo = dormir();
        ASSERT_GT(hijo, 0);
    }
    // googletest calls this even when SetUp skipped, so the pointers may still be null; reset() on
    // null does nothing. waitpid after the kill reaps the child, which would otherwise stay as a
    // zombie.
    void TearDown() override {
        if (hijo > 0) {
            ::kill(hijo, SIGKILL);
            ::waitpid(hijo, nullptr, 0);
        }
        // The connection goes before the server it talks to.
        escritorio.reset();
        x.reset();
        variables.clear();
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
};

}  // namespace

// The expected name is that of the process owning the active window: the window with class "Notas"
// answers "sleep", because its pid is that of the sleep child.
TEST_F(EscritorioLinux, ElProgramaDelanteYEnfocar) {
    const auto notas = escritorio->crear_ventana("Notas", "Notas de prueba", static_cast<std::uint32_t>(hijo));
    // A console in front counts as nobody.
    pruebas::CarpetaTemporal carpeta;
    // copy_file copies the permissions too, so the copy can be run. It yields a live process
    // called cmd.exe; its window below also has a console class, so this test does not tell which
    // of the two marks decides.
    std::filesystem::copy_file(hijos::buscar_en_path("sleep").value_or("/bin/sleep"), carpeta / "cmd.exe");
    const pid_t consola = dormir((carpeta / "cmd.exe").string());
    const auto propia = escritorio->crear_ventana("ConsoleWindowClass", "Consola", static_cast<std::uint32_t>(consola));
    const auto fondo = escritorio->crear_fondo();
    ASSERT_TRUE(plataforma::ventanas::disponible());
    EXPECT_EQ(plataforma::ventanas::clase(static_cast<std::int64_t>(notas)), "Notas");
    EXPECT_EQ(plataforma::ventanas::pid_de(static_cast<std::int64_t>(notas)), static_cast<std::uint32_t>(hijo));

    escritorio->activar(notas);
    EXPECT_EQ(ventanas::app_delante(), "sleep");
    // The desktop in front, or a console: nobody.
    escritorio->activar(fondo);
    EXPECT_EQ(ventanas::app_delante(), std::nullopt);
    escritorio->activar(propia);
    EXPECT_EQ(ventanas::app_delante(), std::nullopt);
    ::kill(consola, SIGKILL);
    ::waitpid(consola, nullptr, 0);

    // Letter case does not count; the window manager is asked once.
    EXPECT_EQ(ventanas::buscar_ventana("SLEEP"), static_cast<std::int64_t>(notas));
    // The console's window was the last one made active, so this call has to change the focus.
    EXPECT_TRUE(ventanas::enfocar("SLEEP"));
    EXPECT_TRUE(escritorio->esperar_activa(notas));
    // The direct activar(notas) above is not part of this count: one enfocar gives exactly 1.
    EXPECT_EQ(escritorio->peticiones_activar(notas), 1);
    EXPECT_TRUE(ventanas::esperar_delante("sleep", 2));
    EXPECT_EQ(ventanas::app_delante(), "sleep");
}

TEST_F(EscritorioLinux, UnaVentanaSinPidEsDelProcesoQueLaHizo) {
    // Like xeyes: no _NET_WM_PID; the X server names the process that made it (this test).
    const auto propia = escritorio->crear_ventana("XEyes", "Ojos", 0);
    const auto notas = escritorio->crear_ventana("Notas", "Notas", static_cast<std::uint32_t>(hijo));
    const auto yo = static_cast<std::uint32_t>(::getpid());
    // Asked for at run time, so the test does not depend on the name the test program was built
    // under.
    const auto nombre = plataforma::procesos::nombre(yo);
    ASSERT_TRUE(nombre);
    EXPECT_EQ(plataforma::ventanas::pid_de(static_cast<std::int64_t>(propia)), yo);
    // The list must agree with the single lookup above. 0 remains if the window is not listed, and
    // that can never equal this process's pid.
    std::uint32_t en_la_lista = 0;
    for (const auto& v : plataforma::ventanas::todas())
        if (v.id == static_cast<std::int64_t>(propia)) en_la_lista = v.pid;
    EXPECT_EQ(en_la_lista, yo);

    // Puts the other window in front first, so that enfocar has something to change.
    escritorio->activar(notas);
    EXPECT_EQ(ventanas::buscar_ventana(*nombre), static_cast<std::int64_t>(propia));
    EXPECT_TRUE(ventanas::enfocar(*nombre));
    EXPECT_TRUE(escritorio->esperar_activa(propia));
    EXPECT_TRUE(ventanas::esperar_delante(*nombre, 2));
}

TEST_F(EscritorioLinux, UnProgramaTkDelante) {
    // Tk sets no _NET_WM_PID on its windows: the tile still names the program.
    const auto wish = hijos::buscar_en_path("wish");
    if (!wish) GTEST_SKIP() << "Sin wish (Tk)";
    pruebas::CarpetaTemporal carpeta;
    // The script prints the frame's id only once the window is visible. The flush matters because
    // output to a file is buffered and would otherwise stay in wish until it exits, 60 seconds
    // later.
    std::ofstream(carpeta / "ojos")
        << "wm title . Ojos\ntkwait visibility .\nputs [wm frame .]\nflush stdout\nafter 60000 exit\n";
    std::string programa = wish->string(), guion = (carpeta / "ojos").string(), salida = (carpeta / "id").string();
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {programa.data(), guion.data(), nullptr};
    pid_t tk = -1;
    const int r = posix_spawn(&tk, programa.c_str(), &acciones, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&acciones);
    ASSERT_EQ(r, 0);
    unsigned long ventana = 0;
    // Up to 100 rounds of 50 ms, about 5 seconds. Reading fails while the file is missing or
    // empty, and the loop goes on; base 16 accepts the 0x prefix, so "0x40000b" becomes 4194315.
    for (int i = 0; i < 100 && ventana == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream in(salida);
        std::string t;
        if (in >> t) ventana = std::stoul(t, nullptr, 16);
    }
    // A plain if, with the fatal check left until after the kill: an ASSERT here would return at
    // once and leave wish running.
    if (ventana != 0) {
        EXPECT_EQ(plataforma::ventanas::pid_de(static_cast<std::int64_t>(ventana)), static_cast<std::uint32_t>(tk));
        escritorio->activar(ventana);
        EXPECT_EQ(ventanas::app_delante(), plataforma::procesos::nombre(static_cast<std::uint32_t>(tk)));
        // Two empty optionals compare equal, so the line above would also pass if neither side
        // found a name.
        EXPECT_NE(ventanas::app_delante(), std::nullopt);
    }
    ::kill(tk, SIGKILL);
    ::waitpid(tk, nullptr, 0);
    ASSERT_NE(ventana, 0u) << "wish no mostró su ventana";
}

TEST_F(EscritorioLinux, UnaVentanaMinimizadaVuelveDelante) {
    const auto notas = escritorio->crear_ventana("Notas", "Notas", static_cast<std::uint32_t>(hijo));
    // Owned by this test process, so a search for "sleep" can only mean the minimised window.
    const auto otra = escritorio->crear_ventana("Otra", "Otra", static_cast<std::uint32_t>(::getpid()));
    escritorio->minimizar(notas);
    escritorio->activar(otra);
    ASSERT_TRUE(escritorio->minimizada(notas));
    // Stays false if the window is not listed at all. A minimised window is still expected to
    // report itself visible, with minimizada set beside it.
    bool vista = false;
    for (const auto& v : plataforma::ventanas::todas())
        if (v.id == static_cast<std::int64_t>(notas)) vista = v.visible && v.minimizada && v.con_titulo;
    EXPECT_TRUE(vista);

    EXPECT_TRUE(ventanas::enfocar("sleep"));
    EXPECT_TRUE(escritorio->esperar_activa(notas));
    EXPECT_FALSE(escritorio->minimizada(notas));
}

TEST_F(EscritorioLinux, SinVentanaNoSeEnfoca) {
    // A program that runs but has only an untitled window, and one that does not run.
    escritorio->crear_ventana("Notas", "", static_cast<std::uint32_t>(hijo));
    EXPECT_FALSE(ventanas::enfocar("sleep"));
    EXPECT_FALSE(ventanas::enfocar("nadie-corre-esto"));
    EXPECT_FALSE(ventanas::esperar_delante("nadie-corre-esto", 0.2));

    // The server still runs and the fixture keeps its connection; only the variable goes.
    // Availability must therefore follow the environment at each call, not an answer remembered
    // from before.
    pruebas::VariableTemporal sin_pantalla("DISPLAY", std::nullopt);
    EXPECT_FALSE(plataforma::ventanas::disponible());
    EXPECT_EQ(ventanas::app_delante(), std::nullopt);
    EXPECT_FALSE(ventanas::enfocar("sleep"));
}

TEST_F(EscritorioLinux, PortapapelesYFrasePegada) {
    if (!hijos::buscar_en_path("xclip")) GTEST_SKIP() << "Sin xclip";
    namespace pc = plataforma::portapapeles;
    ASSERT_TRUE(pc::disponible());
    // A clipboard nobody owns holds no text.
    EXPECT_THROW(pc::leer(), std::runtime_error);
    pc::poner("antes ñ");
    EXPECT_EQ(pc::leer(), "antes ñ");

    // Placed after the clipboard checks so that they still run where xdotool is absent.
    if (!plataforma::teclado::disponible()) GTEST_SKIP() << "Sin xdotool";
    const auto notas = escritorio->crear_ventana("Notas", "Notas", static_cast<std::uint32_t>(hijo));
    escritorio->activar(notas);
    EXPECT_EQ(sistema::escribir("hola, mundo"), "Escrito");
    EXPECT_TRUE(escritorio->esperar_pegado(notas, "hola, mundo"));
    // The phrase arrived as a paste, yet the earlier text is in the clipboard again: escribir has
    // to put back what it found.
    EXPECT_EQ(pc::leer(), "antes ñ");
}

// Needs no server, hence no fixture. disponible() reports the lack of a display as false, while
// reading, writing and typing throw.
TEST(PortapapelesLinux, SinPantallaNoHayPortapapeles) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::VariableTemporal sin_x("DISPLAY", std::nullopt);
    pruebas::VariableTemporal sin_wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_FALSE(plataforma::portapapeles::disponible());
    EXPECT_THROW(plataforma::portapapeles::leer(), std::runtime_error);
    EXPECT_THROW(plataforma::portapapeles::poner("x"), std::runtime_error);
    EXPECT_THROW(sistema::escribir("x"), std::runtime_error);
}
