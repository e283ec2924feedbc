// The real program started in a fresh program folder as a test instance.
#include <gtest/gtest.h>

#include <regex>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"

using namespace kestrin;

TEST(Arranque, PrimerArranqueCreaLaConfiguracionYElSegundoNoEscribe) {
    pruebas::Programa p;
    p.arrancar();
    // The tray's set-up step logs the addresses after its first-run work.
    ASSERT_TRUE(p.esperar_en_log("Arrancado. Redes:")) << p.log();
    const std::string texto = pruebas::leer(p / "config.json");
    Json doc = json::leer(texto);
    Json defecto = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    ASSERT_TRUE(doc.contains("clave"));
    EXPECT_TRUE(std::regex_match(doc["clave"].get<std::string>(), std::regex("[0-9A-F]{6}")));
    // The load adds the key at the end; the first run then records that
    // starting with the session was switched on.
    std::vector<std::string> ultimas;
    for (auto it = doc.begin(); it != doc.end(); ++it) ultimas.push_back(it.key());
    ASSERT_GE(ultimas.size(), 2u);
    EXPECT_EQ(ultimas[ultimas.size() - 2], "clave");
    EXPECT_EQ(ultimas.back(), "arranque_preguntado");
    EXPECT_EQ(doc["arranque_preguntado"], true);
    Json solo_defecto = doc;
    solo_defecto.erase("clave");
    solo_defecto.erase("arranque_preguntado");
    EXPECT_EQ(solo_defecto, defecto);
    EXPECT_EQ(texto, json::escribir(doc, 2) + "\n");
    EXPECT_EQ(p.parar(), 0);

    auto antes = std::filesystem::last_write_time(p / "config.json");
    p.arrancar();
    ASSERT_TRUE(p.esperar_en_log("Arrancado. Redes:", std::chrono::seconds(15)));
    EXPECT_EQ(p.parar(), 0);
    EXPECT_EQ(pruebas::leer(p / "config.json"), texto);
    EXPECT_EQ(std::filesystem::last_write_time(p / "config.json"), antes);
}

TEST(Arranque, ConfiguracionRotaQuedaIntactaYElFalloVaAlLog) {
    pruebas::Programa p;
    const std::string roto = "{\"paginas\": [ esto no es JSON";
    pruebas::escribir(p / "config.json", roto);
    p.arrancar();
    ASSERT_TRUE(p.esperar_en_log("No pude leer la configuración")) << p.log();
    EXPECT_EQ(p.parar(), 0);
    EXPECT_EQ(pruebas::leer(p / "config.json"), roto);
    EXPECT_NE(p.log().find(" ERROR "), std::string::npos);
}

TEST(Arranque, NumeroDePruebaQueNoEsEnteroParaElArranque) {
    pruebas::Programa p;
    p.arrancar("nueve mil");
    EXPECT_EQ(p.esperar_fin(), 1);
    EXPECT_NE(p.log().find("KESTRIN_PRUEBA"), std::string::npos) << p.log();
    EXPECT_FALSE(std::filesystem::exists(p / "config.json"));
}
