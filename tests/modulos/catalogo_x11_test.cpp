// The catalogue's open programs on the linux backend, on a private Xvfb with
// a stand-in window manager: only a window a taskbar would show counts.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "apoyo/apoyo.hpp"
#include "apoyo/xvfb_privado.hpp"
#include "comun/hijos.hpp"
#include "comun/json.hpp"
#include "modulos/catalogo.hpp"
#include "plataforma/plataforma.hpp"
#include "plataforma/procesos.hpp"

// Checks which running programs the catalogue reports as open, using real X windows that belong to
// real child processes. The fixture starts a private server, points DISPLAY at it and opens a
// second connection for the properties the desktop helper does not set. A test spawns programs,
// gives them windows, marks some as ones a taskbar would leave out, and then compares the
// catalogue's pids and entries. Teardown kills the children first, then closes the connections
// before the server goes.
extern char** environ;

using namespace kestrin;

namespace {

class CatalogoX11 : public ::testing::Test {
protected:
    std::unique_ptr<pruebas::XvfbPrivado> x;
    std::unique_ptr<pruebas::EscritorioX> escritorio;
    std::vector<std::unique_ptr<pruebas::VariableTemporal>> variables;
    pruebas::CarpetaTemporal carpeta;
    // Index this only with names already given to programa: a missing name would insert pid 0, and
    // kill(0) in TearDown signals the test's whole process group.
    std::map<std::string, pid_t> hijos_;
    Display* d = nullptr;

    void SetUp() override {
        x = std::make_unique<pruebas::XvfbPrivado>();
        // A skip returns from SetUp but TearDown still runs, so everything there has to cope with
        // a null d and an empty escritorio.
        if (!x->listo()) GTEST_SKIP() << "Sin Xvfb: " << x->motivo();
        variables.push_back(std::make_unique<pruebas::VariableTemporal>("DISPLAY", x->pantalla()));
        escritorio = std::make_unique<pruebas::EscritorioX>(x->pantalla());
        if (!escritorio->listo()) GTEST_SKIP() << "No pude abrir la pantalla " << x->pantalla();
        d = XOpenDisplay(x->pantalla().c_str());
        ASSERT_NE(d, nullptr);
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
    void TearDown() override {
        // The children sleep for 60 seconds, so they are killed rather than awaited; waitpid then
        // reaps them so no zombies stay behind.
        for (auto& [nombre, pid] : hijos_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Both clients disconnect before the server is destroyed, because Xlib by default ends the
        // process when it finds its connection broken.
        if (d) XCloseDisplay(d);
        escritorio.reset();
        x.reset();
        variables.clear();
    }

    // A process of a known name and pid: a copy of sleep under that name.
    std::uint32_t programa(const std::string& nombre) {
        const auto copia = carpeta / nombre;
        // copy_file throws if the target exists, so each name can be started once per test; a
        // second window for the same program takes its pid from hijos_.
        std::filesystem::copy_file(hijos::buscar_en_path("sleep").value_or("/bin/sleep"), copia);
        std::string ruta = copia.string(), segundos = "60";
        char* argv[] = {ruta.data(), segundos.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, ruta.c_str(), nullptr, nullptr, argv, environ), 0);
        hijos_[nombre] = pid;
        return static_cast<std::uint32_t>(pid);
    }
    // Format 32 makes Xlib read the data as C longs, even where those are 64 bits wide; Atom has
    // that size, so its address can be passed directly.
    void atomos(Window w, const char* propiedad, const char* valor) {
        Atom a = XInternAtom(d, valor, False);
        XChangeProperty(d, w, XInternAtom(d, propiedad, False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&a), 1);
    }
};

}  // namespace

// Six windows from five processes leave one entry. The two windows of notas collapse into a single
// pid, while the transient dialogue, the skip-taskbar window, the dock and the untitled window
// each drop out for a different reason.
TEST_F(CatalogoX11, SoloLasVentanasDeLaBarraDeTareas) {
    const auto notas = escritorio->crear_ventana("Notas", "Notas de prueba", programa("notas"));
    escritorio->crear_ventana("Notas", "Segunda", hijos_["notas"]);
    const auto dialogo = escritorio->crear_ventana("Dialogo", "Guardar como", programa("dialogo"));
    const auto sin_barra = escritorio->crear_ventana("Aviso", "Aviso", programa("sinbarra"));
    const auto panel = escritorio->crear_ventana("Panel", "Panel", programa("panel"));
    escritorio->crear_ventana("Vacia", "", programa("sintitulo"));
    XSetTransientForHint(d, static_cast<Window>(dialogo), static_cast<Window>(notas));
    atomos(static_cast<Window>(sin_barra), "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR");
    atomos(static_cast<Window>(panel), "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
    // Requests on d are buffered. Without this round trip the catalogue could look before the
    // hints and properties reach the server.
    XSync(d, False);

    EXPECT_EQ(catalogo::detalle::_pids_con_ventana(),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(hijos_["notas"])});
    const Json a = catalogo::detalle::_abiertas();
    EXPECT_EQ(json::escribir_compacto(a),
              json::escribir_compacto(Json::array({{{"nombre", "notas"},
                                                    {"tipo", "abierta"},
                                                    {"accion", "enfocar"},
                                                    {"valor", "notas"},
                                                    {"si_no_esta", (carpeta / "notas").string()}}})));

    // Without a display there are no windows to see.
    pruebas::VariableTemporal sin_pantalla("DISPLAY", std::nullopt);
    EXPECT_EQ(catalogo::detalle::_abiertas(), Json::array());
}

TEST_F(CatalogoX11, UnaVentanaSinPidCuentaPorElProcesoQueLaHizo) {
    // No _NET_WM_PID (as with xeyes or Tk): the X server names this test's process.
    escritorio->crear_ventana("XEyes", "Ojos", 0);
    const auto yo = static_cast<std::uint32_t>(::getpid());
    EXPECT_EQ(catalogo::detalle::_pids_con_ventana(), std::vector<std::uint32_t>{yo});
    const Json a = catalogo::detalle::_abiertas();
    // Asserted rather than expected, because the next check indexes the first element.
    ASSERT_EQ(a.size(), 1u) << a;
    EXPECT_EQ(a[0]["valor"], plataforma::procesos::nombre(yo).value_or("?"));
}
