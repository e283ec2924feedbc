// The push loop against the running program: the first ticks and their
// order, live tiles, an unreadable configuration, and the quiet end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;

namespace {

Json boton(const std::string& id, const std::string& tipo, const std::string& param = "") {
    Json b = {{"id", id}, {"texto", id}, {"accion", "ninguna"}, {"valor", ""}, {"en_vivo", {{"tipo", tipo}}}};
    if (!param.empty()) b["en_vivo"]["param"] = param;
    return b;
}

class Empuje : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake desktop's statistics, and a stand-in ping that answers at
        // once: the only host a tile names is loopback anyway.
        escribir(p / "falsa" / "estado.json",
                 R"({"estadisticas": {"cpu": 36.5, "ram": 50, "discos": {"C": 128849018880}, "procesos": 7}})");
        std::filesystem::create_directories(p / "bin");
        escribir(p / "bin" / "ping",
                 "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/llamadas\"\necho '64 bytes from 127.0.0.1: icmp_seq=1 "
                 "ttl=64 time=12 ms'\n");
        ::chmod((p / "bin" / "ping").c_str(), 0755);
        const char* path = std::getenv("PATH");
        p.entorno["PATH"] = (p / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    }
    // Starts the program with the default document, or with one page of
    // `botones` when given. The document is written before the start: the
    // start-up's own small writes would race a later one.
    void arrancar(const Json& botones = Json()) {
        Json cfg = json::leer(leer(p / "config_por_defecto.json"));
        cfg["clave"] = clave;
        if (!botones.is_null())
            cfg["paginas"] = Json::array({{{"id", "vivo"}, {"nombre", "Vivo"}, {"botones", botones}}});
        escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
        p.arrancar();
        ASSERT_TRUE(p.esperar_en_log("arrancado")) << p.log();
    }
    std::unique_ptr<ClienteWs> conectar() {
        auto ws = std::make_unique<ClienteWs>(p.puerto());
        ws->enviar({{"clave", clave}});
        auto c = ws->recibir();
        EXPECT_TRUE(c && (*c)["tipo"] == "config");
        return ws;
    }
    // The messages that arrive within `tiempo`.
    static std::vector<Json> durante(ClienteWs& ws, std::chrono::milliseconds tiempo) {
        std::vector<Json> r;
        const auto fin = std::chrono::steady_clock::now() + tiempo;
        for (;;) {
            auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            if (resta.count() <= 0) break;
            auto m = ws.recibir(resta);
            if (!m) break;
            r.push_back(*m);
        }
        return r;
    }
    // The first `n` messages, waiting at most `limite` for them.
    static std::vector<Json> primeros(ClienteWs& ws, std::size_t n, std::chrono::milliseconds limite) {
        std::vector<Json> r;
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (r.size() < n) {
            auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            if (resta.count() <= 0) break;
            auto m = ws.recibir(resta);
            if (!m) break;
            r.push_back(*m);
        }
        return r;
    }
    static std::vector<std::string> tipos(const std::vector<Json>& ms) {
        std::vector<std::string> r;
        for (const auto& m : ms) r.push_back(m["tipo"]);
        return r;
    }
    Programa p;
    std::string clave = "ABC123";
};

}  // namespace

TEST_F(Empuje, PrimerosTicksConValoresEnVivo) {
    p.entorno["KESTRIN_PRUEBA_TICK_MS"] = "250";  // a quarter of the normal second
    arrancar(Json::array({boton("a", "cpu"), boton("b", "disco", "C"), boton("c", "procesos"), boton("d", "cpu"),
                          boton("e", "ping", "127.0.0.1"), boton("f", "hora")}));
    auto ws = conectar();
    // Ticks 0, 1 and 2, one period apart.
    const auto inicio = std::chrono::steady_clock::now();
    const auto ms = primeros(*ws, 7, 15s);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 375ms);
    const std::vector<std::string> esperados = {"estado", "musica", "en_vivo", "estado", "estado", "musica", "en_vivo"};
    ASSERT_GE(ms.size(), esperados.size()) << json::escribir_compacto(Json(ms));
    const auto t = tipos(ms);
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 7), esperados);
    EXPECT_EQ(json::escribir_compacto(ms[0]), R"({"tipo":"estado","cpu":36,"ram":50,"volumen":null})");
    EXPECT_EQ(json::escribir_compacto(ms[1]), R"({"tipo":"musica","datos":null})");
    EXPECT_EQ(json::escribir_compacto(ms[2]["valores"]),
              R"({"cpu|":{"valor":36,"texto":"36%"},"disco|C":{"valor":120,"texto":"120 GB"},)"
              R"("ping|127.0.0.1":{"valor":12.0,"texto":"12 ms"},"procesos|":{"valor":7,"texto":"7"}})");
    EXPECT_EQ(leer(p / "bin" / "llamadas").substr(0, 22), "-c 1 -W 1.5 127.0.0.1\n");
}

TEST_F(Empuje, UnaLecturaQueFallaNoParaLosEnvios) {
    p.entorno["KESTRIN_PRUEBA_TICK_MS"] = "250";  // a quarter of the normal second
    arrancar();
    auto ws = conectar();
    ASSERT_FALSE(durante(*ws, 300ms).empty());
    escribir(p / "config.json", "{ esto no es JSON");
    // Each run fails at the configuration after its first messages, is
    // logged, and starts again two periods later.
    ASSERT_TRUE(p.esperar_en_log("Datos en directo: ErrorJson", 5s)) << p.log();
    auto t = tipos(durante(*ws, 700ms));
    EXPECT_NE(std::find(t.begin(), t.end(), "estado"), t.end());
    // Readable again: the loop goes on.
    const Json pagina = {{"id", "vivo"}, {"nombre", "Vivo"}, {"botones", Json::array({boton("a", "cpu")})}};
    escribir(p / "config.json",
             json::escribir(Json{{"clave", clave}, {"emparejada", true}, {"paginas", Json::array({pagina})}}, 2));
    t = tipos(durante(*ws, 1000ms));
    EXPECT_NE(std::find(t.begin(), t.end(), "en_vivo"), t.end());
}

TEST_F(Empuje, TerminaSinRuidoAlIrseLaTablet) {
    p.entorno["KESTRIN_PRUEBA_TICK_MS"] = "250";
    arrancar();
    {
        auto ws = conectar();
        ASSERT_FALSE(durante(*ws, 400ms).empty());
        ws->cerrar();
    }
    ASSERT_TRUE(p.esperar_en_log("Tablet desconectada"));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(p.log().find("Datos en directo"), std::string::npos) << p.log();
    // A new connection gets its own loop from the first tick.
    auto otra = conectar();
    auto ms = durante(*otra, 500ms);
    ASSERT_FALSE(ms.empty());
    EXPECT_EQ(ms[0]["tipo"], "estado");
}

TEST_F(Empuje, LaVistaDeProcesosTraeSuLista) {
    p.entorno["KESTRIN_PRUEBA_TICK_MS"] = "250";
    arrancar();
    auto ws = conectar();
    ws->enviar({{"tipo", "vista"}, {"valor", "procesos"}});
    // At once from the request, then on the ticks whose number is a multiple of 3.
    int listas = 0;
    for (const auto& m : durante(*ws, 1000ms))
        if (m["tipo"] == "procesos") {
            EXPECT_TRUE(m["lista"].is_array());
            ++listas;
        }
    EXPECT_GE(listas, 2);
    ws->enviar({{"tipo", "vista"}});  // back to the buttons
    std::this_thread::sleep_for(100ms);
    durante(*ws, 100ms);
    for (const auto& m : durante(*ws, 800ms)) EXPECT_NE(m["tipo"], "procesos");
}
