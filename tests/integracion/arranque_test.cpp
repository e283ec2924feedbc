// The real program started in a fresh program folder as a test instance.
#include <gtest/gtest.h>

#include <regex>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"

using namespace kestrin;

TEST(Arranque, PrimerArranqueCreaLaConfiguracionYElSegundoNoEscribe) {
    pruebas::Programa p;
    p.arrancar();
    ASSERT_TRUE(p.esperar_en_log("arrancado")) << p.log();
    const std::string texto = pruebas::leer(p / "config.json");
    Json doc = json::leer(texto);
    Json defecto = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    ASSERT_TRUE(doc.contains("clave"));
    EXPECT_TRUE(std::regex_match(doc["clave"].get<std::string>(), std::regex("[0-9A-F]{6}")));
    EXPECT_EQ((--doc.end()).key(), "clave");
    Json sin_clave = doc;
    sin_clave.erase("clave");
    EXPECT_EQ(sin_clave, defecto);
    EXPECT_EQ(texto, json::escribir(doc, 2) + "\n");
    EXPECT_EQ(p.parar(), 0);

    auto antes = std::filesystem::last_write_time(p / "config.json");
    p.arrancar();
    ASSERT_TRUE(p.esperar_en_log("arrancado", std::chrono::seconds(15)));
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
