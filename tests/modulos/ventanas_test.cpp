/*
 * Checks how the ventanas functions pick, focus and wait for a program's window, against a desktop
 * described as JSON. A test hands a state to estado(), calls into ventanas, and compares the
 * result or the requests that acciones() reports. The window ids and pids in the fixture's
 * document are what the expected values refer to, so a change there has to be followed through the
 * tests that use it.
 */
#include "modulos/ventanas.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;

namespace {

class Ventanas : public pruebas::EscritorioFalso {
protected:
    // Processes 10.. and one window per entry: {pid, visible, titled, minimised}.
    Json escritorio(Json delante = nullptr) {
        // The windows differ in one condition at a time. 103 is titled but not visible, 104 is
        // visible but untitled, and 108 names pid 99, which is not among the processes. 105 stands
        // before 106 although its pid is higher, so a search that went by process order would
        // answer differently.
        Json e = Json::parse(R"({
          "procesos": [{"pid": 10, "nombre": "Explorer.EXE"}, {"pid": 11, "nombre": "cmd.exe"},
                       {"pid": 12, "nombre": "Spotify.exe"}, {"pid": 13, "nombre": "oculto.exe"},
                       {"pid": 14, "nombre": "Spotify.exe"}, {"pid": 15, "nombre": "LockApp.exe"}],
          "ventanas": [{"id": 100, "pid": 10, "visible": true, "titulo": "", "clase": "Shell_TrayWnd"},
                       {"id": 101, "pid": 10, "visible": true, "titulo": "Escritorio", "clase": "Progman"},
                       {"id": 102, "pid": 11, "visible": true, "titulo": "Símbolo", "clase": "ConsoleWindowClass"},
                       {"id": 103, "pid": 13, "visible": false, "titulo": "Oculta"},
                       {"id": 104, "pid": 13, "visible": true, "titulo": ""},
                       {"id": 105, "pid": 14, "visible": true, "titulo": "Spotify Premium", "minimizada": true},
                       {"id": 106, "pid": 12, "visible": true, "titulo": "Spotify"},
                       {"id": 107, "pid": 15, "visible": true, "titulo": "Bloqueo"},
                       {"id": 108, "pid": 99, "visible": true, "titulo": "Se fue"},
                       {"id": 109, "pid": 10, "visible": true, "titulo": "Carpeta", "clase": "CabinetWClass"}]})");
        e["delante"] = delante;
        return e;
    }
};

}  // namespace

TEST_F(Ventanas, ProgramaDelante) {
    // 0 matches no window id. 101 and 109 both belong to pid 10 and are both visible and titled,
    // so the process name alone cannot decide: the desktop window gives nothing while the folder
    // window counts.
    const std::pair<Json, std::optional<std::string>> casos[] = {
        {nullptr, std::nullopt}, {0, std::nullopt},   {100, std::nullopt},  {101, std::nullopt},   {102, std::nullopt},
        {107, std::nullopt},     {108, std::nullopt}, {106, "Spotify.exe"}, {109, "Explorer.EXE"},
    };
    for (const auto& [delante, esperado] : casos) {
        estado(escritorio(delante));
        EXPECT_EQ(ventanas::app_delante(), esperado) << delante;
    }
}

TEST_F(Ventanas, BuscarYEnfocar) {
    estado(escritorio());
    EXPECT_EQ(ventanas::buscar_ventana("SPOTIFY.EXE"), 105);  // first qualifying window, minimised too
    // Its two windows each fail one condition (103 hidden, 104 untitled), so neither qualifies.
    EXPECT_EQ(ventanas::buscar_ventana("oculto.exe"), std::nullopt);
    EXPECT_EQ(ventanas::buscar_ventana("nadie.exe"), std::nullopt);
    EXPECT_EQ(ventanas::buscar_ventana(""), std::nullopt);
    EXPECT_TRUE(ventanas::enfocar("spotify.exe"));
    EXPECT_TRUE(ventanas::enfocar("Explorer.exe"));
    EXPECT_FALSE(ventanas::enfocar("oculto.exe"));
    EXPECT_FALSE(ventanas::enfocar("nadie.exe"));
    // The two failed calls leave no request. "restaurar" follows "minimizada": true for 105, false
    // for 101. Window 101 can be focused here although app_delante does not report it.
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "enfocar", "ventana": 105, "restaurar": true},
        {"que": "enfocar", "ventana": 101, "restaurar": false}])"));
}

TEST_F(Ventanas, EsperarDelante) {
    using namespace std::chrono;
    estado(escritorio(102));  // a console: the wait ignores the lists of app_delante
    auto t0 = steady_clock::now();
    EXPECT_TRUE(ventanas::esperar_delante("CMD.exe", 2));
    // The program is already in front, so the answer must not use up the 2 second limit.
    EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
    t0 = steady_clock::now();
    EXPECT_FALSE(ventanas::esperar_delante("spotify.exe", 0.3));
    EXPECT_GE(steady_clock::now() - t0, milliseconds(300));
    // cmd.exe is in front here, yet a limit of zero still gives false.
    EXPECT_FALSE(ventanas::esperar_delante("cmd.exe", 0));
}

TEST_F(Ventanas, UnaVersionLinuxSinPuntoExeCuenta) {
    estado(Json::parse(R"({"procesos": [{"pid": 20, "nombre": "claude"}, {"pid": 21, "nombre": "Notas.exe"}],
        "ventanas": [{"id": 200, "pid": 20, "visible": true, "titulo": "Claude"},
                     {"id": 201, "pid": 21, "visible": true, "titulo": "Notas"}], "delante": 200})"));
    // The process is called plain "claude": it matches once case and the ".exe" of the requested
    // name are set aside.
    EXPECT_EQ(ventanas::buscar_ventana("Claude.exe"), 200);
    EXPECT_TRUE(ventanas::esperar_delante("claude.EXE", 1));
    EXPECT_EQ(ventanas::buscar_ventana("notas"), std::nullopt);  // only the ".exe" goes
    EXPECT_EQ(ventanas::buscar_ventana("claude.ex"), std::nullopt);
    // Without its ".exe" this name would be empty, and it must not match.
    EXPECT_FALSE(ventanas::es_de("claude", ".exe"));
    EXPECT_TRUE(ventanas::es_de("claude.exe", "CLAUDE.exe"));
}

TEST_F(Ventanas, SinVentanasEnEsteEscritorio) {
    // Window 106 would be reported as Spotify.exe from this state, so the empty answers below come
    // from the change of backend.
    estado(escritorio(106));
    // No X display: the linux backend sees no windows.
    pruebas::VariableTemporal sin_pantalla("DISPLAY", std::nullopt);
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    EXPECT_EQ(ventanas::app_delante(), std::nullopt);
    EXPECT_FALSE(ventanas::enfocar("spotify.exe"));
}
