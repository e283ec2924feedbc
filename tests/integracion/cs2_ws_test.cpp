// The game link against the running program: a test instance told to set
// up the game (KESTRIN_PRUEBA_CS2=1) with a Steam tree in its HOME, the fake
// desktop with the game in front, and a stand-in game that answers the
// channel test by writing its console log when the key arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/hasta_pase.hpp"
#include "apoyo/steam_falso.hpp"
#include "comun/json.hpp"
#include "modulos/cs2.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string TOKEN = "Token_de-prueba42";
// The user's autoexec.cfg, with a comment in Latin-1.
const std::string AUTOEXEC = "// mi configuraci\xF3n\r\nsensitivity 2\r\n";

class Cs2Ws : public ::testing::Test {
protected:
    Programa p;
    fs::path cfg;
    std::string clave;
    std::atomic<bool> fin{false};
    std::thread juego;

    void SetUp() override {
        cfg = SteamFalso(p / "casa").tipico();
        escribir(cfg / cs2::AUTOEXEC, AUTOEXEC);
        Json doc = json::leer(leer(p / "config_por_defecto.json"));
        doc["ajustes"] = {{"funciones", {{"cs2", true}}}};
        doc["cs2_token"] = TOKEN;
        doc["cs2"] = {
            {"miras", {{{"nombre", "Punto"}, {"valores", {{"cl_crosshairdot", "1"}, {"cl_crosshairsize", "0.5"}}}}}}};
        escribir(p / "config.json", json::escribir(doc, 2) + "\n");
        estado(con_delante("cs2"));
        p.entorno["KESTRIN_PRUEBA_CS2"] = "1";
        p.puertos_fijos = true;  // the game's file names the port before the listener opens
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
        // The game: every key press makes it run the command file, and the
        // channel test's command logs its console into the csgo folder.
        juego = std::thread([this] {
            std::size_t vistas = 0;
            while (!fin) {
                const std::size_t ahora = teclas();
                if (ahora > vistas) {
                    vistas = ahora;
                    std::error_code ec;
                    if (fs::exists(cfg / cs2::CMD, ec) &&
                        leer(cfg / cs2::CMD).find("con_logfile kestrin_prueba.log") != std::string::npos)
                        escribir(cfg.parent_path() / cs2::LOG_PRUEBA, "KESTRIN_OK\n");
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    void TearDown() override {
        fin = true;
        if (juego.joinable()) juego.join();
    }

    void estado(const Json& e) { escribir(p / "falsa" / "estado.json", e.dump()); }
    // How many times the game's key was pressed.
    std::size_t teclas() {
        std::error_code ec;
        if (!fs::exists(p / "falsa" / "acciones.jsonl", ec)) return 0;
        const std::string t = leer(p / "falsa" / "acciones.jsonl");
        std::size_t n = 0;
        for (auto i = t.find("\"tecla_juego\""); i != std::string::npos; i = t.find("\"tecla_juego\"", i + 1)) ++n;
        return n;
    }
    std::string archivo(const std::string& nombre) {
        std::error_code ec;
        return fs::exists(cfg / nombre, ec) ? leer(cfg / nombre) : "<no>";
    }

    std::unique_ptr<ClienteWs> tableta() {
        auto ws = emparejar(p.puerto(), clave);
        EXPECT_TRUE(ws) << p.log();
        return ws;
    }
    // What the tablet gets for one request, up to the answer of a pass
    // request sent after it: requests are served in order.
    static std::vector<Json> pedir(ClienteWs& ws, const Json& m, std::chrono::milliseconds limite = 10s) {
        return hasta_pase(ws, m, limite);
    }
    static std::vector<Json> aviso(const std::string& texto) { return {Json{{"tipo", "aviso"}, {"texto", texto}}}; }
};

}  // namespace

TEST_F(Cs2Ws, ElArranquePreparaElJuego) {
    const std::string gsi = archivo(cs2::ARCHIVO);
    EXPECT_NE(gsi.find("\"uri\"       \"http://127.0.0.1:" + std::to_string(p.puerto()) + "/cs2/gsi\"\r\n"),
              std::string::npos)
        << gsi;
    EXPECT_NE(gsi.find("\"token\" \"" + TOKEN + "\"\r\n"), std::string::npos) << gsi;
    EXPECT_NE(archivo(cs2::BINDS).find("bind \"F13\" \"exec kestrin_cmd\"\r\n"), std::string::npos);
    EXPECT_EQ(archivo(cs2::CMD), "");
    EXPECT_EQ(archivo(cs2::AUTOEXEC), "// mi configuracin\r\nsensitivity 2\r\n" + cs2::LINEA_EXEC + "\r\n");
    EXPECT_EQ(archivo(cs2::COPIA_AUTOEXEC), AUTOEXEC);
    // Nothing lands in the library that has the game but no config folder.
    EXPECT_FALSE(fs::exists(p / "casa" / "juegos1" / "steamapps" / "common"));
    EXPECT_EQ(json::leer(leer(p / "config.json"))["cs2_token"], TOKEN);
}

TEST_F(Cs2Ws, ComandosDesdeLaTablet) {
    auto ws = tableta();
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_comando"}, {"valor", "buy {rifle}"}}), std::vector<Json>{});
    EXPECT_EQ(archivo(cs2::CMD), "buy ak47\r\n");
    EXPECT_EQ(teclas(), 1u);

    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_comando"}, {"valor", "say hola; +jump"}}),
              aviso("Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)"));
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_comando"}, {"valor", " "}}), aviso("Comando de CS2 vacío o demasiado largo"));
    estado(con_delante("firefox"));
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_comando"}, {"valor", "say hola"}}), aviso("Pon CS2 delante en el PC"));
    estado(con_delante("cs2", {{"teclado", false}}));
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_comando"}, {"valor", "say hola"}}), aviso("Teclas no disponibles"));
    estado(con_delante("cs2"));
    Json doc = json::leer(leer(p / "config.json"));
    doc["cs2"]["comandos"] = false;
    escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_comando"}, {"valor", "say hola"}}),
              aviso("Enciende los comandos en 🎯⚙️ (ajustes de CS2)"));
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_poner_mira"}, {"nombre", "Punto"}}),
              aviso("Enciende los comandos en 🎯⚙️ (ajustes de CS2)"));
    EXPECT_EQ(archivo(cs2::CMD), "buy ak47\r\n");
    EXPECT_EQ(teclas(), 1u);

    // The channel test runs whatever the switch says, and the game answers it.
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_probar"}}), aviso("✅ CS2 recibe los botones de Kestrin"));
    EXPECT_FALSE(fs::exists(cfg.parent_path() / cs2::LOG_PRUEBA));
}

TEST_F(Cs2Ws, MirasDesdeLaTablet) {
    auto ws = tableta();
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_poner_mira"}, {"nombre", "Punto"}}), std::vector<Json>{});
    EXPECT_EQ(archivo(cs2::ARCHIVO_MIRA), "cl_crosshairdot 1\r\ncl_crosshairsize 0.5\r\n");
    EXPECT_EQ(archivo(cs2::CMD), "exec kestrin_mira\r\n");
    EXPECT_EQ(teclas(), 1u);
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_poner_mira"}, {"nombre", "Otra"}}), std::vector<Json>{});

    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_mira_actual"}}),
              aviso("No encuentro tus ajustes de CS2. Abre CS2 una vez y vuelve a probar"));
    SteamFalso(p / "casa").cuenta("1234", "\"cl_crosshairstyle\" \"4\"\n\"cl_crosshaircolor_r\" \"50\"\n", 1);
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_mira_actual"}}),
              std::vector<Json>{Json::parse(R"({"tipo": "cs2_mira_actual", "valores":
                  {"cl_crosshairstyle": "4", "cl_crosshaircolor_r": "50", "cl_crosshaircolor": "5"}})")});
}

TEST_F(Cs2Ws, AjustesDelJuegoYElInterruptor) {
    auto ws = tableta();
    auto otra = tableta();
    // A refusal changes nothing, byte for byte, and only the asking tablet hears it.
    const std::string antes = leer(p / "config.json");
    EXPECT_EQ(pedir(*ws, {{"tipo", "cs2_ajustes"}, {"cambios", {{"tecla", "F25"}}}}),
              aviso("No se guardó: Tecla no válida"));
    EXPECT_EQ(leer(p / "config.json"), antes);

    // A new key: the binds file is rewritten before the configuration reaches every tablet.
    auto r = pedir(*ws, {{"tipo", "cs2_ajustes"}, {"cambios", {{"tecla", "F15"}}}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["tipo"], "config");
    EXPECT_EQ(r[0]["cs2"]["tecla"], "F15");
    EXPECT_FALSE(r[0]["cs2"].contains("claves"));
    EXPECT_NE(archivo(cs2::BINDS).find("bind \"F15\" \"exec kestrin_cmd\"\r\n"), std::string::npos);
    auto c = recibir_salvo_empuje(*otra);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)["tipo"], "config");

    // Commands off: the channel's files go, autoexec.cfg loses the exec line.
    r = pedir(*ws, {{"tipo", "cs2_ajustes"}, {"cambios", {{"comandos", false}}}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(archivo(cs2::BINDS), "<no>");
    EXPECT_EQ(archivo(cs2::CMD), "<no>");
    EXPECT_EQ(archivo(cs2::AUTOEXEC), "// mi configuracin\r\nsensitivity 2\r\n");
    EXPECT_EQ(archivo(cs2::COPIA_AUTOEXEC), AUTOEXEC);
    EXPECT_NE(archivo(cs2::ARCHIVO), "<no>");

    // The CS2 feature off: the integration config goes, the token stays.
    r = pedir(*ws, {{"tipo", "ajustes"}, {"cambios", {{"funciones", {{"cs2", false}}}}}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["tipo"], "config");
    EXPECT_EQ(archivo(cs2::ARCHIVO), "<no>");
    EXPECT_EQ(json::leer(leer(p / "config.json"))["cs2_token"], TOKEN);
    // And on again: set up once more with the same token.
    r = pedir(*ws, {{"tipo", "ajustes"}, {"cambios", {{"funciones", {{"cs2", true}}}}}});
    EXPECT_NE(archivo(cs2::ARCHIVO).find("\"token\" \"" + TOKEN + "\""), std::string::npos);
}
