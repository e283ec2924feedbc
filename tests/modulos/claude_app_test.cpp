// The clipboard and the Claude app's prompt against the fake desktop: the
// answers, and the keys and clipboard writes in their order.
#include "modulos/claude_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "modulos/escritorio_de_prompts.hpp"

using namespace kestrin;

namespace {

// Drives the Claude prompt code against a simulated desktop whose state is set as JSON and whose
// actions are logged. Each test sets a state, calls claude_app, and compares both the returned
// message and the exact sequence of logged actions. For changes that must happen halfway through a
// call, a background thread waits for a given action to be logged and then swaps the state file.
// That thread shares the fixture's folder and log, so it is joined before the base class tears
// down.
class ClaudeApp : public pruebas::EscritorioDePrompts {
protected:
    void TearDown() override {
        // Destroying a std::thread that is still joinable terminates the program, so this join is
        // needed even when the test has already failed.
        if (lanzador.joinable()) lanzador.join();
        EscritorioDePrompts::TearDown();
    }

    // The Claude app running with its window, in front when `delante`; the
    // clipboard holds "abc". `nombre` is the process's executable name.
    static Json con_claude(bool delante = true, const std::string& nombre = "claude.exe") {
        // Window 50 belongs to pid 6, the Claude process added below; window 40 belongs to
        // explorer and serves as the other window that can be in front.
        Json e = Json::parse(R"({"procesos": [{"pid": 5, "nombre": "explorer.exe"}],
            "ventanas": [{"id": 50, "pid": 6, "visible": true, "titulo": "Claude"},
                         {"id": 40, "pid": 5, "visible": true, "titulo": "Escritorio"}],
            "portapapeles": "abc"})");
        e["procesos"].push_back({{"pid", 6}, {"nombre", nombre}});
        e["delante"] = delante ? 50 : 40;
        return e;
    }

    // Waits (at most 5 s) until an action of kind `que` was recorded.
    bool esperar_accion(const std::string& que) {
        // The steady clock keeps the 5 second limit unaffected by changes to the system time.
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < fin) {
            if (!acciones(que).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Once an action of kind `que` is recorded, the desktop becomes `nuevo`.
    void cuando(const std::string& que, Json nuevo) {
        // The action name and new state are captured by value because the caller's arguments may
        // be gone before the thread uses them. Call this once per test: assigning over a thread
        // that is still joinable terminates the program.
        lanzador = std::thread([this, que, nuevo] {
            // On a timeout the state stays as it was, so the test fails through its own checks and
            // not here.
            if (!esperar_accion(que)) return;
            // Replaced whole, so a read in between never sees half a file.
            pruebas::escribir(carpeta / "falsa" / "estado.tmp", nuevo.dump());
            std::filesystem::rename(carpeta / "falsa" / "estado.tmp", carpeta / "falsa" / "estado.json");
        });
    }

    std::thread lanzador;
};

// These are the expected log entries, compared whole, so an extra or changed field in an action
// breaks the tests that use them.
const Json CHAT_NUEVO = {{"que", "atajo"}, {"teclas", {"ctrl", "n"}}};
const Json PEGAR = {{"que", "atajo"}, {"teclas", {"ctrl", "v"}}};
const Json ENTER = {{"que", "tecla"}, {"tecla", "enter"}};
const Json ENFOCA_50 = {{"que", "enfocar"}, {"ventana", 50}, {"restaurar", false}};

}  // namespace

TEST_F(ClaudeApp, Portapapeles) {
    estado({{"portapapeles", "hola 😀 ñ"}});
    EXPECT_EQ(claude_app::leer_portapapeles(), "hola 😀 ñ");
    EXPECT_TRUE(claude_app::poner_portapapeles("otro 😀"));
    // Writing an empty text is a real write: it succeeds and is logged like any other.
    EXPECT_TRUE(claude_app::poner_portapapeles(""));
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "portapapeles", "texto": "otro 😀"},
                                          {"que": "portapapeles", "texto": ""}])"));
    olvidar_acciones();
    // Writing and reading fail under separate names. A failed read gives an empty string, a failed
    // write gives false and logs nothing; an unavailable clipboard behaves the same way below.
    estado({{"portapapeles", "x"}, {"fallos", {"portapapeles", "leer_portapapeles"}}});
    EXPECT_EQ(claude_app::leer_portapapeles(), "");
    EXPECT_FALSE(claude_app::poner_portapapeles("y"));
    estado({{"portapapeles", "x"}, {"portapapeles_disponible", false}});
    EXPECT_EQ(claude_app::leer_portapapeles(), "");
    EXPECT_FALSE(claude_app::poner_portapapeles("y"));
    EXPECT_TRUE(acciones().empty());
}

TEST_F(ClaudeApp, EnviaElPromptConElPortapapelesEnSuSitio) {
    estado(con_claude());
    // Both placeholders take the clipboard's "abc", giving "Resume: abc / abc". The old content
    // must be read before the prompt overwrites it.
    EXPECT_EQ(claude_app::pedir("Resume: {portapapeles} / {portapapeles}", true), "Enviado a Claude");
    EXPECT_EQ(
        acciones(),
        Json::array({ENFOCA_50, CHAT_NUEVO, {{"que", "portapapeles"}, {"texto", "Resume: abc / abc"}}, PEGAR, ENTER}));
}

TEST_F(ClaudeApp, SinEnviarLoDejaEscrito) {
    // A Linux build of the app runs as "claude": it counts as the same program.
    estado(con_claude(true, "claude"));
    // The sequence is the same as when sending, minus the final Enter.
    EXPECT_EQ(claude_app::pedir("hola", false), "Escrito en Claude: revísalo y pulsa Enter");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_50, CHAT_NUEVO, {{"que", "portapapeles"}, {"texto", "hola"}}, PEGAR}));
}

TEST_F(ClaudeApp, PromptVacioSoloAbreUnChatNuevo) {
    Json e = con_claude();
    e["portapapeles"] = "";
    estado(e);
    // With an empty clipboard the placeholder expands to nothing, so the prompt is judged empty
    // after substitution, and blanks alone count as empty too. Neither the clipboard nor the paste
    // keys are touched.
    for (const char* texto : {"", "  \t ", "{portapapeles}"}) {
        olvidar_acciones();
        EXPECT_EQ(claude_app::pedir(texto, true), "Chat nuevo en Claude") << texto;
        EXPECT_EQ(acciones(), Json::array({ENFOCA_50, CHAT_NUEVO})) << texto;
    }
}

TEST_F(ClaudeApp, UnPortapapelesQueFallaNoPegaNada) {
    // Pasting would send what the clipboard held before.
    Json e = con_claude();
    e["fallos"] = {"portapapeles"};
    estado(e);
    EXPECT_EQ(claude_app::pedir("secreto no", true), "No pude usar el portapapeles");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_50, CHAT_NUEVO}));
    // Clearing the simulated failure first makes sure the second refusal comes from the
    // unavailable clipboard alone.
    e["fallos"] = Json::array();
    e["portapapeles_disponible"] = false;
    estado(e);
    olvidar_acciones();
    EXPECT_EQ(claude_app::pedir("otra", true), "No pude usar el portapapeles");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_50, CHAT_NUEVO}));
}

TEST_F(ClaudeApp, SinAppNiMenuInicioPideInstalarla) {
    estado(Json::parse(R"({"apps_inicio": [{"Name": "Otra", "AppID": "X"}]})"));
    // EXPECT_THROW checks only the type; catching by hand allows the exact message to be compared.
    try {
        claude_app::pedir("hola", true);
        ADD_FAILURE() << "sin error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No encuentro la app de Claude. Instálala desde https://claude.ai/download");
    }
    EXPECT_THROW(claude_app::poner_delante(), std::runtime_error);
    EXPECT_TRUE(acciones().empty());
}

TEST_F(ClaudeApp, LaArrancaDesdeElMenuInicioYEsperaSuVentana) {
    // The lower-case menu name must still match. No window exists yet, so pedir has to launch the
    // app through its AppID.
    Json sin =
        Json::parse(R"({"apps_inicio": [{"Name": "claude", "AppID": "Anthropic.Claude"}], "portapapeles": "abc"})");
    estado(sin);
    Json con = con_claude();
    con["apps_inicio"] = sin["apps_inicio"];
    // The window appears only after the launch is logged, so pedir succeeds only if it keeps
    // looking for it after opening the app.
    cuando("abrir", con);
    EXPECT_EQ(claude_app::pedir("hola", true), "Enviado a Claude");
    Json hechas = acciones();
    ASSERT_GE(hechas.size(), 2u);
    EXPECT_EQ(hechas[0], (Json{{"que", "abrir"}, {"valor", "shell:AppsFolder\\Anthropic.Claude"}}));
    EXPECT_EQ(hechas[1], ENFOCA_50);
    // With the launch removed, what remains must equal the sequence for an app that was already
    // running.
    hechas.erase(0);
    EXPECT_EQ(hechas, Json::array({ENFOCA_50, CHAT_NUEVO, {{"que", "portapapeles"}, {"texto", "hola"}}, PEGAR, ENTER}));
}

TEST_F(ClaudeApp, DejaDeEstarDelanteAntesDePegar) {
    estado(con_claude());
    // The first shortcut logged is Ctrl+N, so window 40 comes to the front between the new chat
    // and the paste. The prompt must then reach neither the clipboard nor the other window.
    cuando("atajo", con_claude(false));
    EXPECT_EQ(claude_app::pedir("hola", true), "Claude dejó de estar delante");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_50, CHAT_NUEVO}));
}

TEST_F(ClaudeApp, NoLlegaADelante) {
    // The simulated state keeps window 40 in front even after the focus request, so pedir stops
    // after that one action and sends no keys.
    estado(con_claude(false));
    EXPECT_EQ(claude_app::pedir("hola", true), "No pude poner Claude delante");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_50}));
}
