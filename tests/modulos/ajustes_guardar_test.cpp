#include <gtest/gtest.h>

#include <regex>

#include "apoyo/apoyo.hpp"
#include "modulos/ajustes.hpp"

using namespace kestrin;
using pruebas::CarpetaTemporal;

namespace {

const Json ACTUALES = ajustes::guardados_de(Json::object());

std::string fallo_de(const Json& cambios) {
    try {
        ajustes::validar(cambios, ACTUALES);
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
    return "(sin fallo)";
}

Json con(const Json& cambios) { return ajustes::validar(cambios, ACTUALES); }

Json frases(std::size_t n) {
    Json l = Json::array();
    for (std::size_t i = 0; i < n; ++i) l.push_back(Json{{"texto", "hola"}});
    return l;
}

std::string letras(std::size_t n) { return std::string(n, 'x'); }

}  // namespace

TEST(AjustesValidar, Mensajes) {
    Json apps51 = Json(std::vector<Json>(51, Json("app")));
    const std::vector<std::pair<Json, std::string>> casos = {
        {Json::array(), "Ajustes mal formados"},
        {"texto", "Ajustes mal formados"},
        {{{"version", "Completo"}}, "Versión desconocida"},
        {{{"version", 3}}, "Versión desconocida"},
        {{{"funciones", Json::array()}}, "Ajustes mal formados"},
        {{{"pomodoro", nullptr}}, "Ajustes mal formados"},
        {{{"pomodoro", {{"trabajo", "45.5"}}}}, "'trabajo' tiene que ser un número"},
        {{{"pomodoro", {{"trabajo", nullptr}}}}, "'trabajo' tiene que ser un número"},
        {{{"pomodoro", {{"descanso", "cinco"}}}}, "'descanso' tiene que ser un número"},
        {{{"pomodoro", {{"rondas", 13}}}}, "'rondas' tiene que estar entre 1 y 12"},
        {{{"pomodoro", {{"rondas", 0}}}}, "'rondas' tiene que estar entre 1 y 12"},
        {{{"pomodoro", {{"trabajo", 181}}}}, "'trabajo' tiene que estar entre 1 y 180"},
        {{{"pomodoro", {{"largo", 91}}}}, "'largo' tiene que estar entre 1 y 90"},
        {{{"pomodoro", {{"descanso", 61}}}}, "'descanso' tiene que estar entre 1 y 60"},
        // The first row of the limits table is checked first, whatever the key order.
        {{{"pomodoro", {{"rondas", 13}, {"trabajo", "x"}}}}, "'trabajo' tiene que ser un número"},
        {{{"avisos", {{"apps", apps51}}}}, "Demasiadas apps en los avisos"},
        {{{"avisos", {{"apps", "app"}}}}, "Demasiadas apps en los avisos"},
        {{{"avisos", 1}}, "Ajustes mal formados"},
        {{{"idioma", "EN"}}, "Idioma desconocido"},
        {{{"idioma", "fr"}}, "Idioma desconocido"},
        {{{"idioma", 5}}, "Idioma desconocido"},
        {{{"frases", frases(101)}}, "Como mucho 100 frases"},
        {{{"frases", Json::object()}}, "Como mucho 100 frases"},
        {{{"frases", {"hola"}}}, "Frase mal formada"},
        {{{"frases", {Json{{"texto", "   "}}}}}, "Cada frase necesita un texto (máximo 2000 letras)"},
        {{{"frases", {Json{{"texto", letras(2001)}}}}}, "Cada frase necesita un texto (máximo 2000 letras)"},
        {{{"frases", {Json{{"titulo", "x"}}}}}, "Cada frase necesita un texto (máximo 2000 letras)"},
        {{{"frases", {Json{{"texto", 5}}}}}, "Cada frase necesita un texto (máximo 2000 letras)"},
        {{{"uso_ia", {{"ocultas", "gemini"}}}}, "Ajustes mal formados"},
        {{{"uso_ia", "gemini"}}, "Ajustes mal formados"},
    };
    for (const auto& [cambios, mensaje] : casos) EXPECT_EQ(fallo_de(cambios), mensaje) << cambios.dump().substr(0, 100);
}

TEST(AjustesValidar, Valores) {
    EXPECT_EQ(con(Json::object()), ACTUALES);
    EXPECT_EQ(con({{"version", "completo"}})["version"], "completo");
    EXPECT_EQ(con({{"version", "pc"}})["version"], "pc");

    Json f = con({{"funciones", {{"cs2", "no"}, {"tiempo", 0}, {"inventada", true}}}})["funciones"];
    EXPECT_EQ(f["cs2"], true);
    EXPECT_EQ(f["tiempo"], false);
    EXPECT_FALSE(f.contains("inventada"));
    EXPECT_EQ(f.size(), 12u);

    Json p = con({{"pomodoro",
                   {{"trabajo", " 45 "},
                    {"descanso", 45.9},
                    {"rondas", 12},
                    {"sonido", 0},
                    {"aviso_pc", "x"},
                    {"otra", 1}}}})["pomodoro"];
    EXPECT_EQ(json::escribir_compacto(p),
              R"({"trabajo":45,"descanso":45,"largo":15,"rondas":12,"sonido":false,"vibrar":true,"aviso_pc":true})");

    Json apps = Json::array({"", "  ", "Discord", letras(85), " a ", 7, nullptr, "Discord"});
    Json a = con({{"avisos", {{"apps", apps}, {"vibrar", false}}}})["avisos"];
    EXPECT_EQ(a["apps"], Json::array({"Discord", letras(80), " a ", "7", "Discord"}));
    EXPECT_EQ(a["vibrar"], false);
    EXPECT_EQ(a["solo_app"], false);
    EXPECT_EQ(con({{"avisos", {{"apps", std::vector<Json>(50, Json("x"))}}}})["avisos"]["apps"].size(), 50u);

    EXPECT_EQ(con({{"idioma", nullptr}})["idioma"], "");
    EXPECT_EQ(con({{"idioma", ""}})["idioma"], "");
    EXPECT_EQ(con({{"idioma", "es-419"}})["idioma"], "es-419");

    Json u = con({{"uso_ia", {{"ocultas", {"gemini", "otra", "codex", "gemini"}}, {"x", 1}}}})["uso_ia"];
    EXPECT_EQ(json::escribir_compacto(u), R"({"ocultas":["gemini","codex","gemini"]})");
    Json conocultas = ACTUALES;
    conocultas["uso_ia"]["ocultas"] = {"claude"};
    EXPECT_EQ(ajustes::validar({{"uso_ia", Json::object()}}, conocultas)["uso_ia"]["ocultas"], Json::array());
    // Unchanged input.
    EXPECT_EQ(ACTUALES, ajustes::guardados_de(Json::object()));
}

TEST(AjustesValidar, Frases) {
    Json entrada = Json::parse(R"([
      {"id": "uno", "titulo": "T", "texto": " hola ", "enter": 1, "x": 2},
      {"id": "uno", "texto": "b"},
      {"texto": "c"},
      {"id": "", "texto": "d"},
      {"id": "abcdefghijklmnopqrstuvwxy", "texto": "e"},
      {"id": "abcdefghijklmnopqrstXXX", "texto": "f"},
      {"id": 42, "texto": "g", "titulo": "01234567890123456789012345678901234567890123456789"}
    ])");
    Json r = con({{"frases", entrada}})["frases"];
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(json::escribir_compacto(r[0]), R"({"id":"uno","titulo":"T","texto":" hola ","enter":true})");
    const std::regex nuevo("f[0-9a-f]{8}");
    for (int i : {1, 2, 3, 5}) EXPECT_TRUE(std::regex_match(r[i]["id"].get<std::string>(), nuevo)) << r[i];
    EXPECT_EQ(r[4]["id"], "abcdefghijklmnopqrst");
    EXPECT_EQ(r[6]["id"], "42");
    EXPECT_EQ(r[6]["titulo"], "0123456789012345678901234567890123456789");
    EXPECT_EQ(r[1]["enter"], false);
    EXPECT_EQ(con({{"frases", frases(100)}})["frases"].size(), 100u);
    EXPECT_EQ(con({{"frases", {Json{{"texto", letras(2000)}}}}})["frases"][0]["texto"], letras(2000));
}

TEST(AjustesGuardar, EscribeLaSeccionCompleta) {
    CarpetaTemporal c;
    const auto archivo = c / "config.json";
    pruebas::escribir(
        archivo, R"({"clave": "K", "ajustes": {"version": "pc", "funciones": {"cs2": true}, "raro": 1}, "tema": 5})");
    Json r = ajustes::guardar(archivo, Json::object());
    Json doc = Json::parse(pruebas::leer(archivo));
    EXPECT_EQ(doc["ajustes"], r);
    EXPECT_EQ(r.size(), 7u);
    EXPECT_FALSE(r.contains("raro"));
    EXPECT_EQ(r["funciones"]["cs2"], true);  // stored form: the edition does not hide it here
    std::vector<std::string> claves;
    for (auto it = doc.begin(); it != doc.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"clave", "ajustes", "tema"}));
    EXPECT_EQ(pruebas::leer(archivo).back(), '\n');

    // All or nothing: a late failure leaves the earlier keys unsaved too.
    const std::string antes = pruebas::leer(archivo);
    EXPECT_THROW(ajustes::guardar(archivo, {{"version", "obs"}, {"idioma", "fr"}}), ErrorValidacion);
    EXPECT_THROW(ajustes::guardar(archivo, Json::array()), ErrorValidacion);
    EXPECT_EQ(pruebas::leer(archivo), antes);

    // A document without the section gets it as its last key.
    pruebas::escribir(archivo, R"({"clave": "K", "paginas": []})");
    ajustes::guardar(archivo, {{"idioma", "en"}});
    doc = Json::parse(pruebas::leer(archivo));
    EXPECT_EQ(std::prev(doc.end()).key(), "ajustes");
    EXPECT_EQ(doc["ajustes"]["idioma"], "en");

    EXPECT_THROW(ajustes::guardar(c / "no_esta.json", Json::object()), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(c / "no_esta.json"));
}

TEST(AjustesFrase, BuscaPorIdExacto) {
    Json doc = Json::parse(R"({"ajustes": {"funciones": {"frases": false},
        "frases": [{"titulo": "sin id", "texto": "x"}, {"id": "f1", "titulo": "", "texto": "hola", "enter": false}]}})");
    auto f = ajustes::frase(doc, "f1");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ((*f)["texto"], "hola");
    EXPECT_FALSE(ajustes::frase(doc, "F1").has_value());
    EXPECT_FALSE(ajustes::frase(doc, "").has_value());
    EXPECT_FALSE(ajustes::frase(Json::object(), "f1").has_value());
}
