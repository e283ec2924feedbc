/*
 * Translates key names into X key symbols and checks which xdotool calls a key press turns into.
 * No real key is sent: a shell script named xdotool, first on PATH, appends its arguments to a log
 * file. The fixture prepares the script, PATH and display before it makes the keyboard code look
 * again, and the tests compare the log as one text. As the log is only appended to, each
 * comparison covers all calls since the test began.
 */
#include "plataforma/teclado.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"
#include "plataforma/linux/teclado.hpp"
#include "plataforma/plataforma.hpp"

#include <cstdlib>
#include <filesystem>

using namespace kestrin;

TEST(Teclado, NombresDeTeclas) {
    // Left is the name given, right the X symbol expected. A name that already is an X symbol,
    // such as Page_Up, comes back unchanged.
    const std::pair<const char*, const char*> casos[] = {
        {"ctrl", "ctrl"},
        {"enter", "Return"},
        {"f5", "F5"},
        {"f24", "F24"},
        {"playpause", "XF86AudioPlay"},
        {"nexttrack", "XF86AudioNext"},
        {"prevtrack", "XF86AudioPrev"},
        {"a", "a"},
        {"7", "7"},
        {",", "comma"},
        {"win", "super"},
        {"Page_Up", "Page_Up"},
    };
    for (const auto& [nombre, simbolo] : casos) EXPECT_EQ(plataforma::teclado::simbolo_x(nombre), simbolo) << nombre;
    // Names X has no key symbol for would be dropped by xdotool, which still
    // exits 0: they are refused here.
    for (const char* malo : {"", "--help", "-x", "a b", "ctrl;rm", "ñ", "teclainexistente", "f0", "f99"})
        EXPECT_THROW(plataforma::teclado::simbolo_x(malo), ErrorValidacion) << malo;
}

namespace {

// The Linux desktop with a stand-in xdotool on PATH that writes down its
// arguments, one per line, and a display named.
class TecladoLinux : public ::testing::Test {
protected:
    // Holds both the script (bin/xdotool) and its log (argv), so each test starts with an empty
    // log.
    kestrin::pruebas::CarpetaTemporal carpeta;
    std::string path_antes, pantalla_antes;
    // Tells an unset DISPLAY from an empty one: TearDown removes the variable in the first case
    // and sets it to "" in the second.
    bool habia_pantalla = false;

    void SetUp() override {
        path_antes = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (const char* d = std::getenv("DISPLAY")) {
            habia_pantalla = true;
            pantalla_antes = d;
        }
        std::filesystem::create_directories(carpeta / "bin");
        const auto guion = carpeta / "bin" / "xdotool";
        // Each call ends with a "fin" line, so the log shows where one process stops and the next
        // begins: "xdotool key F35" is logged as key, F35, fin. Appending with >> keeps the
        // earlier calls.
        kestrin::pruebas::escribir(guion, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                              (carpeta / "argv").string() + "'\necho fin >> '" +
                                              (carpeta / "argv").string() + "'\n");
        // Without the execute permission the script could not be run from PATH.
        std::filesystem::permissions(guion, std::filesystem::perms::owner_all);
        ::setenv("PATH", ((carpeta / "bin").string() + ":" + path_antes).c_str(), 1);
        ::setenv("DISPLAY", ":99", 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        // Comes after PATH and DISPLAY are set, so that the new look finds the script and the
        // display.
        plataforma::teclado::volver_a_mirar_para_tests();
    }
    void TearDown() override {
        ::setenv("PATH", path_antes.c_str(), 1);
        if (habia_pantalla) ::setenv("DISPLAY", pantalla_antes.c_str(), 1);
        else ::unsetenv("DISPLAY");
        plataforma::teclado::volver_a_mirar_para_tests();
    }
    // The script creates the log on its first run, so a missing file means that no call was made
    // and gives "".
    std::string llamadas() {
        return std::filesystem::exists(carpeta / "argv") ? kestrin::pruebas::leer(carpeta / "argv") : "";
    }
};

}  // namespace

TEST_F(TecladoLinux, LaTeclaDelJuegoSeMantieneYSeSuelta) {
    ASSERT_TRUE(plataforma::teclado::disponible());
    plataforma::teclado::pulsar_juego("F13");
    plataforma::teclado::pulsar_juego("SCROLLLOCK");
    plataforma::teclado::pulsar_juego("PAUSE");
    // One process does the whole press: key down, 0.015 s held, key up, and 0.015 s more before it
    // ends. Three keys therefore give three "fin" lines.
    EXPECT_EQ(llamadas(),
              "keydown\nF13\nsleep\n0.015\nkeyup\nF13\nsleep\n0.015\nfin\n"
              "keydown\nScroll_Lock\nsleep\n0.015\nkeyup\nScroll_Lock\nsleep\n0.015\nfin\n"
              "keydown\nPause\nsleep\n0.015\nkeyup\nPause\nsleep\n0.015\nfin\n");
    // Only the keys the game can have bound; nothing runs for another name.
    const std::string antes = llamadas();
    // This list is stricter than simbolo_x: "f13" fails for its lower case, and F25 is refused
    // although pulsar takes "f35" below. The error type differs too, out_of_range instead of
    // ErrorValidacion.
    for (const char* malo : {"f13", "F25", "", "--help", "ScrollLock"})
        EXPECT_THROW(plataforma::teclado::pulsar_juego(malo), std::out_of_range) << malo;
    EXPECT_EQ(llamadas(), antes);
}

// Every key of a chord is mapped before xdotool runs: one unknown name and
// not even the modifiers are pressed.
TEST_F(TecladoLinux, UnaTeclaDesconocidaNoPulsaNada) {
    ASSERT_TRUE(plataforma::teclado::disponible());
    try {
        plataforma::teclado::acorde({"ctrl", "shift", "teclainexistente"});
        // Reached only if the chord did not throw; without it the test would go on as if the name
        // had been refused.
        ADD_FAILURE() << "el acorde pasó";
    } catch (const ErrorValidacion& e) {
        EXPECT_STREQ(e.what(), "Tecla desconocida: teclainexistente");
    }
    EXPECT_THROW(plataforma::teclado::pulsar("teclainexistente"), ErrorValidacion);
    EXPECT_EQ(llamadas(), "");
    plataforma::teclado::acorde({"ctrl", "Page_Up"});
    plataforma::teclado::pulsar("f35");
    // The keys of a chord go down in the order given and come up in reverse, all in one call, so
    // ctrl is still held while Page_Up is pressed. A single key uses xdotool's own "key" command.
    EXPECT_EQ(llamadas(), "keydown\nctrl\nkeydown\nPage_Up\nkeyup\nPage_Up\nkeyup\nctrl\nfin\nkey\nF35\nfin\n");
}

TEST_F(TecladoLinux, SinXdotoolNoHayTeclas) {
    ::setenv("PATH", (carpeta / "vacia").c_str(), 1);
    plataforma::teclado::volver_a_mirar_para_tests();
    EXPECT_FALSE(plataforma::teclado::disponible());
    // PATH now holds only a folder that does not exist. F13 is a valid name, as the first test of
    // this fixture shows, so the error comes from the missing program and not from the key.
    EXPECT_THROW(plataforma::teclado::pulsar_juego("F13"), std::runtime_error);
    EXPECT_EQ(llamadas(), "");
}
