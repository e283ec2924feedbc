// The requests that change the shared configuration, over the tablet's
// WebSocket against the running program: page saves with their backups,
// settings, editions, the weather city and the theme, and what every
// connected tablet receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;

namespace {

// One forecast answer for all tests: the current weather and seven days in parallel lists, one
// entry per day. The 21.5 degrees also show the rounding, since the tablet gets 22.
const char* SEMANA = R"({"current": {"temperature_2m": 21.5, "weather_code": 3},
  "daily": {"time": ["2025-01-01","2025-01-02","2025-01-03","2025-01-04","2025-01-05","2025-01-06","2025-01-07"],
            "weather_code": [0, 1, 2, 3, 61, 95, 3],
            "temperature_2m_max": [20, 21, 22, 23, 24, 25, 26],
            "temperature_2m_min": [1, 2, 3, 4, 5, 6, 7],
            "precipitation_probability_max": [10, 20, 30, 40, 50, 60, 70]}})";

RespuestaFalsa respuesta(int estado, const std::string& cuerpo, const std::string& tipo = "application/json") {
    RespuestaFalsa r;
    r.estado = estado;
    r.cuerpo = cuerpo;
    r.tipo = tipo;
    return r;
}

// The `name` of a geocoding query, as sent (the tests use plain names).
std::string nombre_pedido(const std::string& ruta) {
    static const std::regex re("[?&]name=([^&]*)");
    std::smatch m;
    return std::regex_search(ruta, m, re) ? m[1].str() : "";
}

// Messages the live-data loop pushes on its own; none of them answers a request.
bool es_directo(const Json& m) {
    // tiempo is not in the set, so a weather report counts as part of an answer, which the city
    // test relies on. A further kind of message pushed by the program on its own would have to be
    // added here, or the tests that count messages could fail depending on timing.
    static const std::set<std::string> tipos = {"estado",  "app_activa", "musica",       "mezclador",
                                                "mesa",    "procesos",   "obs",          "obs_pagina",
                                                "en_vivo", "aviso_pc",   "version_nueva"};
    return m.contains("tipo") && m["tipo"].is_string() && tipos.count(m["tipo"].get<std::string>()) > 0;
}

class PeticionesConfig : public ::testing::Test {
protected:
    // The weather services on loopback. The geocoder spells "madrid" as
    // "Madrid", knows no "Atlantida", and places "Sevilla" where the
    // forecast fails; any other name is found as it was asked.
    HttpFalso geo{[](const PeticionFalsa& p) {
        const std::string n = nombre_pedido(p.ruta);
        if (n == "Atlantida") return respuesta(200, R"({"generationtime_ms": 0.2})");
        // The latitude ties the two services together: the forecast one answers 500 to any query
        // with latitude=37, while 40.4165 gets the normal week.
        const std::string lat = n == "Sevilla" ? "37.0" : "40.4165";
        const std::string lugar = n == "madrid" ? "Madrid" : n;
        return respuesta(
            200, R"({"results": [{"name": ")" + lugar + R"(", "latitude": )" + lat + R"(, "longitude": -3.70256}]})");
    }};
    HttpFalso pronostico{[](const PeticionFalsa& p) {
        if (p.ruta.find("latitude=37") != std::string::npos) return respuesta(500, "caído", "text/plain");
        return respuesta(200, SEMANA);
    }};
    // Declared after both services, so it is destroyed before them and they outlive the program
    // that calls them.
    Programa p;
    std::string clave;

    // The service addresses are set before the start, because the program takes its environment
    // then. antes_de_arrancar() comes just before it too, for fixtures that must change files
    // before the program runs.
    void SetUp() override {
        p.entorno["KESTRIN_URL_GEOCODIFICACION"] = geo.url();
        p.entorno["KESTRIN_URL_PRONOSTICO"] = pronostico.url();
        antes_de_arrancar();
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
        clave = json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    }
    virtual void antes_de_arrancar() {}

    // Uses EXPECT and not ASSERT because it returns a value. The first configuration is consumed
    // here, so later checks see what the requests cause.
    std::unique_ptr<ClienteWs> tableta() {
        auto ws = std::make_unique<ClienteWs>(p.puerto());
        ws->enviar({{"clave", clave}});
        auto c = siguiente(*ws);
        EXPECT_TRUE(c && (*c)["tipo"] == "config") << p.log();
        return ws;
    }
    // Skips the live-data messages and returns the first other one, or nothing when limite passes
    // in silence. The limit starts anew with each message, so frequent live data can make the
    // whole wait longer than limite.
    static std::optional<Json> siguiente(ClienteWs& ws, std::chrono::milliseconds limite = 5s) {
        while (true) {
            auto m = ws.recibir(limite);
            if (!m || !es_directo(*m)) return m;
        }
    }
    // Everything the tablet receives until the answer to a pass request:
    // requests are served in order, so all earlier ones are done by then.
    static std::vector<Json> hasta_pase(ClienteWs& ws) {
        // With two tablets, call this on the sender first: its pass shows that the change is done,
        // so whatever the change sent to the other tablet comes ahead of the pass that one asks
        // for next. The pass itself is left out of the result. If it never comes, the test is
        // marked as failed and the messages gathered so far are returned.
        ws.enviar({{"tipo", "pedir_pase"}});
        std::vector<Json> r;
        while (auto m = siguiente(ws)) {
            if ((*m)["tipo"] == "pase") return r;
            r.push_back(*m);
        }
        ADD_FAILURE() << "sin respuesta al pedir un pase";
        return r;
    }
    static std::vector<std::string> tipos(const std::vector<Json>& mensajes) {
        std::vector<std::string> r;
        for (const auto& m : mensajes) r.push_back(m["tipo"].get<std::string>());
        return r;
    }
    static Json aviso(const std::string& texto) { return Json{{"tipo", "aviso"}, {"texto", texto}}; }

    std::string texto_config() { return leer(p / "config.json"); }
    Json config() { return json::leer(texto_config()); }
    void poner_config(const Json& doc) { escribir(p / "config.json", json::escribir(doc, 2) + "\n"); }
    // The names start with the date and time, so sorting by path puts the oldest first. A missing
    // folder means no copies.
    std::vector<std::filesystem::path> copias() {
        std::vector<std::filesystem::path> r;
        if (!std::filesystem::exists(p / "copias")) return r;
        for (const auto& e : std::filesystem::directory_iterator(p / "copias")) r.push_back(e.path());
        std::sort(r.begin(), r.end());
        return r;
    }

    // Sends a request that must be refused with `texto`: only the asking
    // tablet hears of it, and config.json stays byte for byte as it was.
    void rechazada(ClienteWs& a, ClienteWs& b, const Json& peticion, const std::string& texto) {
        // The order matters: a is drained first, so the request has been handled by the time the
        // file is compared and b is asked. The size check is an ASSERT because the next line
        // indexes the list.
        const std::string antes = texto_config();
        a.enviar(peticion);
        auto r = hasta_pase(a);
        ASSERT_EQ(r.size(), 1u) << peticion.dump();
        EXPECT_EQ(r[0], aviso(texto)) << peticion.dump();
        EXPECT_EQ(texto_config(), antes) << peticion.dump();
        EXPECT_TRUE(hasta_pase(b).empty()) << peticion.dump();
    }
};

Json boton_web(const std::string& id, const std::string& texto) {
    return Json{{"id", id}, {"texto", texto}, {"accion", "web"}, {"valor", "https://example.org"}};
}

}  // namespace

// Each case sends one button that has to be refused. The text is compared whole because it leads
// the user to the spot: the button, whether it is the long press (mantener), and the step, counted
// from 1.
TEST_F(PeticionesConfig, UnaMacroMalaNoSeGuardaYLoDiceConElMensajeExacto) {
    auto a = tableta();
    auto b = tableta();
    auto con_boton = [](const Json& boton) {
        return Json{{"tipo", "guardar_paginas"},
                    {"paginas", Json::array({Json{{"nombre", "Inicio"}, {"botones", {boton}}}})}};
    };
    Json treinta_y_uno = Json::array();
    for (int i = 0; i < 31; ++i) treinta_y_uno.push_back(Json{{"accion", "esperar"}, {"valor", 10}});
    // In the first case step 1 is good and 70000 is over 60000, so the message names step 2. A
    // macro inside a macro is refused as an unknown action, and a volume that is no number gets a
    // different message from one out of range. "Apagar" fails because the value has to match
    // exactly; the stored form is "apagar".
    const std::vector<std::pair<Json, std::string>> casos = {
        {Json{{"texto", "Luces"},
              {"accion", "web"},
              {"valor", ""},
              {"larga",
               {{"accion", "macro"},
                {"pasos", {{{"accion", "tecla"}, {"valor", "a"}}, {{"accion", "esperar"}, {"valor", 70000}}}}}}},
         "No se guardó: Botón 'Luces' (mantener), paso 2: 'esperar' tiene que estar entre 0 y 60000"},
        {Json{{"texto", "Todo"}, {"accion", "macro"}, {"pasos", {{{"accion", "macro"}, {"pasos", Json::array()}}}}},
         "No se guardó: Botón 'Todo', paso 1: no conozco la acción 'macro'"},
        {Json{{"texto", "Vol"}, {"accion", "macro"}, {"pasos", {{{"accion", "volumen"}, {"valor", "alto"}}}}},
         "No se guardó: Botón 'Vol', paso 1: 'volumen' necesita un número"},
        {Json{{"texto", "Vol"}, {"accion", "macro"}, {"pasos", {{{"accion", "volumen"}, {"valor", 101}}}}},
         "No se guardó: Botón 'Vol', paso 1: 'volumen' tiene que estar entre 0 y 100"},
        {Json{{"texto", "X"}, {"accion", "macro"}, {"pasos", {"esperar"}}},
         "No se guardó: Botón 'X', paso 1: paso mal formado"},
        {Json{{"texto", "X"}, {"accion", "macro"}, {"pasos", treinta_y_uno}},
         "No se guardó: Botón 'X': una macro necesita entre 1 y 30 pasos"},
        {Json{{"texto", "X"}, {"accion", "macro"}, {"pasos", {{{"accion", "sistema"}, {"valor", "Apagar"}}}}},
         "No se guardó: Botón 'X', paso 1: elige qué hace el botón de sistema"},
    };
    for (const auto& [boton, texto] : casos) rechazada(*a, *b, con_boton(boton), texto);
    rechazada(*a, *b, Json{{"tipo", "guardar_paginas"}}, "No se guardó: Tiene que haber al menos una página");
    // Copies belong to saves that go ahead: eight refusals have not even created the folder.
    EXPECT_FALSE(std::filesystem::exists(p / "copias"));
}

// Sends pages that are acceptable but untidy and checks where a save shows: config.json, the
// messages to each tablet and the backup. It then sends the stored list back, to see that tidying
// a tidy list changes nothing.
TEST_F(PeticionesConfig, UnaPaginaBuenaSeGuardaConCopiaYLlegaATodas) {
    auto a = tableta();
    auto b = tableta();
    const std::string antes = texto_config();
    const Json doc_antes = json::leer(antes);
    // What becomes of each oddity: the spaces around the name and the unknown field sobra go,
    // 1500.9 is stored as the text "1500" and " 40 " as "40". A repeated id stays with the first
    // button and the second gets another. The page of tipo musica is stored without the buttons
    // sent with it.
    const Json paginas = Json::array({
        Json{{"nombre", "  Luces  "},
             {"botones",
              {Json{{"texto", "Escena"},
                    {"accion", "macro"},
                    {"sobra", 1},
                    {"pasos",
                     {{{"accion", "esperar"}, {"valor", 1500.9}},
                      {{"accion", "volumen"}, {"valor", " 40 "}},
                      {{"accion", "tecla"}, {"valor", "f5"}}}}},
               boton_web("b_repetido", "Uno"), boton_web("b_repetido", "Dos")}}},
        Json{{"nombre", "Música"}, {"tipo", "musica"}, {"botones", {boton_web("x", "se va")}}},
    });
    a->enviar({{"tipo", "guardar_paginas"}, {"paginas", paginas}});
    auto de_a = hasta_pase(*a);
    auto de_b = hasta_pase(*b);

    const Json guardado = config();
    const Json& pg = guardado["paginas"];
    ASSERT_EQ(pg.size(), 2u);
    EXPECT_EQ(pg[0]["nombre"], "Luces");
    const Json& botones = pg[0]["botones"];
    ASSERT_EQ(botones.size(), 3u);
    EXPECT_TRUE(std::regex_match(botones[0]["id"].get<std::string>(), std::regex("b[0-9a-f]{8}")));
    EXPECT_EQ(
        json::escribir_compacto(botones[0]["pasos"]),
        R"([{"accion":"esperar","valor":"1500"},{"accion":"volumen","valor":"40"},{"accion":"tecla","valor":"f5"}])");
    EXPECT_FALSE(botones[0].contains("sobra"));
    EXPECT_EQ(botones[1]["id"], "b_repetido");
    EXPECT_NE(botones[2]["id"], "b_repetido");
    EXPECT_EQ(json::escribir_compacto(pg[1]), R"({"nombre":"Música","tipo":"musica"})");
    // Everything else of the document is as it was.
    Json resto = guardado, resto_antes = doc_antes;
    resto.erase("paginas");
    resto_antes.erase("paginas");
    EXPECT_EQ(resto, resto_antes);

    // Every tablet gets the stored list, ids included; the sender then hears "Guardado".
    ASSERT_EQ(tipos(de_a), (std::vector<std::string>{"config", "aviso"}));
    EXPECT_EQ(de_a[0]["paginas"], pg);
    EXPECT_EQ(de_a[1], aviso("Guardado"));
    ASSERT_EQ(tipos(de_b), (std::vector<std::string>{"config"}));
    EXPECT_EQ(de_b[0]["paginas"], pg);

    // One backup, named by the time, holding the document as it was, without the final newline.
    auto c = copias();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(c[0].filename().string(), std::regex(R"(config_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{3}\.json)")))
        << c[0];
    // Makes sure that the byte cut off in the next comparison is the newline.
    ASSERT_EQ(antes.back(), '\n');
    EXPECT_EQ(leer(c[0]), antes.substr(0, antes.size() - 1));
    EXPECT_EQ(texto_config().back(), '\n');

    // The same list once more: still a copy, and the stored list is kept as it is.
    a->enviar({{"tipo", "guardar_paginas"}, {"paginas", pg}});
    ASSERT_EQ(hasta_pase(*a).back(), aviso("Guardado"));
    EXPECT_EQ(config()["paginas"], pg);
    // An accepted page save makes a copy even when it changes nothing.
    EXPECT_EQ(copias().size(), 2u);
}

// Sends values that can be brought into shape, and are, then values that cannot, and are refused
// whole. The two lists below work as a table of what each setting accepts.
TEST_F(PeticionesConfig, AjustesRecortaLoQueSePuedeYRechazaLoDemas) {
    auto a = tableta();
    auto b = tableta();
    // Nothing to change still writes the section out whole and tells everyone.
    a->enviar({{"tipo", "ajustes"}, {"cambios", false}});
    EXPECT_EQ(tipos(hasta_pase(*a)), (std::vector<std::string>{"config"}));
    EXPECT_EQ(tipos(hasta_pase(*b)), (std::vector<std::string>{"config"}));
    const Json vacio = config()["ajustes"];
    EXPECT_EQ(vacio["pomodoro"]["trabajo"], 25);
    EXPECT_EQ(vacio["funciones"]["cs2"], false);

    const std::string largo(85, 'x');
    // How the values end up: " 45 " is read as 45, 4.9 is cut to 4, and 0 counts as false but the
    // text "no" as true. Blank app names go, 85 letters are cut to 80, " Discord " keeps its
    // spaces and 7 becomes "7". A null language is stored as "". The title is cut from 50 to 40
    // letters, the second phrase gets a new id because mia is taken, and the unknown names
    // no_existe, nada and desconocida are dropped.
    const Json cambios = {
        {"pomodoro", {{"trabajo", " 45 "}, {"descanso", 4.9}, {"rondas", 12}, {"sonido", 0}}},
        {"funciones", {{"cs2", "no"}, {"no_existe", true}}},
        {"avisos", {{"apps", {"", "   ", largo, " Discord ", 7}}}},
        {"idioma", nullptr},
        {"frases",
         {{{"texto", "Hola"}, {"titulo", std::string(50, 't')}, {"id", "mia"}}, {{"texto", "Otra"}, {"id", "mia"}}}},
        {"uso_ia", {{"ocultas", {"gemini", "nada"}}}},
        {"desconocida", 1},
    };
    a->enviar({{"tipo", "ajustes"}, {"cambios", cambios}});
    auto de_a = hasta_pase(*a);
    ASSERT_EQ(tipos(de_a), (std::vector<std::string>{"config"}));
    auto de_b = hasta_pase(*b);
    ASSERT_EQ(tipos(de_b), (std::vector<std::string>{"config"}));

    const Json s = config()["ajustes"];
    // largo, vibrar and aviso_pc were not sent and still appear: a change to some fields leaves
    // the section complete.
    EXPECT_EQ(json::escribir_compacto(s["pomodoro"]),
              R"({"trabajo":45,"descanso":4,"largo":15,"rondas":12,"sonido":false,"vibrar":true,"aviso_pc":false})");
    EXPECT_EQ(s["funciones"]["cs2"], true);
    EXPECT_FALSE(s["funciones"].contains("no_existe"));
    EXPECT_EQ(s["avisos"]["apps"], (Json{std::string(80, 'x'), " Discord ", "7"}));
    EXPECT_EQ(s["idioma"], "");
    ASSERT_EQ(s["frases"].size(), 2u);
    EXPECT_EQ(s["frases"][0]["id"], "mia");
    EXPECT_EQ(s["frases"][0]["titulo"], std::string(40, 't'));
    EXPECT_TRUE(std::regex_match(s["frases"][1]["id"].get<std::string>(), std::regex("f[0-9a-f]{8}")));
    EXPECT_EQ(s["uso_ia"], (Json{{"ocultas", {"gemini"}}}));
    EXPECT_FALSE(s.contains("desconocida"));
    EXPECT_EQ(de_b[0]["ajustes"]["pomodoro"], s["pomodoro"]);

    Json cincuenta_y_una = Json::array();
    for (int i = 0; i < 51; ++i) cincuenta_y_una.push_back("app");
    Json ciento_una = Json::array();
    for (int i = 0; i < 101; ++i) ciento_una.push_back(Json{{"texto", "t"}});
    // The fourth case has two bad fields and gets the message for trabajo, although rondas comes
    // first in the request: the checks do not follow the order in which the fields were sent. The
    // text "45.5" is refused, while the number 4.9 was cut. Text in place of the app list gets the
    // same message as a list that is too long.
    const std::vector<std::pair<Json, std::string>> casos = {
        {Json{{"pomodoro", {{"rondas", 13}}}}, "'rondas' tiene que estar entre 1 y 12"},
        {Json{{"pomodoro", {{"rondas", 0}}}}, "'rondas' tiene que estar entre 1 y 12"},
        {Json{{"pomodoro", {{"trabajo", 181}}}}, "'trabajo' tiene que estar entre 1 y 180"},
        {Json{{"pomodoro", {{"rondas", 13}, {"trabajo", "45.5"}}}}, "'trabajo' tiene que ser un número"},
        {Json{{"pomodoro", {{"largo", nullptr}}}}, "'largo' tiene que ser un número"},
        {Json{{"version", "Completo"}}, "Versión desconocida"},
        {Json{{"idioma", "EN"}}, "Idioma desconocido"},
        {Json{{"idioma", 5}}, "Idioma desconocido"},
        {Json{{"avisos", {{"apps", cincuenta_y_una}}}}, "Demasiadas apps en los avisos"},
        {Json{{"avisos", {{"apps", "Discord"}}}}, "Demasiadas apps en los avisos"},
        {Json{{"frases", ciento_una}}, "Como mucho 100 frases"},
        {Json{{"frases", {"hola"}}}, "Frase mal formada"},
        {Json{{"frases", {{{"texto", "   "}}}}}, "Cada frase necesita un texto (máximo 2000 letras)"},
        {Json{{"frases", {{{"texto", std::string(2001, 'a')}}}}}, "Cada frase necesita un texto (máximo 2000 letras)"},
        {Json{{"uso_ia", {{"ocultas", "gemini"}}}}, "Ajustes mal formados"},
        {Json::array({1}), "Ajustes mal formados"},
        {Json("texto"), "Ajustes mal formados"},
        // All or nothing: the good language goes unsaved with the bad number.
        {Json{{"idioma", "en"}, {"pomodoro", {{"rondas", 13}}}}, "'rondas' tiene que estar entre 1 y 12"},
    };
    for (const auto& [c, texto] : casos)
        rechazada(*a, *b, Json{{"tipo", "ajustes"}, {"cambios", c}}, "No se guardó: " + texto);
    EXPECT_EQ(config()["ajustes"], s);
}

// In each round two connections send four requests, and each kind changes a different part of the
// same document. Were one to write back a document it had read before another finished, that other
// change would be missing from the file. Twelve rounds give such an overlap several chances to
// show.
TEST_F(PeticionesConfig, DosTabletasGuardandoALaVezNoPierdenNada) {
    auto a = tableta();
    auto b = tableta();
    // Read once: each round sends these pages plus one, so its page replaces the previous round's
    // and the count stays at inicio.size() + 1.
    const Json inicio = config()["paginas"];
    for (int i = 1; i <= 12; ++i) {
        const std::string n = std::to_string(i);
        Json paginas = inicio;
        paginas.push_back(Json{{"nombre", "Ronda " + n}, {"botones", {boton_web("", "R" + n)}}});
        a->enviar({{"tipo", "guardar_paginas"}, {"paginas", paginas}});
        // Gives 11 to 22, within the 1 to 180 allowed and different each round, so a value left
        // over from the round before is noticed.
        b->enviar({{"tipo", "ajustes"}, {"cambios", {{"pomodoro", {{"trabajo", i + 10}}}}}});
        a->enviar({{"tipo", "ajustes"}, {"cambios", {{"avisos", {{"apps", {"app" + n}}}}}}});
        b->enviar({{"tipo", "ciudad"}, {"nombre", "ronda" + n}});
        // Both connections are drained before the file is read, so no request of this round is
        // still being served.
        auto de_a = hasta_pase(*a);
        auto de_b = hasta_pase(*b);
        // Searched for and not expected at a fixed place, since configurations caused by the other
        // tablet can fall in between.
        EXPECT_NE(std::find(de_a.begin(), de_a.end(), aviso("Guardado")), de_a.end()) << i;
        EXPECT_NE(std::find(de_b.begin(), de_b.end(), aviso("Ciudad: ronda" + n)), de_b.end()) << i;

        const Json doc = config();
        ASSERT_EQ(doc["paginas"].size(), inicio.size() + 1) << i;
        EXPECT_EQ(doc["paginas"].back()["nombre"], "Ronda " + n);
        EXPECT_EQ(doc["ajustes"]["pomodoro"]["trabajo"], i + 10) << i;
        EXPECT_EQ(doc["ajustes"]["avisos"]["apps"], Json::array({"app" + n})) << i;
        EXPECT_EQ(doc["ciudad"], "ronda" + n) << i;
        EXPECT_EQ(doc["clave"], clave);
        EXPECT_EQ(doc["emparejada"], true);
    }
    // One copy for each page save; the settings and city requests make none.
    EXPECT_EQ(copias().size(), 12u);
}

// The fake services give the ways a city request can end: found under another spelling, not found,
// and found without a forecast. A success sends the report along with the configuration, and a
// failure must leave the stored city alone.
TEST_F(PeticionesConfig, LaCiudadSeGuardaSoloConElTiempoDeEsaCiudad) {
    auto a = tableta();
    auto b = tableta();
    a->enviar({{"tipo", "ciudad"}, {"nombre", "  madrid  "}});
    auto de_a = hasta_pase(*a);
    ASSERT_EQ(tipos(de_a), (std::vector<std::string>{"config", "tiempo", "aviso"}));
    // The file keeps the name as the user typed it, trimmed; the geocoder's spelling "Madrid" goes
    // into the report and the notice.
    EXPECT_EQ(de_a[0]["ciudad"], "madrid");
    EXPECT_EQ(de_a[1]["datos"]["ciudad"], "Madrid");
    EXPECT_EQ(de_a[1]["datos"]["ahora"]["temp"], 22);
    EXPECT_EQ(de_a[1]["datos"]["semana"].size(), 7u);
    EXPECT_EQ(de_a[2], aviso("Ciudad: Madrid"));
    auto de_b = hasta_pase(*b);
    ASSERT_EQ(tipos(de_b), (std::vector<std::string>{"config", "tiempo"}));
    EXPECT_EQ(de_b[1], de_a[1]);
    EXPECT_EQ(config()["ciudad"], "madrid");

    // A name the geocoder does not know, and one it finds but whose weather
    // cannot be read (Madrid's report must not stand in for it): refused.
    rechazada(*a, *b, Json{{"tipo", "ciudad"}, {"nombre", "Atlantida"}}, "No encuentro esa ciudad");
    // The lookup succeeds here and the forecast fails. The text is the same as for an unknown
    // city, and the stored one stays.
    rechazada(*a, *b, Json{{"tipo", "ciudad"}, {"nombre", "Sevilla"}}, "No encuentro esa ciudad");
    EXPECT_EQ(config()["ciudad"], "madrid");

    // A name that is too long is cut to 80 letters and accepted, not refused.
    a->enviar({{"tipo", "ciudad"}, {"nombre", std::string(100, 'c')}});
    EXPECT_EQ(hasta_pase(*a).back(), aviso("Ciudad: " + std::string(80, 'c')));
    EXPECT_EQ(config()["ciudad"], std::string(80, 'c'));
}

// A theme change brings a configuration to both tablets and no notice, not even to the sender. An
// unknown id is refused, but the other fields give way: the text "sí" counts as true and an
// unknown icon set becomes "normal".
TEST_F(PeticionesConfig, ElTemaSeGuardaSinAvisoOSeRechaza) {
    auto a = tableta();
    auto b = tableta();
    a->enviar({{"tipo", "tema"}, {"id", "original"}, {"mis_colores", "sí"}, {"iconos", "no_existe"}});
    EXPECT_EQ(tipos(hasta_pase(*a)), (std::vector<std::string>{"config"}));
    auto de_b = hasta_pase(*b);
    ASSERT_EQ(tipos(de_b), (std::vector<std::string>{"config"}));
    EXPECT_EQ(json::escribir_compacto(config()["tema"]), R"({"id":"original","mis_colores":true,"iconos":"normal"})");
    EXPECT_EQ(de_b[0]["tema"], config()["tema"]);
    rechazada(*a, *b, Json{{"tipo", "tema"}, {"id", "no_hay_tal"}}, "Ese tema no existe");
}

namespace {

// A document without any of the pages an edition adds, the interface in
// English, and a translation file that knows the names of those pages.
class Edicion : public PeticionesConfig {
protected:
    // Adds to the existing translation file, so its other entries stay, and does so before the
    // start, so the program finds the names in place. "Chat EN" differs from the Spanish name, so
    // a page renamed by mistake would show.
    void antes_de_arrancar() override {
        Json en = json::leer(leer(p / "idiomas" / "en.json"));
        for (const auto& [es, otro] :
             std::vector<std::pair<std::string, std::string>>{{"Chat", "Chat EN"},
                                                              {"Sonidos", "Sounds"},
                                                              {"Mezclas", "Mixer"},
                                                              {"Sistema", "System"},
                                                              {"Apagar", "Shut down"},
                                                              {"Reiniciar", "Restart"},
                                                              {"Suspender", "Sleep"},
                                                              {"Bloquear", "Lock"},
                                                              {"No molestar", "Do not disturb"}})
            en[es] = otro;
        escribir(p / "idiomas" / "en.json", json::escribir(en, 2));
    }
    // The base goes first, because config() needs the file of a started program. ajustes is then
    // replaced whole by the language alone, so the other settings are absent from the file when a
    // test begins.
    void SetUp() override {
        PeticionesConfig::SetUp();
        Json doc = config();
        doc["paginas"] = Json::array({Json{{"nombre", "Inicio"}, {"botones", {boton_web("b_web", "Web")}}},
                                      Json{{"nombre", "Chat"}, {"tipo", "chat"}}});
        doc["ajustes"] = Json{{"idioma", "en"}};
        poner_config(doc);
    }
    // A page with no tipo counts as one of buttons. The document is kept in a local because
    // looping over a part of a temporary would use an object already destroyed.
    std::vector<std::string> tipos_de_pagina() {
        std::vector<std::string> r;
        const Json doc = config();
        for (const auto& pg : doc["paginas"]) r.push_back(pg.value("tipo", std::string("botones")));
        return r;
    }
};

}  // namespace

// Takes one configuration through the editions in turn: streamer by hand, streamer from the
// assistant, then pc twice. Each step builds on the pages left by the one before, so the page and
// copy counts below depend on this order.
TEST_F(Edicion, AManoSoloGuardaLaEdicionYSinoAnadeLoQueFalta) {
    auto a = tableta();
    auto b = tableta();
    const Json paginas_antes = config()["paginas"];

    a->enviar({{"tipo", "version"}, {"id", "streamer"}, {"a_mano", true}});
    EXPECT_EQ(tipos(hasta_pase(*a)), (std::vector<std::string>{"config"}));
    EXPECT_EQ(tipos(hasta_pase(*b)), (std::vector<std::string>{"config"}));
    Json doc = config();
    EXPECT_EQ(doc["ajustes"]["version"], "streamer");
    // By hand, only the edition's name is stored: the switches read as off, the pages stay as they
    // were, and so no copy is made.
    EXPECT_EQ(doc["ajustes"]["funciones"]["obs"], false);
    EXPECT_EQ(doc["ajustes"]["funciones"]["streamer"], false);
    EXPECT_EQ(doc["paginas"], paginas_antes);
    EXPECT_TRUE(copias().empty());

    // Chosen in the assistant: the missing streaming pages, named in English, and the switches.
    a->enviar({{"tipo", "version"}, {"id", "streamer"}});
    EXPECT_EQ(tipos(hasta_pase(*a)), (std::vector<std::string>{"config"}));
    auto de_b = hasta_pase(*b);
    ASSERT_EQ(tipos(de_b), (std::vector<std::string>{"config"}));
    doc = config();
    // The chat page from SetUp() is not added again: 2 pages + 3 new ones = 5.
    EXPECT_EQ(tipos_de_pagina(), (std::vector<std::string>{"botones", "chat", "obs", "sonidos", "mezclador"}));
    EXPECT_EQ(doc["paginas"][2]["nombre"], "OBS");
    EXPECT_EQ(doc["paginas"][3]["nombre"], "Sounds");
    EXPECT_EQ(doc["paginas"][4]["nombre"], "Mixer");
    EXPECT_EQ(doc["ajustes"]["funciones"]["obs"], true);
    EXPECT_EQ(doc["ajustes"]["funciones"]["streamer"], true);
    EXPECT_EQ(de_b[0]["paginas"], doc["paginas"]);
    EXPECT_EQ(copias().size(), 1u);

    // The PC edition adds its system page once; the second time its buttons are there.
    for (int vez = 0; vez < 2; ++vez) {
        // The first pass adds the sixth page. The second finds nothing missing, yet still sends
        // the configuration to both tablets.
        a->enviar({{"tipo", "version"}, {"id", "pc"}});
        EXPECT_EQ(tipos(hasta_pase(*a)), (std::vector<std::string>{"config"})) << vez;
        EXPECT_EQ(tipos(hasta_pase(*b)), (std::vector<std::string>{"config"})) << vez;
    }
    doc = config();
    ASSERT_EQ(doc["paginas"].size(), 6u);
    const Json& sistema = doc["paginas"][5];
    EXPECT_EQ(sistema["nombre"], "System");
    EXPECT_FALSE(sistema.contains("tipo"));
    // The valor, texto, icono and color of each button, in page order. The labels are the English
    // ones written before the start; valor stays in Spanish in any language because it is what the
    // action receives.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> esperados = {
        {"apagar", "Shut down", "\u23FB", "#c0392b"},
        {"reiniciar", "Restart", "\U0001F504", "#d35400"},
        {"suspender", "Sleep", "\U0001F4A4", "#34495e"},
        {"bloquear", "Lock", "\U0001F512", "#2d6cdf"},
        {"no_molestar", "Do not disturb", "\U0001F515", "#8e44ad"},
    };
    ASSERT_EQ(sistema["botones"].size(), esperados.size());
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        const Json& bt = sistema["botones"][i];
        const auto& [valor, texto, icono, color] = esperados[i];
        EXPECT_TRUE(std::regex_match(bt["id"].get<std::string>(), std::regex("b[0-9a-f]{8}"))) << i;
        EXPECT_EQ(bt["texto"], texto);
        EXPECT_EQ(bt["icono"], icono);
        EXPECT_EQ(bt["color"], color);
        EXPECT_EQ(bt["accion"], "sistema");
        EXPECT_EQ(bt["valor"], valor);
    }
    EXPECT_EQ(doc["ajustes"]["version"], "pc");
    EXPECT_EQ(doc["ajustes"]["funciones"]["sistema"], true);
    // One copy from streamer and one from the first pc; the repeated pc changed no page and made
    // none.
    EXPECT_EQ(copias().size(), 2u);

    // Refusals carry the message alone and change nothing, by hand or not.
    rechazada(*a, *b, Json{{"tipo", "version"}}, "Versión desconocida");
    rechazada(*a, *b, Json{{"tipo", "version"}, {"id", "nueva"}, {"a_mano", true}}, "Versión desconocida");
    rechazada(*a, *b, Json{{"tipo", "version"}, {"id", "cs2"}}, "No encuentro Counter-Strike 2 en este PC");
    // Choosing by hand does not skip the check for the game.
    rechazada(*a, *b, Json{{"tipo", "version"}, {"id", "cs2_obs"}, {"a_mano", true}},
              "No encuentro Counter-Strike 2 en este PC");
}

// The counterpart of the previous test, where choosing pc without the flag added the system page:
// with the assistant marked as done, the system switch comes on but no such page appears.
TEST_F(Edicion, ConElAsistenteHechoNoHayPaginaDeSistema) {
    Json doc = config();
    doc["asistente_hecho"] = true;
    poner_config(doc);
    auto a = tableta();
    a->enviar({{"tipo", "version"}, {"id", "completo"}});
    EXPECT_EQ(tipos(hasta_pase(*a)), (std::vector<std::string>{"config"}));
    doc = config();
    // Without the game, the full edition turns on the system and OBS switches but not CS2.
    EXPECT_EQ(tipos_de_pagina(), (std::vector<std::string>{"botones", "chat", "obs"}));
    EXPECT_EQ(doc["ajustes"]["version"], "completo");
    EXPECT_EQ(doc["ajustes"]["funciones"]["sistema"], true);
    EXPECT_EQ(doc["ajustes"]["funciones"]["obs"], true);
    // A missing game does not make this edition fail, as it does cs2; the game's switch just stays
    // off.
    EXPECT_EQ(doc["ajustes"]["funciones"]["cs2"], false);
}
