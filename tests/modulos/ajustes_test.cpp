#include "modulos/ajustes.hpp"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {
std::vector<std::string> claves(const Json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
}
}  // namespace

TEST(Ajustes, SinSeccionDaLosValoresPorDefecto) {
    for (const char* doc : {R"({})", R"({"ajustes": null})", R"({"ajustes": 0})", R"({"ajustes": "x"})"}) {
        Json a = ajustes::guardados_de(Json::parse(doc));
        EXPECT_EQ(claves(a), (std::vector<std::string>{"version", "funciones", "pomodoro", "avisos", "idioma", "frases",
                                                       "uso_ia"}));
        EXPECT_EQ(a["version"], "completo");
        EXPECT_EQ(a["funciones"], ajustes::FUNCIONES());
        EXPECT_EQ(json::escribir_compacto(a["pomodoro"]),
                  R"({"trabajo":25,"descanso":5,"largo":15,"rondas":4,"sonido":true,"vibrar":true,"aviso_pc":false})");
        EXPECT_EQ(json::escribir_compacto(a["avisos"]), R"({"apps":[],"solo_app":false,"vibrar":true})");
        EXPECT_EQ(a["idioma"], "");
        EXPECT_EQ(a["frases"], Json::array());
        EXPECT_EQ(json::escribir_compacto(a["uso_ia"]), R"({"ocultas":[]})");
        EXPECT_EQ(ajustes::leer(Json::parse(doc)), a);  // "completo" allows every switch
    }
}

TEST(Ajustes, InterruptoresPorSuValorDeVerdad) {
    Json doc = Json::parse(R"({"paginas": [{"tipo": "obs"}],
        "ajustes": {"funciones": {"cs2": 1, "obs": 0, "otra": true, "macros": "false", "tiempo": ""}}})");
    Json f = ajustes::guardados_de(doc)["funciones"];
    EXPECT_EQ(f.size(), 12u);
    EXPECT_EQ(f["cs2"], true);
    EXPECT_EQ(f["obs"], false);  // the stored value wins over the pages
    EXPECT_FALSE(f.contains("otra"));
    EXPECT_EQ(f["macros"], true);
    EXPECT_EQ(f["tiempo"], false);
    EXPECT_EQ(f["pomodoro"], true);
    EXPECT_EQ(claves(f), claves(ajustes::FUNCIONES()));
}

TEST(Ajustes, ObsSigueALasPaginasHastaQueSeGuarda) {
    Json doc = Json::parse(R"({"paginas": [{"botones": [{"accion": "abrir", "larga": {"accion": "obs_grabar"}}]}]})");
    EXPECT_EQ(ajustes::guardados_de(doc)["funciones"]["obs"], true);
    doc["paginas"][0]["botones"][0].erase("larga");
    EXPECT_EQ(ajustes::guardados_de(doc)["funciones"]["obs"], false);
}

TEST(Ajustes, LaEdicionApagaSinBorrarLoGuardado) {
    Json doc = Json::parse(R"({"ajustes": {"version": "pc", "funciones": {"cs2": true}}})");
    EXPECT_EQ(ajustes::guardados_de(doc)["funciones"]["cs2"], true);
    Json efectivo = ajustes::leer(doc);
    EXPECT_EQ(efectivo["funciones"]["cs2"], false);
    EXPECT_EQ(efectivo["funciones"]["sistema"], true);
    EXPECT_EQ(efectivo["version"], "pc");
    doc["ajustes"]["version"] = "completo";
    EXPECT_EQ(ajustes::leer(doc)["funciones"]["cs2"], true);
}

TEST(Ajustes, IdiomaYTarjetasOcultas) {
    const std::pair<const char*, const char*> idiomas[] = {
        {"\"es-419\"", "es-419"}, {"\"fr\"", ""}, {"5", ""}, {"\"en\"", "en"}};
    for (const auto& [guardado, leido] : idiomas)
        EXPECT_EQ(
            ajustes::guardados_de(Json::parse(std::string(R"({"ajustes": {"idioma": )") + guardado + "}}"))["idioma"],
            leido);
    Json doc = Json::parse(R"({"ajustes": {"uso_ia": {"ocultas": ["codex", "nada", "codex", 3], "otra": 1}}})");
    EXPECT_EQ(json::escribir_compacto(ajustes::guardados_de(doc)["uso_ia"]), R"({"ocultas":["codex","codex"]})");
}

TEST(Ajustes, ValoresGuardadosSinComprobar) {
    Json doc = Json::parse(R"({"ajustes": {"pomodoro": {"trabajo": 500, "rondas": "xx", "otra": 1},
        "avisos": {"apps": ["A"], "x": 1}, "frases": [{"id": "f1"}], "desconocida": 1}})");
    Json a = ajustes::guardados_de(doc);
    EXPECT_EQ(a["pomodoro"]["trabajo"], 500);
    EXPECT_EQ(a["pomodoro"]["rondas"], "xx");
    EXPECT_FALSE(a["pomodoro"].contains("otra"));
    EXPECT_EQ(a["avisos"]["apps"], Json::parse(R"(["A"])"));
    EXPECT_FALSE(a["avisos"].contains("x"));
    EXPECT_EQ(a["frases"], Json::parse(R"([{"id": "f1"}])"));
    EXPECT_FALSE(a.contains("desconocida"));
}

TEST(Ajustes, ElResultadoNoCompartoNada) {
    Json doc = Json::parse(R"({"ajustes": {"frases": [{"id": "f1"}]}})");
    Json a = ajustes::guardados_de(doc);
    a["avisos"]["apps"].push_back("X");
    a["frases"][0]["id"] = "cambiado";
    EXPECT_EQ(ajustes::guardados_de(doc)["avisos"]["apps"], Json::array());
    EXPECT_EQ(doc["ajustes"]["frases"][0]["id"], "f1");
    EXPECT_EQ(ajustes::AVISOS()["apps"], Json::array());
}
