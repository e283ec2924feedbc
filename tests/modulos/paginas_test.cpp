/*
 * Checks the validator for page lists and the save that builds on it. paginas::validar returns a
 * cleaned list or throws ErrorValidacion with the message for the user, and most button rules are
 * reached by wrapping one button in a page. The save tests work on a real config.json in a
 * temporary folder and look at what is left on disk: the new document, the backups in `copias` and
 * any temporary files. One of them runs against ajustes::guardar on a second thread, since both
 * rewrite the same file. The last two change process-wide state, the umask and the file size
 * limit, and put it back inside the test.
 */
#include "modulos/paginas.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <regex>
#include <set>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"

using namespace kestrin;
using pruebas::CarpetaTemporal;

namespace {

// A page list with one button page holding one button built from `boton`.
Json con_boton(const Json& boton) { return Json::array({Json{{"nombre", "P"}, {"botones", Json::array({boton})}}}); }

// Returns the validation message, or a fixed text when nothing is thrown, so that a case wrongly
// accepted shows up as a readable mismatch. Other exception types pass through and fail the test.
std::string fallo_de(const Json& paginas) {
    try {
        paginas::validar(paginas);
    } catch (const ErrorValidacion& e) {
        return e.what();
    }
    return "(sin fallo)";
}

// Runs the whole list validation and picks out the single button. A rejected button throws here,
// so callers pass just input they expect to be accepted.
Json boton_guardado(const Json& boton) { return paginas::validar(con_boton(boton))[0]["botones"][0]; }

// Repeats `c` n times. As `c` may take several bytes, n counts characters: "ñ" 2000 times is 4000
// bytes in UTF-8.
std::string larga(std::size_t n, const char* c = "a") {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += c;
    return s;
}

// The text is fixed to "Luces" so that the expected messages can share one prefix.
Json macro_de(Json pasos) { return Json{{"texto", "Luces"}, {"accion", "macro"}, {"pasos", std::move(pasos)}}; }

}  // namespace

// Pins the table sizes, so adding or removing an entry means changing this test too. "esperar" can
// be a step and "macro" cannot, which keeps macros from nesting.
TEST(PaginasTablas, Acciones) {
    EXPECT_EQ(paginas::ACCIONES().size(), 25u);
    EXPECT_EQ(paginas::ACCIONES_PASO().size(), 20u);
    EXPECT_EQ(paginas::ACCIONES_PASO().count("esperar"), 1u);
    EXPECT_EQ(paginas::ACCIONES_PASO().count("macro"), 0u);
    EXPECT_EQ(paginas::SISTEMA().size(), 7u);
    EXPECT_EQ(paginas::TIPOS_PAGINA().size(), 14u);
}

TEST(PaginasAccion, MensajesQueNombranElBoton) {
    struct Caso {
        Json boton;
        std::string mensaje;
    };
    // Messages about an action start with this prefix, and nested places add to it: " (mantener)"
    // for `larga`, then ", paso N" counted from 1. Messages about the type or length of a field
    // carry no prefix.
    const std::string d = "Botón 'Luces'";
    Json cien;
    // Values sit just outside the limits where there is one: 2001 characters, 31 steps, a wait of
    // 60001 or -1, a volume of 101. A macro without the `pasos` key is reported as an unknown
    // action, while one whose `pasos` is null, empty or an object gets the message about 1 to 30
    // steps.
    std::vector<Caso> casos = {
        {{{"texto", "Luces"}}, d + ": no conozco la acción ''"},
        {{{"texto", "Luces"}, {"accion", "volar"}}, d + ": no conozco la acción 'volar'"},
        {{{"texto", "Luces"}, {"accion", "macro"}}, d + ": no conozco la acción 'macro'"},
        {{{"texto", "Luces"}, {"accion", larga(2001)}}, "'accion' es demasiado largo"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"valor", larga(2001)}}, "'valor' es demasiado largo"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"valor", nullptr}}, "'valor' tiene que ser texto"},
        {{{"texto", "Luces"}, {"accion", "sistema"}, {"valor", "Apagar"}}, d + ": elige qué hace el botón de sistema"},
        {{{"texto", "Luces"}, {"accion", "twitch"}}, d + ": elige qué hace el botón de Twitch"},
        {{{"texto", "Luces"}, {"accion", "ia"}, {"destino", "Claude"}}, d + ": IA desconocida"},
        {{{"texto", "Luces"}, {"accion", "enfocar"}, {"si_no_esta", 5}}, "'si_no_esta' tiene que ser texto"},
        {{{"texto", "Luces"}, {"accion", "cs2"}, {"valor", "   "}}, d + ": Comando de CS2 vacío o demasiado largo"},
        {{{"texto", "Luces"}, {"accion", "cs2"}, {"valor", "bind x +attack"}},
         d + ": Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)"},
        {macro_de(Json::array()), d + ": una macro necesita entre 1 y 30 pasos"},
        {macro_de(nullptr), d + ": una macro necesita entre 1 y 30 pasos"},
        {macro_de(Json::object()), d + ": una macro necesita entre 1 y 30 pasos"},
        {macro_de(Json(std::vector<Json>(31, Json{{"accion", "esperar"}}))),
         d + ": una macro necesita entre 1 y 30 pasos"},
        {macro_de({"texto"}), d + ", paso 1: paso mal formado"},
        {macro_de({Json{{"accion", "web"}}, Json::array()}), d + ", paso 2: paso mal formado"},
        {macro_de({Json{{"accion", "macro"}, {"pasos", {Json{{"accion", "web"}}}}}}),
         d + ", paso 1: no conozco la acción 'macro'"},
        {macro_de({Json{{"accion", "pomodoro"}}}), d + ", paso 1: no conozco la acción 'pomodoro'"},
        {macro_de({Json{{"accion", "solo_dato"}}}), d + ", paso 1: no conozco la acción 'solo_dato'"},
        {macro_de({Json{{"accion", "esperar"}, {"valor", "60001"}}}),
         d + ", paso 1: 'esperar' tiene que estar entre 0 y 60000"},
        {macro_de({Json{{"accion", "esperar"}, {"valor", -1}}}),
         d + ", paso 1: 'esperar' tiene que estar entre 0 y 60000"},
        {macro_de({Json{{"accion", "esperar"}, {"valor", ""}}}), d + ", paso 1: 'esperar' necesita un número"},
        {macro_de({Json{{"accion", "esperar"}, {"valor", "1.5"}}}), d + ", paso 1: 'esperar' necesita un número"},
        {macro_de({Json{{"accion", "volumen"}, {"valor", 101}}}),
         d + ", paso 1: 'volumen' tiene que estar entre 0 y 100"},
        {macro_de({Json{{"accion", "web"}}, Json{{"accion", "ia"}, {"destino", "x"}}}), d + ", paso 2: IA desconocida"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"en_vivo", {{"tipo", "nada"}}}}, d + ": dato en vivo desconocido"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"en_vivo", {{"tipo", "cpu"}, {"param", larga(101)}}}},
         "'param' es demasiado largo"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"en_vivo", {{"tipo", "cpu"}, {"rojo", "mucho"}}}},
         d + ": el aviso de color tiene que ser un número"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"en_vivo", {{"tipo", "cpu"}, {"amarillo", Json::array()}}}},
         d + ": el aviso de color tiene que ser un número"},
        {{{"texto", "Luces"}, {"accion", "web"}, {"larga", {{"accion", "volar"}}}},
         d + " (mantener): no conozco la acción 'volar'"},
        {{{"texto", "Luces"},
          {"accion", "web"},
          {"larga",
           {{"accion", "macro"}, {"pasos", {Json{{"accion", "web"}}, Json{{"accion", "esperar"}, {"valor", 70000}}}}}}},
         "Botón 'Luces' (mantener), paso 2: 'esperar' tiene que estar entre 0 y 60000"},
    };
    for (const auto& c : casos) EXPECT_EQ(fallo_de(con_boton(c.boton)), c.mensaje) << c.boton.dump();
}

TEST(PaginasAccion, FormaGuardada) {
    // Only the keys of the action, in order; extras by action.
    EXPECT_EQ(boton_guardado({{"id", "x"}, {"accion", "web"}, {"otra", 1}}).dump(),
              R"({"id":"x","texto":"","icono":"","color":"#2d6cdf","accion":"web","valor":""})");
    // An "ia" button gains `enviar` and `destino` with defaults even when the input has neither.
    EXPECT_EQ(
        boton_guardado({{"id", "x"}, {"accion", "ia"}}).dump(),
        R"({"id":"x","texto":"","icono":"","color":"#2d6cdf","accion":"ia","valor":"","enviar":false,"destino":"claude"})");
    // `enviar` follows the rule for empty values, so the text "false" turns it on and 0 turns it
    // off. `destino` belongs to "ia" and is dropped here.
    Json claude = boton_guardado({{"accion", "claude"}, {"enviar", "false"}, {"destino", "chatgpt"}});
    EXPECT_EQ(claude["enviar"], true);
    EXPECT_FALSE(claude.contains("destino"));
    EXPECT_EQ(boton_guardado({{"accion", "claude"}, {"enviar", 0}})["enviar"], false);
    // `si_no_esta` is stored just for "enfocar", and only when it is not empty.
    EXPECT_FALSE(boton_guardado({{"accion", "enfocar"}, {"si_no_esta", ""}}).contains("si_no_esta"));
    EXPECT_EQ(boton_guardado({{"accion", "enfocar"}, {"valor", "x"}, {"si_no_esta", "y"}})["si_no_esta"], "y");
    EXPECT_FALSE(boton_guardado({{"accion", "web"}, {"si_no_esta", "y"}}).contains("si_no_esta"));
    // The limit of 2000 counts characters, not bytes: this value takes 4000 bytes and still
    // passes.
    EXPECT_EQ(boton_guardado({{"accion", "web"}, {"valor", larga(2000, "ñ")}})["valor"], larga(2000, "ñ"));
    // A command passing the check is stored with its blanks.
    EXPECT_EQ(boton_guardado({{"accion", "cs2"}, {"valor", "  buy {rifle} "}})["valor"], "  buy {rifle} ");
    EXPECT_EQ(boton_guardado({{"accion", "sistema"}, {"valor", "apagar"}})["valor"], "apagar");
    EXPECT_EQ(boton_guardado({{"accion", "twitch"}, {"valor", "clip"}})["valor"], "clip");

    // Step numbers are cut to whole numbers and stored as text. 60000.7 becomes "60000" before the
    // range check, or it would be refused as above 60000. " +007 " becomes "7", true becomes "1"
    // and a missing value "0". The macro's own `valor` is emptied and its `enviar` dropped.
    Json m = boton_guardado(
        {{"accion", "macro"},
         {"valor", "ignorado"},
         {"enviar", true},
         {"pasos",
          {Json{{"accion", "esperar"}, {"valor", 60000.7}}, Json{{"accion", "esperar"}},
           Json{{"accion", "volumen"}, {"valor", " +007 "}}, Json{{"accion", "volumen"}, {"valor", true}},
           Json{{"accion", "ia"}, {"extra", 1}}, Json{{"accion", "cs2"}, {"valor", "say hola"}}}}});
    // The button came without an id and got a random one, so the expected text borrows it from the
    // result.
    EXPECT_EQ(
        m.dump(),
        R"({"id":")" + m["id"].get<std::string>() +
            R"(","texto":"","icono":"","color":"#2d6cdf","accion":"macro","valor":"","pasos":[)"
            R"({"accion":"esperar","valor":"60000"},{"accion":"esperar","valor":"0"},)"
            R"({"accion":"volumen","valor":"7"},{"accion":"volumen","valor":"1"},)"
            R"({"accion":"ia","valor":"","enviar":false,"destino":"claude"},{"accion":"cs2","valor":"say hola"}]})");
    // Thirty steps is the largest macro accepted; the message cases cover 31.
    Json pasos30 = Json(std::vector<Json>(30, Json{{"accion", "esperar"}, {"valor", 10}}));
    EXPECT_EQ(boton_guardado({{"accion", "macro"}, {"pasos", pasos30}})["pasos"].size(), 30u);
}

TEST(PaginasAccion, DatoEnVivo) {
    // Colour thresholds are stored as floating point numbers, so "70" becomes 70.0. A threshold of
    // 0 is a real value and is kept, whereas "" and null in the next case remove the key.
    Json b = boton_guardado(
        {{"accion", "solo_dato"}, {"en_vivo", {{"tipo", "cpu"}, {"amarillo", "70"}, {"rojo", 0}, {"x", 1}}}});
    EXPECT_EQ(json::escribir_compacto(b["en_vivo"]), R"({"tipo":"cpu","param":"","amarillo":70.0,"rojo":0.0})");
    b = boton_guardado({{"accion", "solo_dato"},
                        {"en_vivo", {{"tipo", "ping"}, {"param", "127.0.0.1"}, {"amarillo", ""}, {"rojo", nullptr}}}});
    EXPECT_EQ(json::escribir_compacto(b["en_vivo"]), R"({"tipo":"ping","param":"127.0.0.1"})");
    EXPECT_EQ(boton_guardado({{"accion", "solo_dato"},
                              {"en_vivo", {{"tipo", "cpu"}, {"amarillo", false}}}})["en_vivo"]["amarillo"],
              0.0);
    // Dropped without a message: no object, or an empty variant.
    EXPECT_FALSE(boton_guardado({{"accion", "web"}, {"en_vivo", Json::object()}}).contains("en_vivo"));
    EXPECT_FALSE(boton_guardado({{"accion", "web"}, {"en_vivo", {{"tipo", ""}}}}).contains("en_vivo"));
    EXPECT_FALSE(boton_guardado({{"accion", "web"}, {"en_vivo", "cpu"}}).contains("en_vivo"));
    // A `larga` without an action counts as not set, so its other fields are dropped with it
    // instead of raising an unknown action.
    EXPECT_FALSE(boton_guardado({{"accion", "web"}, {"larga", {{"valor", "x"}}}}).contains("larga"));
    // A long press stores just the action's own keys; id, text, icon and colour belong to the
    // button around it.
    EXPECT_EQ(json::escribir_compacto(boton_guardado(
                  {{"accion", "web"}, {"larga", {{"accion", "tecla"}, {"valor", "f5"}, {"z", 1}}}})["larga"]),
              R"({"accion":"tecla","valor":"f5"})");
}

TEST(PaginasLista, Mensajes) {
    // Wraps one page in a list, for cases where the page itself is at fault.
    auto pag = [](Json p) { return Json::array({std::move(p)}); };
    struct Caso {
        Json paginas;
        std::string mensaje;
    };
    // Several cases depend on the order of the checks. A name of 40 characters plus a blank is too
    // long because length is measured before trimming, yet the message about `botones` shows the
    // trimmed name. "@ abc" fails because a blank is still there once the "@" is gone. A `botones`
    // key holding null is an error, although leaving the key out is accepted.
    std::vector<Caso> casos = {
        {Json::array(), "Tiene que haber al menos una página"},
        {Json::object(), "Tiene que haber al menos una página"},
        {nullptr, "Tiene que haber al menos una página"},
        {Json(std::vector<Json>(51, Json{{"nombre", "P"}})), "Demasiadas páginas"},
        {Json::array({3}), "Página mal formada"},
        {pag({{"nombre", larga(40) + " "}}), "'nombre' es demasiado largo"},
        {pag({{"nombre", 7}}), "'nombre' tiene que ser texto"},
        {pag({{"nombre", "   "}}), "Cada página necesita un nombre"},
        {pag(Json::object()), "Cada página necesita un nombre"},
        {pag({{"nombre", "P"}, {"tipo", "juego"}}), "Tipo de página desconocido: juego"},
        {pag({{"nombre", "P"}, {"tipo", 3}}), "Tipo de página desconocido: 3"},
        {pag({{"nombre", "P"}, {"apps", nullptr}}), "'apps' tiene que ser una lista"},
        {pag({{"nombre", "P"}, {"apps", {1}}}), "'apps' tiene que ser texto"},
        {pag({{"nombre", "P"}, {"apps", {larga(101)}}}), "'apps' es demasiado largo"},
        {pag({{"nombre", "P"}, {"tipo", "sonidos"}, {"volumenes", {{"a", nullptr}}}}),
         "El volumen de un sonido tiene que ser un número"},
        {pag({{"nombre", "P"}, {"tipo", "sonidos"}, {"volumenes", {{"a", "4.5"}}}}),
         "El volumen de un sonido tiene que ser un número"},
        {pag({{"nombre", "P"}, {"tipo", "sonidos"}, {"volumenes", {1, 2}}}), "Volúmenes de sonidos mal formados"},
        {pag({{"nombre", "P"}, {"tipo", "sonidos"}, {"volumenes", {{larga(81), 5}}}}), "'sonido' es demasiado largo"},
        {pag({{"nombre", "P"}, {"tipo", "chat"}, {"canal", "ab"}}), "El nombre del canal de Twitch no es válido"},
        {pag({{"nombre", "P"}, {"tipo", "chat"}, {"canal", "@ abc"}}), "El nombre del canal de Twitch no es válido"},
        {pag({{"nombre", " Mi página "}, {"botones", nullptr}}), "Botones mal formados en 'Mi página'"},
        {pag({{"nombre", "P"}, {"botones", Json(std::vector<Json>(61, Json{{"accion", "web"}}))}}),
         "Botones mal formados en 'P'"},
        {pag({{"nombre", "P"}, {"botones", {1}}}), "Botón mal formado"},
        {con_boton({{"texto", larga(41)}}), "'texto' es demasiado largo"},
        {con_boton({{"id", larga(61)}}), "'id' es demasiado largo"},
        {con_boton({{"icono", larga(21)}}), "'icono' es demasiado largo"},
        {con_boton({{"color", larga(21)}}), "'color' es demasiado largo"},
        {con_boton({{"color", nullptr}}), "'color' tiene que ser texto"},
        {con_boton({{"texto", "Abrir"}, {"accion", "volar"}}), "Botón 'Abrir': no conozco la acción 'volar'"},
    };
    Json sonidos = Json::object();
    // The 501 names differ and each volume is valid, so the number of entries is the one thing
    // that can be refused.
    for (int i = 0; i < 501; ++i) sonidos["s" + std::to_string(i)] = 5;
    casos.push_back(
        {pag({{"nombre", "P"}, {"tipo", "sonidos"}, {"volumenes", sonidos}}), "Volúmenes de sonidos mal formados"});
    // The first problem wins: the third page's second button.
    Json tres = Json(std::vector<Json>(3, Json{{"nombre", "P"}, {"botones", {Json{{"accion", "web"}}}}}));
    tres[2]["botones"].push_back(Json{{"texto", "X"}, {"accion", "no"}});
    casos.push_back({tres, "Botón 'X': no conozco la acción 'no'"});
    // Some cases hold dozens of pages or hundreds of sounds, so the text printed on failure is cut
    // to 200 bytes.
    for (const auto& c : casos) EXPECT_EQ(fallo_de(c.paginas), c.mensaje) << c.paginas.dump().substr(0, 200);
}

TEST(PaginasLista, FormaGuardada) {
    // Mixes fields that fit the page type with fields that do not, because validation silently
    // drops the latter instead of failing. Unknown values of `seccion` and `version` are dropped
    // too, while an unknown `tipo` is an error.
    Json entrada = Json::parse(R"([
      {"nombre": "  Inicio ", "tipo": "botones", "seccion": "otra", "version": "completo", "apps": [" cs2.exe ", "", "  "],
       "canal": "x", "botones": []},
      {"nombre": "Música", "tipo": "musica", "botones": [{"accion": "web"}], "canal": "abc", "volumenes": {"a": 1},
       "seccion": "cs2", "version": "obs", "apps": []},
      {"nombre": "Chat", "tipo": "chat", "canal": " @@MiCanal "},
      {"nombre": "Chat2", "tipo": "chat", "canal": ""},
      {"nombre": "S", "tipo": "sonidos", "volumenes": {"a": 150, "b": -3, "c": 42.9, "d": "7", "e": true}},
      {"nombre": "S2", "tipo": "sonidos", "volumenes": null},
      {"nombre": "V", "version": "nada"}
    ])");
    // Compared after the call to show that validar works on its own copy and leaves the caller's
    // list as it was.
    Json copia = entrada;
    Json r = paginas::validar(entrada);
    EXPECT_EQ(entrada, copia);
    // The default type "botones" is not written out. Each app name is trimmed and blank ones
    // disappear.
    EXPECT_EQ(json::escribir_compacto(r[0]), R"({"nombre":"Inicio","apps":["cs2.exe"],"botones":[]})");
    // A page of another type loses its buttons, and `canal` and `volumenes` stay only with the
    // type that uses them. An empty `apps` list is left out.
    EXPECT_EQ(json::escribir_compacto(r[1]), R"({"nombre":"Música","tipo":"musica","seccion":"cs2","version":"obs"})");
    // The channel is trimmed, loses its leading "@" signs and is put in lower case, so " @@MiCanal
    // " becomes "micanal".
    EXPECT_EQ(json::escribir_compacto(r[2]), R"({"nombre":"Chat","tipo":"chat","canal":"micanal"})");
    EXPECT_EQ(json::escribir_compacto(r[3]), R"({"nombre":"Chat2","tipo":"chat"})");
    // Sound volumes are brought into 0 to 100 instead of being refused: 150 becomes 100 and -3
    // becomes 0. Fractions are cut, so 42.9 gives 42, and "7" and true become 7 and 1. A "volumen"
    // step in a macro differs, since there 101 is an error.
    EXPECT_EQ(json::escribir_compacto(r[4]),
              R"({"nombre":"S","tipo":"sonidos","volumenes":{"a":100,"b":0,"c":42,"d":7,"e":1}})");
    EXPECT_EQ(json::escribir_compacto(r[5]), R"({"nombre":"S2","tipo":"sonidos"})");
    EXPECT_EQ(json::escribir_compacto(r[6]), R"({"nombre":"V","botones":[]})");

    // Button text keeps its blanks, unlike a page name. An empty colour stays empty, because the
    // default applies only when the key is missing, and `imagen` is kept here only with the value
    // "subida".
    Json b = boton_guardado({{"texto", " X "}, {"accion", "web"}, {"imagen", "otra"}, {"color", ""}});
    EXPECT_EQ(b["texto"], " X ");
    EXPECT_EQ(b["color"], "");
    EXPECT_FALSE(b.contains("imagen"));
    EXPECT_EQ(boton_guardado({{"accion", "web"}, {"imagen", "subida"}})["imagen"], "subida");
    // Fifty pages is the largest list accepted; 51 gives "Demasiadas páginas".
    Json cincuenta = Json(std::vector<Json>(50, Json{{"nombre", "P"}}));
    EXPECT_EQ(paginas::validar(cincuenta).size(), 50u);
}

// Ids must be unique across pages, not just within one. The first "uno" keeps its id, and the
// missing, the empty and the repeated one, at positions 1, 2 and 3, each get a new id.
TEST(PaginasLista, IdsUnicosEnTodaLaLista) {
    Json entrada = Json::parse(R"([
      {"nombre": "A", "botones": [{"id": "uno", "accion": "web"}, {"accion": "web"}, {"id": "", "accion": "web"}]},
      {"nombre": "B", "botones": [{"id": "uno", "accion": "web"}, {"id": "dos", "accion": "web"}]}
    ])");
    Json r = paginas::validar(entrada);
    std::vector<std::string> ids;
    for (const auto& p : r)
        for (const auto& b : p["botones"]) ids.push_back(b["id"]);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(ids[0], "uno");
    EXPECT_EQ(ids[4], "dos");
    // A generated id is "b" followed by eight lower-case hexadecimal digits.
    const std::regex nuevo("b[0-9a-f]{8}");
    for (int i : {1, 2, 3}) EXPECT_TRUE(std::regex_match(ids[i], nuevo)) << ids[i];
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 5u);
}

// ---- The save with backups ----

namespace {

// A temporary folder with a small configuration already in it. `tmp` has to be declared first,
// because members are initialized in order of declaration and both paths are built from it.
// `copias` is only named here, so a test can tell whether the save created the folder.
struct Carpeta {
    CarpetaTemporal tmp;
    std::filesystem::path archivo = tmp / "config.json";
    std::filesystem::path copias = tmp / "copias";
    Carpeta() {
        pruebas::escribir(archivo,
                          R"({"clave": "ABC123", "paginas": [{"nombre": "Vieja"}], "tema": {"id": "original"}})"
                          "\n");
    }
    // Sorted because directory iteration has no fixed order; the date in the names then puts the
    // oldest copy first. A missing folder gives an empty list, since iterating over it would
    // throw.
    std::vector<std::string> nombres() const {
        std::vector<std::string> r;
        if (!std::filesystem::exists(copias)) return r;
        for (const auto& e : std::filesystem::directory_iterator(copias)) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

// The button has no id, so finding one in the saved file proves that the validated list was
// written and not the raw input.
const Json NUEVAS = Json::parse(R"([{"nombre": "Nueva", "botones": [{"texto": "W", "accion": "web"}]}])");

}  // namespace

TEST(PaginasGuardar, GuardaConCopia) {
    Carpeta c;
    const std::string antes = pruebas::leer(c.archivo);
    paginas::guardar(c.archivo, NUEVAS);
    Json doc = Json::parse(pruebas::leer(c.archivo));
    EXPECT_EQ(doc["paginas"][0]["nombre"], "Nueva");
    EXPECT_TRUE(std::regex_match(doc["paginas"][0]["botones"][0]["id"].get<std::string>(), std::regex("b[0-9a-f]{8}")));
    // The key order is checked because people also see this file: `paginas` is replaced in place
    // and the keys around it stay where they were.
    std::vector<std::string> claves;
    for (auto it = doc.begin(); it != doc.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"clave", "paginas", "tema"}));
    EXPECT_EQ(pruebas::leer(c.archivo).back(), '\n');
    // No temporary sibling of the configuration may remain after a successful save.
    EXPECT_FALSE(std::filesystem::exists(c.tmp / "config.tmp"));

    auto n = c.nombres();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_TRUE(std::regex_match(n[0], std::regex(R"(config_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{3}\.json)"))) << n[0];
    // The backup is the old document parsed and written again with an indent of 2, not a byte
    // copy, which is why it lacks the final newline that config.json has.
    const std::string copia = pruebas::leer(c.copias / n[0]);
    EXPECT_NE(copia.back(), '\n');
    EXPECT_EQ(Json::parse(copia), Json::parse(antes));
    EXPECT_EQ(copia, json::escribir(Json::parse(antes), 2));
}

TEST(PaginasGuardar, FalloNoTocaNada) {
    Carpeta c;
    const std::string antes = pruebas::leer(c.archivo);
    // The list is validated before anything is written, so a refused list does not even create the
    // backup folder.
    EXPECT_THROW(paginas::guardar(c.archivo, Json(std::vector<Json>(51, Json{{"nombre", "P"}}))), ErrorValidacion);
    EXPECT_THROW(paginas::guardar(c.archivo, nullptr), ErrorValidacion);
    EXPECT_EQ(pruebas::leer(c.archivo), antes);
    EXPECT_FALSE(std::filesystem::exists(c.copias));

    CarpetaTemporal vacia;
    // A missing configuration is an error and not a reason to start a new one: neither the file
    // nor the backup folder appears.
    EXPECT_THROW(paginas::guardar(vacia / "config.json", NUEVAS), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(vacia / "config.json"));
    EXPECT_FALSE(std::filesystem::exists(vacia / "copias"));

    // A configuration that cannot be parsed stops the save and stays as it is, so its broken text
    // is not replaced by a document holding just the pages.
    pruebas::escribir(c.archivo, "{\"paginas\": [");
    EXPECT_THROW(paginas::guardar(c.archivo, NUEVAS), ErrorJson);
    EXPECT_EQ(pruebas::leer(c.archivo), "{\"paginas\": [");
}

TEST(PaginasGuardar, QuedanLasVeinteMasNuevas) {
    Carpeta c;
    std::filesystem::create_directory(c.copias);
    // Two-digit seconds keep the order of the names equal to the order of the dates.
    for (int i = 0; i < 25; ++i) {
        char n[64];
        std::snprintf(n, sizeof n, "config_2000-01-01_00-00-%02d_000.json", i);
        pruebas::escribir(c.copias / n, "{}");
    }
    pruebas::escribir(c.copias / "config_nota.json", "{}");
    pruebas::escribir(c.copias / "notas.json", "{}");
    // The 25 dated files, config_nota.json and the new copy make 27 names of the form
    // config_*.json. Keeping 20 removes the seven oldest, 00 to 06, so the list now starts at 07.
    paginas::guardar(c.archivo, NUEVAS);
    auto n = c.nombres();
    ASSERT_EQ(n.size(), 21u);  // 20 copies and notas.json
    EXPECT_EQ(n[0], "config_2000-01-01_00-00-07_000.json");
    // This name fits the backup pattern and takes one of the 20 places, though it has no date.
    // notas.json does not fit, so it is neither counted nor removed.
    EXPECT_EQ(n[19], "config_nota.json");
    EXPECT_EQ(n[20], "notas.json");
    EXPECT_TRUE(n[18].rfind("config_2", 0) == 0 && n[18] > "config_2000");  // the new copy

    // An unchanged list still adds a copy; the folder stays at 20 copies.
    paginas::guardar(c.archivo, Json::parse(pruebas::leer(c.archivo))["paginas"]);
    n = c.nombres();
    EXPECT_EQ(n.size(), 21u);
    EXPECT_EQ(n[0], "config_2000-01-01_00-00-08_000.json");
}

// Both saves read the whole document, change their own part and write everything back. Unless they
// exclude each other, one could write back an older state of the other's part, and a final value
// below would be lost.
TEST(PaginasGuardar, DosEscritoresNoPierdenCambios) {
    Carpeta c;
    std::thread a([&] {
        for (int i = 0; i < 30; ++i)
            paginas::guardar(c.archivo, Json::array({Json{{"nombre", "Hilo " + std::to_string(i)}}}));
    });
    std::thread b([&] {
        // The remainder keeps `rondas` between 1 and 12. The last turn, i = 30, stores 30 % 12 + 1
        // = 7.
        for (int i = 1; i <= 30; ++i) ajustes::guardar(c.archivo, Json{{"pomodoro", {{"rondas", i % 12 + 1}}}});
    });
    a.join();
    b.join();
    Json doc = Json::parse(pruebas::leer(c.archivo));
    // Each thread saves in order, so its last value must be in the file however the two
    // interleave.
    EXPECT_EQ(doc["paginas"][0]["nombre"], "Hilo 29");
    EXPECT_EQ(doc["ajustes"]["pomodoro"]["rondas"], 30 % 12 + 1);
    EXPECT_EQ(doc["clave"], "ABC123");
}

TEST(PaginasGuardar, CopiasPrivadasYEscritasEnteras) {
    Carpeta c;
    // With the umask at 0 nothing is masked out, so private modes can come only from the save
    // itself. The folder made below starts open to everyone, and its later 0700 shows that the
    // save also tightens an existing folder.
    const mode_t antes = ::umask(0);
    // What a kill in the middle of a backup's write could leave: its
    // temporary sibling, never a copy of the right name cut short.
    std::filesystem::create_directory(c.copias);
    pruebas::escribir(c.copias / "config_2000-01-01_00-00-00_000.tmp", "{\"a\"");
    paginas::guardar(c.archivo, NUEVAS);
    ::umask(antes);
    auto n = c.nombres();
    // Just the new copy is left, so the save also cleared the abandoned .tmp file.
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].substr(n[0].size() - 5), ".json");
    EXPECT_EQ(pruebas::modo(c.copias), 0700u);
    EXPECT_EQ(pruebas::modo(c.copias / n[0]), 0600u);
    EXPECT_EQ(pruebas::modo(c.archivo), 0600u);
}

TEST(PaginasGuardar, UnaCopiaQueNoSePuedeEscribirNoQuedaAMedias) {
    Carpeta c;
    Json grande = Json::parse(pruebas::leer(c.archivo));
    // Makes the document far larger than the 1000 bytes allowed below, so writing its backup
    // cannot finish.
    grande["notas"] = std::string(4000, 'n');
    pruebas::escribir(c.archivo, json::escribir(grande, 2) + "\n");
    const std::string antes = pruebas::leer(c.archivo);
    std::filesystem::create_directory(c.copias);
    // Files may not grow past 1000 bytes: the backup's write stops midway,
    // as a full disk or a kill would stop it.
    rlimit viejo{};
    ::getrlimit(RLIMIT_FSIZE, &viejo);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the save can turn into std::system_error.
    auto senal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit corto = viejo;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without privileges.
    corto.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &corto), 0);
    EXPECT_THROW(paginas::guardar(c.archivo, NUEVAS), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &viejo);
    ::signal(SIGXFSZ, senal);
    // The backup is written before the configuration is replaced, so its failure leaves the
    // original untouched.
    EXPECT_EQ(pruebas::leer(c.archivo), antes);
    // A leftover under another extension is tolerated at this point, but nothing cut short may
    // carry the name of a finished backup.
    for (const auto& n : c.nombres()) EXPECT_NE(n.substr(n.size() - 5), ".json") << "copia a medias: " << n;
    // The next save leaves one whole copy and nothing of the failed one.
    paginas::guardar(c.archivo, NUEVAS);
    auto n = c.nombres();
    ASSERT_EQ(n.size(), 1u);
    // The limit is back to its old value, so this copy holds the complete document, including the
    // long `notas` text that did not fit before.
    EXPECT_EQ(Json::parse(pruebas::leer(c.copias / n[0])), Json::parse(antes));
}
