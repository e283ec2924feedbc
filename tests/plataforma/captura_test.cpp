// The screen capture: the linux backend on a private 4K Xvfb, the fake
// desktop's test picture, and no screen.
#include "plataforma/captura.hpp"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include "apoyo/png_prueba.hpp"
#include "apoyo/xvfb_privado.hpp"
#include "comun/base64.hpp"
#include "modulos/cs2_lineups.hpp"
#include "plataforma/falsa/captura.hpp"
#include "plataforma/plataforma.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
using pruebas::cerca;
using pruebas::pixel;

namespace {

// Turns the outcome of a capture into text the tests can compare. Only std::runtime_error is
// caught, so an exception of an unrelated type still fails the test, and the marker returned on
// success differs from each expected message, so an unexpected capture shows up as a mismatch.
std::string sin_pantalla() {
    try {
        plataforma::captura::capturar();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(capturó)";
}

// The JPEG inside a screenshot's data URL, decoded.
imagen::Rgb de_la_url(const std::string& url) {
    const std::string prefijo = "data:image/jpeg;base64,";
    EXPECT_EQ(url.substr(0, prefijo.size()), prefijo);
    // The checks here are EXPECT because gtest's ASSERT macros need a function returning void. The
    // code therefore runs on after a failed check, and value_or hands abrir an empty string
    // instead of reading an empty optional.
    auto jpeg = base64::decodificar(url.substr(prefijo.size()));
    EXPECT_TRUE(jpeg.has_value());
    return imagen::abrir(jpeg.value_or(""));
}

class CapturaLinux : public ::testing::Test {
protected:
    std::unique_ptr<pruebas::XvfbPrivado> x;
    std::vector<std::unique_ptr<pruebas::VariableTemporal>> variables;

    void SetUp() override {
        x = std::make_unique<pruebas::XvfbPrivado>("3840x2160x24");
        // A skip in SetUp keeps the test body from running, but gtest still calls TearDown, which
        // therefore has to cope with an empty list of variables.
        if (!x->listo()) GTEST_SKIP() << "Sin Xvfb: " << x->motivo();
        variables.push_back(std::make_unique<pruebas::VariableTemporal>("DISPLAY", x->pantalla()));
        // Either Wayland variable makes the capture refuse, as the second test shows, so both are
        // removed. Otherwise the picture test would fail when run from a Wayland session.
        variables.push_back(std::make_unique<pruebas::VariableTemporal>("WAYLAND_DISPLAY", std::nullopt));
        variables.push_back(std::make_unique<pruebas::VariableTemporal>("XDG_SESSION_TYPE", std::nullopt));
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
    void TearDown() override {
        x.reset();
        variables.clear();
        // SinPantallaOEnWayland ends with the NINGUNA backend selected, so the choice is put back
        // for whatever test runs next in this process.
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
};

}  // namespace

TEST_F(CapturaLinux, LaPantallaPrincipalEnRgbYReducidaParaLaTablet) {
    // A dark blue desktop with a red square near the top left corner and a
    // green one near the bottom right: colours in their channels, the picture
    // the right way up.
    Display* d = XOpenDisplay(x->pantalla().c_str());
    ASSERT_NE(d, nullptr);
    const Window raiz = DefaultRootWindow(d);
    // Setting the background only changes the window's attribute; the XClearWindow call that
    // follows is what paints it.
    XSetWindowBackground(d, raiz, 0x102040);
    XClearWindow(d, raiz);
    GC gc = XCreateGC(d, raiz, 0, nullptr);
    // By default a GC is clipped by child windows, and IncludeInferiors lets the squares cover any
    // that lie on the root.
    XSetSubwindowMode(d, gc, IncludeInferiors);
    XSetForeground(d, gc, 0xFF0000);
    XFillRectangle(d, raiz, gc, 100, 200, 300, 300);
    XSetForeground(d, gc, 0x00FF00);
    XFillRectangle(d, raiz, gc, 3400, 1700, 300, 300);
    XFreeGC(d, gc);
    // Xlib queues requests on the client side. Waiting until the server has handled them all keeps
    // a capture over another connection from seeing the desktop half painted.
    XSync(d, False);

    const imagen::Rgb img = plataforma::captura::capturar();
    // Closed before the assertions, since a failed ASSERT returns at once and would leave the
    // connection open.
    XCloseDisplay(d);
    ASSERT_EQ(img.ancho, 3840);
    ASSERT_EQ(img.alto, 2160);
    // The three channels differ, so swapping red and blue would give 0x40, 0x20, 0x10. The other
    // two points are the centres of the squares: 100 + 150 and 200 + 150 for the red one, 3400 +
    // 150 and 1700 + 150 for the green.
    EXPECT_EQ(pixel(img, 10, 10), (std::array<int, 3>{0x10, 0x20, 0x40}));
    EXPECT_EQ(pixel(img, 250, 350), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(img, 3550, 1850), (std::array<int, 3>{0, 255, 0}));

    // The tablet's screenshot: fitted into 1280 × 1280, the squares where they were.
    const imagen::Rgb foto = de_la_url(cs2_lineups::captura_pc());
    // The longer side sets the scale: 3840 / 1280 = 3, so the height becomes 2160 / 3 = 720.
    ASSERT_EQ(foto.ancho, 1280);
    ASSERT_EQ(foto.alto, 720);
    // The same centres divided by three: (250, 350) lands on (83, 116) and (3550, 1850) on (1183,
    // 616). The tolerance absorbs the resampling and the JPEG loss.
    EXPECT_TRUE(cerca(pixel(foto, 83, 116), {255, 0, 0}, 40));
    EXPECT_TRUE(cerca(pixel(foto, 1183, 616), {0, 255, 0}, 40));
    EXPECT_TRUE(cerca(pixel(foto, 640, 360), {0x10, 0x20, 0x40}, 20));
}

TEST_F(CapturaLinux, SinPantallaOEnWayland) {
    {
        // The fixture's working DISPLAY stays set, so the refusal can only come from this
        // variable. Each block changes one thing and undoes it at its end.
        pruebas::VariableTemporal wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
    }
    {
        pruebas::VariableTemporal sesion("XDG_SESSION_TYPE", "wayland");
        EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
    }
    {
        pruebas::VariableTemporal ninguna("DISPLAY", std::nullopt);
        EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
    }
    {
        // A display nobody serves.
        pruebas::VariableTemporal muerta("DISPLAY", ":9999");
        EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
    }
    // DISPLAY is valid again here, which leaves the backend as the only reason to fail.
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
}

namespace {
class CapturaFalsa : public pruebas::EscritorioFalso {};
}  // namespace

TEST_F(CapturaFalsa, LaImagenDePruebaDelEstado) {
    EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
    // A zero width counts as having no screen, just like the absent state before it, and neither
    // failed attempt is recorded as an action.
    estado({{"pantalla", {{"ancho", 0}, {"alto", 10}}}});
    EXPECT_EQ(sin_pantalla(), "No encuentro la pantalla");
    EXPECT_TRUE(acciones("captura").empty());

    estado({{"pantalla", {{"ancho", 64}, {"alto", 32}}}});
    const imagen::Rgb img = plataforma::captura::capturar();
    EXPECT_EQ(img.ancho, 64);
    EXPECT_EQ(img.alto, 32);
    EXPECT_EQ(img.pixeles, plataforma::captura::detalle::imagen_de_prueba(64, 32).pixeles);
    // The comparison above uses the generator itself, so one fixed pixel in the top right corner
    // also pins what it draws.
    EXPECT_EQ(pixel(img, 63, 0), (std::array<int, 3>{255, 0, 96}));
    EXPECT_EQ(acciones("captura"), (Json::array({{{"que", "captura"}, {"ancho", 64}, {"alto", 32}}})));

    // estado writes the whole document rather than merging, so the screen is given again; without
    // it the failure would be the missing screen and not the simulated one.
    estado({{"pantalla", {{"ancho", 64}, {"alto", 32}}}, {"fallos", {"captura"}}});
    EXPECT_EQ(sin_pantalla(), "Fallo simulado: captura");
}
