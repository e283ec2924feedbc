/*
 * Builds the configuration message sent to a tablet from the stored document and checks its keys,
 * defaults, addresses and the secrets it must leave out. The fixture points the fake platform and
 * the user folders at a temporary directory and empties the caches, since both outlive a test.
 * Tests describe the machine by writing estado.json there before they ask for the message.
 */
#include "servidor/config_tablet.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "comun/secretos.hpp"
#include "modulos/catalogo.hpp"
#include "plataforma/plataforma.hpp"
#include "comun/documento.hpp"

using namespace kestrin;

namespace {

struct ConfigTablet : ::testing::Test {
    pruebas::CarpetaTemporal carpeta;
    void SetUp() override {
        // The fake platform reads estado.json from this folder; the tests below write it to set
        // the network interfaces and the installed apps.
        setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta / "falsa").c_str(), 1);
        setenv("HOME", (carpeta / "casa").c_str(), 1);
        setenv("LOCALAPPDATA", (carpeta / "local").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        programa::fijar_carpeta(carpeta.ruta());
        catalogo::olvidar_cache();
        // The list of assistants is kept for an hour. Left in place, the list from one test would
        // answer in the next.
        servidor::olvidar_caches_config_tablet();
    }
    void TearDown() override { plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX); }
};

// Keeps the order in which the object is walked, so comparing the result checks the order of the
// keys as well as their names.
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
}

}  // namespace

TEST_F(ConfigTablet, DiecinueveClavesEnOrden) {
    // A minimal document and one with values of unexpected types, such as a number for the city,
    // must give the same set of keys.
    for (const char* doc : {R"({"paginas": []})",
                            R"({"paginas": [{"nombre": "x"}], "tema": {"id": "t"}, "modo_noche": null, "ciudad": 3,
                                "asistente_hecho": "sí", "conexion_segura": true, "clave": "ABCDEF"})"}) {
        Json m = servidor::config_para_tablet(Json::parse(doc));
        EXPECT_EQ(claves(m), (std::vector<std::string>{"tipo", "paginas", "modo_noche", "tema", "ciudad", "temas",
                                                       "ajustes", "versiones", "variantes_en_vivo", "sistema", "ias",
                                                       "cs2_instalado", "asistente_hecho", "twitch", "obs", "freesound",
                                                       "cs2", "direcciones", "direcciones_seguras"}));
        EXPECT_EQ(m["tipo"], "config");
        // Searches the whole message for the pairing key, which the second document carries, so it
        // would be noticed under any name.
        EXPECT_EQ(json::escribir_compacto(m).find("ABCDEF"), std::string::npos);
    }
}

TEST_F(ConfigTablet, ValoresPorDefecto) {
    Json m = servidor::config_para_tablet(Json::parse(R"({"paginas": [], "tema": {}})"));
    EXPECT_EQ(m["modo_noche"], Json::object());
    // An empty theme is filled in with the "original" id instead of being sent empty.
    EXPECT_EQ(json::escribir_compacto(m["tema"]), R"({"id":"original","mis_colores":false})");
    EXPECT_EQ(m["ciudad"], "");
    EXPECT_EQ(m["asistente_hecho"], false);
    EXPECT_EQ(m["direcciones_seguras"], Json::array());
    Json nulo =
        servidor::config_para_tablet(Json::parse(R"({"paginas": [], "modo_noche": null, "asistente_hecho": "x"})"));
    // A null that was stored stays null; only a missing "modo_noche" becomes an empty object.
    // "asistente_hecho" is instead reduced to a boolean, and the text "x" counts as true.
    EXPECT_TRUE(nulo["modo_noche"].is_null());
    EXPECT_EQ(nulo["asistente_hecho"], true);
    // "paginas" is the one key without a default: a document lacking it is refused.
    EXPECT_THROW(servidor::config_para_tablet(Json::object()), ErrorValidacion);
}

TEST_F(ConfigTablet, DireccionesConSusPuertos) {
    pruebas::escribir(carpeta / "falsa" / "estado.json",
                      R"({"interfaces": [{"nombre": "wlan0", "arriba": true, "direcciones": ["192.168.1.20"]}]})");
    Json m = servidor::config_para_tablet(Json::parse(R"({"paginas": [], "conexion_segura": true})"));
    ASSERT_EQ(m["direcciones"].size(), 1u);
    // The same address is listed twice, once with the plain port and once with the secure one.
    EXPECT_EQ(m["direcciones"][0], "192.168.1.20:" + std::to_string(programa::PUERTO()));
    EXPECT_EQ(m["direcciones_seguras"][0], "192.168.1.20:" + std::to_string(programa::PUERTO_SEGURO()));
    // The text "true" does not turn secure addresses on, unlike "asistente_hecho", where a text is
    // enough.
    Json texto = servidor::config_para_tablet(Json::parse(R"({"paginas": [], "conexion_segura": "true"})"));
    EXPECT_EQ(texto["direcciones_seguras"], Json::array());
}

TEST_F(ConfigTablet, AsistentesDelMenuInicioYSuCache) {
    pruebas::escribir(carpeta / "falsa" / "estado.json", R"({"apps_inicio": [{"Name": "claude", "AppID": "C"}]})");
    Json ias = servidor::ia_disponibles();
    ASSERT_EQ(ias.size(), 6u);
    // The raw string needs the delimiter j because the expected text contains a closing bracket
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(json::escribir_compacto(ias[0]), R"j({"id":"claude","nombre":"Claude (app)"})j");
    EXPECT_EQ(ias[1]["id"], "claude_web");
    // Within the hour the list is not asked again.
    pruebas::escribir(carpeta / "falsa" / "estado.json", R"({"apps_inicio": []})");
    // Emptying the catalogue's cache leaves only the assistants' own cache to answer. The app is
    // gone from the file by now, so six entries mean that the list was not built again.
    catalogo::olvidar_cache();
    EXPECT_EQ(servidor::ia_disponibles().size(), 6u);
}

TEST_F(ConfigTablet, SecretosNoSalen) {
    Json doc = Json::parse(R"({"paginas": [], "obs": {"contrasena": "obs-secreta-123"},
        "twitch": {"cuenta": {"access_token": "tok-secreto-456", "login": "yo"}},
        "cs2": {"claves": {"steam": "ABCDEFGHIJKLMNOP1234"},
                "servidores": [{"nombre": "s", "direccion": "1.2.3.4:1", "clave": "pase-servidor-789"}]}})");
    // The message is searched as one text, so a secret is found however deep it is nested or
    // whatever its key is called.
    const std::string texto = json::escribir_compacto(servidor::config_para_tablet(doc));
    for (const char* secreto : {"obs-secreta-123", "tok-secreto-456", "ABCDEFGHIJKLMNOP1234", "pase-servidor-789"})
        EXPECT_EQ(texto.find(secreto), std::string::npos) << secreto;
}
