#include "modulos/catalogo.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "apoyo/apoyo.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;

namespace {

struct Catalogo : ::testing::Test {
    pruebas::CarpetaTemporal carpeta;
    void SetUp() override {
        setenv("KESTRIN_PLATAFORMA_FALSA", carpeta.ruta().c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        catalogo::olvidar_cache();
    }
    void TearDown() override {
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        unsetenv("KESTRIN_PLATAFORMA_FALSA");
    }
    void apps(const Json& valor) { pruebas::escribir(carpeta / "estado.json", json::escribir(Json{{"apps_inicio", valor}}, 2)); }
};

}  // namespace

TEST_F(Catalogo, AppsDelMenuInicio) {
    apps(Json::parse(R"([
        {"Name": " Notas ", "AppID": "Ejemplo.Notas!App"},
        {"Name": "Sin id"}, {"Name": "Nulo", "AppID": null}, {"Name": "   ", "AppID": "X"},
        {"Name": "Web", "AppID": "HTTPS://ejemplo.org"},
        {"Name": "Desinstalar Ejemplo", "AppID": "a"}, {"Name": "Ejemplo Uninstall", "AppID": "b"},
        {"Name": "Léame", "AppID": "c"}, {"Name": "README.txt", "AppID": "d"}, {"Name": "Helpdesk Ejemplo", "AppID": "e"},
        "no soy objeto",
        {"Name": "Claude", "AppID": "Anthropic.Claude"}])"));
    Json r = catalogo::detalle::_apps_inicio();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(json::escribir_compacto(r[0]),
              R"({"nombre":"Notas","tipo":"app","accion":"abrir","valor":"shell:AppsFolder\\Ejemplo.Notas!App"})");
    EXPECT_EQ(r[1]["nombre"], "Claude");
}

TEST_F(Catalogo, SalidasVaciasOMalas) {
    apps("");
    EXPECT_EQ(catalogo::detalle::_apps_inicio(), Json::array());
    apps(Json::parse(R"({"Name": "Una", "AppID": "Sola"})"));
    EXPECT_EQ(catalogo::detalle::_apps_inicio().size(), 1u);
    testing::internal::CaptureStdout();
    apps("\n");
    EXPECT_EQ(catalogo::detalle::_apps_inicio(), Json::array());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No pude leer las apps del menú Inicio:"), std::string::npos);
}

TEST_F(Catalogo, IdentificadorYBusquedaPorNombre) {
    EXPECT_EQ(catalogo::detalle::_id("abc"), "a9993e364706");  // SHA-1 of "abc"
    EXPECT_TRUE(std::regex_match(catalogo::detalle::_id("shell:AppsFolder\\Ñ"), std::regex("[0-9a-f]{12}")));
    apps(Json::parse(R"([{"Name": "ChatGPT", "AppID": "OpenAI.ChatGPT"}])"));
    EXPECT_EQ(catalogo::app_inicio("chatgpt"), "shell:AppsFolder\\OpenAI.ChatGPT");
    EXPECT_FALSE(catalogo::app_inicio("Claude"));
    Json l = catalogo::lista(false);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["id"], catalogo::detalle::_id("shell:AppsFolder\\OpenAI.ChatGPT"));
    EXPECT_EQ(catalogo::buscar(l[0]["id"].get<std::string>())->at("nombre"), "ChatGPT");
}
