// Prompts to the AI destinations against the fake desktop: web chats, apps
// with and without a new-chat chord, unknown ids, and what the tablet is offered.
#include "modulos/ia.hpp"

#include <gtest/gtest.h>

#include "modulos/escritorio_de_prompts.hpp"

using namespace kestrin;

namespace {

class PromptIa : public pruebas::EscritorioDePrompts {
protected:
    // The app `exe` running with window 70 in front; the clipboard holds "abc".
    void con_app(const std::string& exe, const Json& extra = Json::object()) {
        Json e = {{"procesos", {{{"pid", 7}, {"nombre", exe}}}},
                  {"ventanas", {{{"id", 70}, {"pid", 7}, {"visible", true}, {"titulo", exe}}}},
                  {"delante", 70},
                  {"portapapeles", "abc"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
        estado(e);
    }
};

const Json PEGAR = {{"que", "atajo"}, {"teclas", {"ctrl", "v"}}};
const Json ENTER = {{"que", "tecla"}, {"tecla", "enter"}};
const Json ENFOCA_70 = {{"que", "enfocar"}, {"ventana", 70}, {"restaurar", false}};
const Json CHAT_NUEVO = {{"que", "atajo"}, {"teclas", {"ctrl", "n"}}};

Json ids(const Json& lista) {
    Json r = Json::array();
    for (const auto& d : lista) r.push_back(d["id"]);
    return r;
}

}  // namespace

TEST_F(PromptIa, DisponiblesSegunElMenuInicio) {
    estado(Json::object());
    EXPECT_EQ(ids(ia::disponibles()),
              Json::parse(R"(["claude_web", "chatgpt_web", "gemini_web", "copilot_web", "perplexity_web"])"));
    catalogo::olvidar_cache();
    estado(
        Json::parse(R"({"apps_inicio": [{"Name": "Perplexity", "AppID": "P"}, {"Name": "CHATGPT", "AppID": "C"}]})"));
    Json l = ia::disponibles();
    EXPECT_EQ(ids(l), Json::parse(R"(["chatgpt", "perplexity", "claude_web", "chatgpt_web", "gemini_web",
                                      "copilot_web", "perplexity_web"])"));
    EXPECT_EQ(json::escribir_compacto(l[0]), R"j({"id":"chatgpt","nombre":"ChatGPT (app)"})j");
}

// The default browser "firefox" with window 90, an editor (window 70) in
// front; `extra` changes or adds to that.
Json con_navegador(const Json& extra = Json::object()) {
    Json e = {{"manejadores", {{"https", "env MOZ_X11=1 \"/usr/lib/firefox/firefox\" %u"}}},
              {"procesos", {{{"pid", 7}, {"nombre", "editor"}}, {{"pid", 9}, {"nombre", "firefox"}}}},
              {"ventanas",
               {{{"id", 70}, {"pid", 7}, {"visible", true}, {"titulo", "notas.txt"}},
                {{"id", 90}, {"pid", 9}, {"visible", true}, {"titulo", "Gemini — Mozilla Firefox"}}}},
              {"delante", 70},
              {"portapapeles", "abc"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
    return e;
}

TEST_F(PromptIa, ChatWebPegaSoloEnLaVentanaDelNavegador) {
    // The browser's window in front after the page opened: the prompt goes there.
    estado(con_navegador({{"delante", 90}}));
    EXPECT_EQ(ia::pedir("gemini_web", "Traduce: {portapapeles}", true), "Enviado a Gemini");
    EXPECT_EQ(acciones(), Json::array({{{"que", "web"}, {"url", "https://gemini.google.com/app"}},
                                       {{"que", "portapapeles"}, {"texto", "Traduce: abc"}},
                                       PEGAR,
                                       ENTER}));

    // A window of another program without a process id does not pass for the
    // browser; one whose class names the browser does.
    olvidar_acciones();
    Json sin_pid = con_navegador({{"delante", 91}});
    sin_pid["ventanas"] = {{{"id", 70}, {"visible", true}, {"titulo", "notas.txt"}, {"clase", "Editor"}},
                           {{"id", 91}, {"visible", true}, {"titulo", "Mozilla Firefox"}, {"clase", "Firefox"}}};
    estado(sin_pid);
    EXPECT_EQ(ia::pedir("chatgpt_web", "hola", false), "Escrito en ChatGPT: revísalo y pulsa Enter");
    EXPECT_EQ(acciones(), Json::array({{{"que", "web"}, {"url", "https://chatgpt.com/"}},
                                       {{"que", "portapapeles"}, {"texto", "hola"}},
                                       PEGAR}));
}

TEST_F(PromptIa, ChatWebSinElNavegadorDelanteNoPegaNada) {
    const std::string fallo = "Error: No pude poner delante el navegador con Gemini; no he pegado nada";
    struct Caso {
        const char* que;
        Json estado;
        Json acciones;
    };
    const Json WEB = {{"que", "web"}, {"url", "https://gemini.google.com/app"}};
    const Caso casos[] = {
        // No browser window at all, and another program in front.
        {"sin ventanas", con_navegador({{"ventanas", Json::array()}, {"delante", 70}}), Json::array({WEB})},
        {"sin navegador conocido", con_navegador({{"manejadores", Json::object()}}), Json::array({WEB})},
        // Its window is asked once to come forward and never gets there.
        {"no llega delante", con_navegador(),
         Json::array({WEB, {{"que", "enfocar"}, {"ventana", 90}, {"restaurar", false}}})},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        olvidar_acciones();
        estado(c.estado);
        EXPECT_EQ(ia::pedir("gemini_web", "hola", true), fallo);
        EXPECT_EQ(acciones(), c.acciones);
    }
}

TEST_F(PromptIa, ChatWebConPromptVacioSoloLaAbre) {
    estado({{"portapapeles", ""}});
    EXPECT_EQ(ia::pedir("claude_web", "{portapapeles}", true), "Claude abierto");
    EXPECT_EQ(acciones(), Json::array({{{"que", "web"}, {"url", "https://claude.ai/new"}}}));
}

TEST_F(PromptIa, AppSinAtajoDeChatNuevo) {
    // Running from a folder without a Start-menu entry: its window is found first.
    con_app("Copilot.exe");
    EXPECT_EQ(ia::pedir("copilot", "hola", false), "Escrito en Copilot: revísalo y pulsa Enter");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_70, {{"que", "portapapeles"}, {"texto", "hola"}}, PEGAR}));
}

TEST_F(PromptIa, UnDestinoDesconocidoEsLaAppDeClaude) {
    con_app("claude.exe");
    EXPECT_EQ(ia::pedir("x", "hola", true), "Enviado a Claude");
    EXPECT_EQ(acciones(),
              Json::array({ENFOCA_70, CHAT_NUEVO, {{"que", "portapapeles"}, {"texto", "hola"}}, PEGAR, ENTER}));
    olvidar_acciones();
    EXPECT_EQ(ia::pedir("claude", "   ", true), "Claude abierto");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_70, CHAT_NUEVO}));
}

TEST_F(PromptIa, UnPortapapelesQueFallaNoPegaNada) {
    con_app("ChatGPT.exe", {{"fallos", {"portapapeles"}}});
    EXPECT_EQ(ia::pedir("chatgpt", "hola", true), "No pude usar el portapapeles");
    EXPECT_EQ(acciones(), Json::array({ENFOCA_70, CHAT_NUEVO}));
}

TEST_F(PromptIa, SinAppSinTecladoYFallosDelEscritorio) {
    estado(Json::object());
    try {
        ia::pedir("chatgpt", "hola", true);
        ADD_FAILURE() << "sin error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No encuentro la app ChatGPT en este PC");
    }
    estado({{"teclado", false}});
    EXPECT_EQ(ia::pedir("gemini_web", "hola", true), "Faltan las teclas (xdotool)");
    EXPECT_TRUE(acciones().empty());
    // A browser that cannot be started is an error, not a paste into whatever has the focus.
    estado({{"fallos", {"web"}}});
    EXPECT_THROW(ia::pedir("chatgpt_web", "hola", true), std::runtime_error);
    EXPECT_TRUE(acciones().empty());
}
