#include "plataforma/abrir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>

#include "apoyo/apoyo.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;
using kestrin::pruebas::CarpetaTemporal;
using kestrin::pruebas::VariableTemporal;

namespace {

// The Linux desktop with PATH holding only a folder of stand-in programs
// (so no real opener or `gio` is found) and the desktop entries in a folder
// of the test's own. Each stand-in writes its name into a marker file with
// shell built-ins only.
class AbrirLinux : public ::testing::Test {
protected:
    CarpetaTemporal carpeta;
    VariableTemporal path{"PATH", (carpeta / "bin").string()};
    VariableTemporal datos{"XDG_DATA_HOME", (carpeta / "datos").string()};
    VariableTemporal sistema{"XDG_DATA_DIRS", (carpeta / "nada").string()};

    void SetUp() override {
        fs::create_directories(carpeta / "bin");
        fs::create_directories(carpeta / "fuera");
        fs::create_directories(carpeta / "datos" / "applications");
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    }
    fs::path marca(const std::string& nombre) { return carpeta / ("marca-" + nombre); }
    // A program that writes its marker and the arguments it got, then exits with `codigo`.
    fs::path programa(const fs::path& ruta, int codigo = 0) {
        const std::string nombre = ruta.filename().string();
        kestrin::pruebas::escribir(
            ruta, "#!/bin/sh\necho \"$@\" > '" + marca(nombre).string() + "'\nexit " + std::to_string(codigo) + "\n");
        fs::permissions(ruta, fs::perms::owner_all);
        return ruta;
    }
    void entrada(const std::string& id, const std::string& exec) {
        kestrin::pruebas::escribir(carpeta / "datos" / "applications" / id,
                                   "[Desktop Entry]\nType=Application\nName=Prueba\nExec=" + exec + "\n");
    }
    bool llega(const fs::path& ruta) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < fin) {
            if (fs::exists(ruta)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

}  // namespace

// A bare name is a program: from PATH, else from the desktop entry of that
// id or whose Exec runs it; never handed to xdg-open as if it were a file.
TEST_F(AbrirLinux, UnNombreSueltoArrancaElPrograma) {
    programa(carpeta / "bin" / "xdg-open");
    programa(carpeta / "bin" / "calcx");
    programa(carpeta / "fuera" / "notas-bin");
    programa(carpeta / "fuera" / "editorx");
    entrada("notas.desktop", (carpeta / "fuera" / "notas-bin").string() + " %U");
    entrada("org.ejemplo.Editor.desktop", (carpeta / "fuera" / "editorx").string());

    const std::pair<const char*, const char*> casos[] = {
        {"calcx", "calcx"},      // on PATH
        {"notas", "notas-bin"},  // the entry's id
        {"editorx", "editorx"},  // the program the entry's Exec runs
    };
    for (const auto& [nombre, marcador] : casos) {
        EXPECT_NO_THROW(plataforma::abrir::abrir(nombre)) << nombre;
        EXPECT_TRUE(llega(marca(marcador))) << nombre;
    }
    EXPECT_FALSE(fs::exists(marca("xdg-open")));

    try {
        plataforma::abrir::abrir("programainexistente");
        ADD_FAILURE() << "se dio por abierto";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("programainexistente"), std::string::npos) << e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(marca("xdg-open")));
}

// Paths and links go to xdg-open, and only its exit code 0 counts as opened.
TEST_F(AbrirLinux, XdgOpenSeEsperaYSuFalloSeDice) {
    programa(carpeta / "bin" / "xdg-open", 0);
    const std::string ruta = (carpeta / "doc.pdf").string();
    EXPECT_NO_THROW(plataforma::abrir::abrir(ruta));
    // Waited for: its work is done by the time the call returns.
    ASSERT_TRUE(fs::exists(marca("xdg-open")));
    EXPECT_EQ(kestrin::pruebas::leer(marca("xdg-open")), ruta + "\n");
    EXPECT_NO_THROW(plataforma::abrir::abrir("mailto:nadie@example.org"));

    programa(carpeta / "bin" / "xdg-open", 1);
    try {
        plataforma::abrir::abrir(ruta);
        ADD_FAILURE() << "se dio por abierto";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No pude abrir " + ruta);
    }
    fs::remove(carpeta / "bin" / "xdg-open");
    EXPECT_THROW(plataforma::abrir::abrir(ruta), std::runtime_error);
}

// Without a desktop, xdg-open runs the program it found in the foreground:
// still running after the wait, it has opened the value, and the viewer it
// became is left open, not killed.
TEST_F(AbrirLinux, UnXdgOpenQueSigueAbiertoHaAbiertoYNoSeMata) {
    const fs::path pid = carpeta / "pid";
    kestrin::pruebas::escribir(carpeta / "bin" / "xdg-open",
                               "#!/bin/sh\necho $$ > '" + pid.string() + "'\nexec /bin/sleep 30\n");
    fs::permissions(carpeta / "bin" / "xdg-open", fs::perms::owner_all);
    EXPECT_NO_THROW(plataforma::abrir::abrir((carpeta / "foto.png").string()));
    ASSERT_TRUE(llega(pid));
    const pid_t visor = std::stoi(kestrin::pruebas::leer(pid));
    EXPECT_EQ(::kill(visor, 0), 0) << "the viewer was killed";
    ::kill(visor, SIGKILL);
}
