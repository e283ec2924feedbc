// The AI assistants through a paired tablet against the running program with
// the fake desktop: a Claude prompt button, the usage cards from fixture logs
// in the temporary home with a fake local model server, the usage tile, and
// the usage pages.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
namespace fs = std::filesystem;
using reloj = std::chrono::steady_clock;

namespace {

// The current UTC time as the logs write it.
std::string ahora_iso() {
    std::time_t t = std::time(nullptr);
    std::tm u{};
    ::gmtime_r(&t, &u);
    char buf[32];
    // The milliseconds are always written as 000, so the text has 24 characters, which fits the
    // buffer along with its closing null.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &u);
    return buf;
}

// Reads a file with one JSON value per line into an array, in file order. A file that doesn't
// exist gives an empty array, and empty lines are skipped.
Json lineas(const fs::path& archivo) {
    Json r = Json::array();
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return r;
    const std::string todo = leer(archivo);
    std::string::size_type a = 0;
    while (a < todo.size()) {
        auto b = todo.find('\n', a);
        // Text after the last line break is left out, so a record the program is still writing is
        // never parsed half done.
        if (b == std::string::npos) break;
        if (b > a) r.push_back(json::leer(std::string_view(todo).substr(a, b - a)));
        a = b + 1;
    }
    return r;
}

// Each test gets its own program and temporary home. Anything the process must find at its start,
// such as environment variables or fixture logs, has to be in place before arrancar.
class IaWs : public ::testing::Test {
protected:
    // Starts the program with `paginas` and `ajustes` in its document.
    void arrancar(const Json& paginas, const Json& ajustes = Json::object()) {
        Json cfg = json::leer(leer(p / "config_por_defecto.json"));
        cfg["clave"] = "ABC123";
        cfg["paginas"] = paginas;
        // Settings are replaced one key at a time, so the defaults not named in `ajustes` stay in
        // the document.
        for (auto it = ajustes.begin(); it != ajustes.end(); ++it) cfg["ajustes"][it.key()] = it.value();
        escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
        // The fixture logs carry UTC times; with the program in the same zone, "today" means the
        // same day on both sides.
        p.entorno["TZ"] = "UTC";
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
    }
    // Pairs a new tablet and consumes the configuration that answers the key, so the caller's next
    // message is a later one. The check is an EXPECT because an ASSERT can't be used in a function
    // that returns a value.
    std::unique_ptr<ClienteWs> tableta() {
        auto ws = std::make_unique<ClienteWs>(p.puerto());
        ws->enviar({{"clave", "ABC123"}});
        auto c = ws->recibir();
        EXPECT_TRUE(c && (*c)["tipo"] == "config") << p.log();
        return ws;
    }
    // The fake desktop's side effects of these tests, in order.
    Json efectos() {
        Json r = Json::array();
        for (const auto& l : lineas(p / "falsa" / "acciones.jsonl")) {
            // Records of other kinds are dropped, which lets the tests compare the whole list
            // exactly, order included.
            const std::string que = l.value("que", "");
            if (que == "enfocar" || que == "atajo" || que == "tecla" || que == "portapapeles" || que == "abrir" ||
                que == "web")
                r.push_back(l);
        }
        return r;
    }
    Programa p;
};

}  // namespace

TEST_F(IaWs, BotonDeClaudeConElPortapapeles) {
    arrancar(Json::array({{{"nombre", "IA"},
                           {"botones",
                            {{{"id", "c1"},
                              {"texto", "Resumir"},
                              {"accion", "claude"},
                              {"valor", "Resume: {portapapeles}"},
                              {"enviar", true}}}}}}));
    // Window 310 belongs to process 31 and is already in front. The clipboard holds "abc", so the
    // button's text must become "Resume: abc".
    escribir(p / "falsa" / "estado.json", R"({"procesos": [{"pid": 31, "nombre": "claude.exe"}],
        "ventanas": [{"id": 310, "pid": 31, "visible": true, "titulo": "Claude"}], "delante": 310,
        "portapapeles": "abc"})");
    auto ws = tableta();
    ws->enviar({{"tipo", "boton"}, {"id", "c1"}});
    auto m = recibir_salvo_empuje(*ws, std::chrono::seconds(10));
    ASSERT_TRUE(m) << p.log();
    EXPECT_EQ(*m, (Json{{"tipo", "aviso"}, {"texto", "Enviado a Claude"}}));
    // Read only after the notice has come, when the presses it reports should already be in the
    // log.
    EXPECT_EQ(efectos(), Json::parse(R"([{"que": "enfocar", "ventana": 310, "restaurar": false},
        {"que": "atajo", "teclas": ["ctrl", "n"]}, {"que": "portapapeles", "texto": "Resume: abc"},
        {"que": "atajo", "teclas": ["ctrl", "v"]}, {"que": "tecla", "tecla": "enter"}])"));
}

TEST_F(IaWs, TarjetasDeUsoYSuBaldosa) {
    // Only /api/ps names a loaded model; any other path lists three models. The card below must
    // therefore show "qwen2.5" as loaded and 3 as installed.
    HttpFalso modelos([](const PeticionFalsa& q) {
        if (q.ruta == "/api/ps")
            return RespuestaFalsa{200, R"({"models": [{"name": "qwen2.5"}]})", "application/json", {}};
        return RespuestaFalsa{200, R"({"models": [{}, {}, {}]})", "application/json", {}};
    });
    p.entorno["KESTRIN_URL_MODELO_LOCAL"] = modelos.url();
    const std::string t = ahora_iso();
    // The same message id is written twice and must count once: 1500000 + 34000 = 1534000, not
    // 3068000. The last line contains "usage" but is no JSON, and must not spoil the count.
    escribir(p / "casa" / ".claude" / "projects" / "p" / "s.jsonl",
             R"({"timestamp": ")" + t +
                 R"(", "message": {"id": "m1", "usage": {"input_tokens": 1500000, "output_tokens": 34000}}})"
                 "\n"
                 R"({"timestamp": ")" +
                 t +
                 R"(", "message": {"id": "m1", "usage": {"input_tokens": 1500000, "output_tokens": 34000}}})"
                 "\n"
                 "no es JSON \"usage\"\n");
    // The 300-minute window is what the card calls "Límite de 5 h". The record says nothing of
    // when it resets, and the card's remaining minutes are null.
    escribir(
        p / "casa" / ".codex" / "sessions" / "r.jsonl",
        R"({"timestamp": ")" + t +
            R"(", "payload": {"type": "token_count", "info": {"last_token_usage": {"total_tokens": 700}}, "rate_limits": {"primary": {"used_percent": 42.5, "window_minutes": 300}}}})"
            "\n");
    // Both folders are left empty. Gemini is also listed in `ocultas` below, so the expected cards
    // are Claude, Codex and Ollama only.
    fs::create_directories(p / "casa" / ".gemini");
    fs::create_directories(p / "casa" / ".ollama");
    const Json baldosa = {{"id", "b1"},
                          {"texto", "Claude"},
                          {"accion", "solo_dato"},
                          {"valor", ""},
                          {"en_vivo", {{"tipo", "claude_hoy"}}}};
    arrancar(Json::array({{{"nombre", "Uso"}, {"botones", {baldosa}}}}), {{"uso_ia", {{"ocultas", {"gemini"}}}}});

    auto ws = tableta();
    ws->enviar({{"tipo", "uso_claude"}});
    auto m = recibir_salvo_empuje(*ws, std::chrono::seconds(10));
    ASSERT_TRUE(m) << p.log();
    ASSERT_EQ((*m)["tipo"], "uso_claude");
    // A reference into `m`, so `m` must not be reassigned while the cards are being checked.
    const Json& tarjetas = (*m)["datos"]["tarjetas"];
    ASSERT_EQ((*m)["datos"].size(), 1u);
    // Stops the test here if the count is wrong, since the checks below index the three cards
    // directly.
    ASSERT_EQ(tarjetas.size(), 3u) << m->dump();
    EXPECT_EQ(tarjetas[0]["id"], "claude");
    EXPECT_EQ(tarjetas[0]["hoy"], 1534000);
    EXPECT_EQ(tarjetas[0]["semana"], 1534000);
    EXPECT_EQ(tarjetas[0]["dias"].size(), 7u);
    EXPECT_EQ(tarjetas[0]["ahora"]["activo"], true);
    EXPECT_EQ(tarjetas[0]["ahora"]["tokens"], 1534000);
    EXPECT_EQ(tarjetas[1]["id"], "codex");
    EXPECT_EQ(tarjetas[1]["hoy"], 700);
    EXPECT_EQ(json::escribir_compacto(tarjetas[1]["limites"]),
              R"([{"nombre":"Límite de 5 h","porcentaje":42.5,"minutos_quedan":null}])");
    // The raw string needs the delimiter j because the name "Ollama (en tu PC)" ends in a
    // parenthesis and a quote, which would close a plain one.
    EXPECT_EQ(
        json::escribir_compacto(tarjetas[2]),
        R"j({"id":"ollama","nombre":"Ollama (en tu PC)","web":null,"ollama":{"cargados":["qwen2.5"],"instalados":3,"abierto":true}})j");

    // The tile shows today's tokens in short.
    const auto fin = reloj::now() + std::chrono::seconds(10);
    // Live values arrive among other pushed messages, so those without this key are passed over
    // until the deadline. The key is the tile's type, a bar and its value, empty here.
    std::optional<Json> valor;
    while (!valor && reloj::now() < fin) {
        auto e = ws->recibir(std::chrono::seconds(5));
        if (!e) break;
        if ((*e)["tipo"] == "en_vivo" && (*e)["valores"].contains("claude_hoy|"))
            valor = (*e)["valores"]["claude_hoy|"];
    }
    ASSERT_TRUE(valor) << p.log();
    // 1534000 is 1.534 million, shown with one decimal.
    EXPECT_EQ(*valor, (Json{{"valor", 1534000}, {"texto", "1.5 M"}}));
}

TEST_F(IaWs, PaginasDeUso) {
    arrancar(Json::array());
    auto ws = tableta();
    // Without a page (the local server, an unknown id, a number) nothing
    // answers: the next request's notice comes first.
    for (const Json& ia : {Json("ollama"), Json("nadie"), Json(5)})
        ws->enviar({{"tipo", "abrir_uso_claude"}, {"ia", ia}});
    // A missing `ia` and a false one both open Claude's page; only the third request names another
    // assistant.
    ws->enviar({{"tipo", "abrir_uso_claude"}});
    ws->enviar({{"tipo", "abrir_uso_claude"}, {"ia", false}});
    ws->enviar({{"tipo", "abrir_uso_claude"}, {"ia", "codex"}});
    for (int i = 0; i < 3; ++i) {
        auto m = recibir_salvo_empuje(*ws, std::chrono::seconds(10));
        ASSERT_TRUE(m) << p.log();
        EXPECT_EQ(*m, (Json{{"tipo", "aviso"}, {"texto", "Abierto en el navegador del PC"}}));
    }
    // The notices are identical, so this list is what shows which requests opened a page, and that
    // the first three opened none.
    EXPECT_EQ(efectos(), Json::parse(R"([{"que": "web", "url": "https://claude.ai/settings/usage"},
        {"que": "web", "url": "https://claude.ai/settings/usage"},
        {"que": "web", "url": "https://chatgpt.com/codex/settings/usage"}])"));
}
