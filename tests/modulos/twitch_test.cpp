/*
 * Checks how the Twitch section of the configuration is read, shown to the tablet, changed and
 * stored. `datos` and `para_tablet` take a whole configuration and fill in defaults, the second
 * leaving tokens out, while `validar_opciones` merges a message into the stored section and
 * returns the new section. Protected tokens can be read back only under the user who stored them,
 * so a `UsuarioTemporal` has to exist before an account is protected, and a second one makes the
 * first one's tokens unreadable. The last test goes through config.json on disk and needs the
 * program folder set first.
 */
#include "modulos/twitch.hpp"

#include <gtest/gtest.h>

#include "comun/secretos.hpp"
#include "comun/usuario_temporal.hpp"
#include "modulos/claves_app.hpp"
#include "comun/documento.hpp"

using namespace kestrin;
using kestrin::pruebas::UsuarioTemporal;

namespace {

// The tests compare complete option sets, so a switch added to the module must be added here too.
const char* const SWITCHES[] = {"estado",     "chat_escribir", "clip",         "marcador",      "anuncio",
                                "titulo",     "encuestas",     "predicciones", "raid",          "escudo",
                                "modos_chat", "moderar",       "alertas",      "alertas_vibrar"};

Json todas() {
    Json r = Json::object();
    for (const char* n : SWITCHES) r[n] = true;
    return r;
}

// The two tokens share the prefix "token-de-", so one text search can detect either of them left
// in plain form.
Json cuenta() {
    return Json{{"access", "token-de-acceso"},
                {"refresh", "token-de-refresco"},
                {"id", "12345678"},
                {"login", "canal"},
                {"nombre", "Canal"}};
}

}  // namespace

TEST(Twitch, DatosPorDefecto) {
    // Each input is missing or has the wrong type at some level: null, a number or an array for
    // the section, text for the account, an array for the options. All give the same defaults as
    // an empty configuration.
    for (const char* d : {R"({})", R"({"twitch": null})", R"({"twitch": {}})", R"({"twitch": 0})", R"({"twitch": [1]})",
                          R"({"twitch": {"cuenta": "x", "opciones": [false]}})"}) {
        Json v = twitch::datos(Json::parse(d));
        Json esperado = {
            {"cuenta", Json::object()}, {"opciones", todas()}, {"sonido_alerta", ""}, {"donde_chat", "tablet"}};
        EXPECT_EQ(v.dump(), esperado.dump()) << d;
        Json t = twitch::para_tablet(Json::parse(d));
        // Whether an app id is available depends on the build, so the expected value is computed
        // and not fixed.
        Json tablet = {{"app", !claves_app::TWITCH_CLIENT_ID().empty()},
                       {"conectada", false},
                       {"login", ""},
                       {"nombre", ""},
                       {"opciones", todas()},
                       {"sonido_alerta", ""},
                       {"donde_chat", "tablet"}};
        EXPECT_EQ(t.dump(), tablet.dump()) << d;
    }
    // Known switches are read by truthiness: 0 turns clip off, while "no" is non-empty text and
    // leaves raid on. The unknown switch is dropped.
    Json v = twitch::datos(Json::parse(R"({"twitch": {"opciones": {"clip": 0, "raid": "no", "otra": false},
        "sonido_alerta": 5, "donde_chat": "luna", "otro": 1}})"));
    Json esperado = todas();
    esperado["clip"] = false;
    EXPECT_EQ(v["opciones"].dump(), esperado.dump());
    EXPECT_EQ(v["sonido_alerta"], 5);  // stored values taken unchecked
    EXPECT_EQ(v["donde_chat"], "luna");
    EXPECT_FALSE(v.contains("otro"));
}

TEST(Twitch, TabletSinTokens) {
    UsuarioTemporal u;
    Json config = Json::object();
    config["twitch"] = twitch::con_cuenta(Json::object(), cuenta());
    // The same account in two stored forms, protected and plain; neither may change what the
    // tablet sees.
    for (const Json& c : {config, Json{{"twitch", {{"cuenta", cuenta()}}}}}) {
        Json t = twitch::para_tablet(c);
        EXPECT_TRUE(t["conectada"]);
        EXPECT_EQ(t["login"], "canal");
        EXPECT_EQ(t["nombre"], "Canal");
        // The exact size makes a new field fail here, so nobody adds one without considering
        // whether the tablet may see it.
        EXPECT_EQ(t.size(), 7u);
        const std::string texto = t.dump();
        for (const char* secreto : {"token-de-acceso", "token-de-refresco", "12345678", "kestrin-protegido"})
            EXPECT_EQ(texto.find(secreto), std::string::npos) << secreto;
    }
    // A login alone does not make the account connected; the access token must not be empty.
    EXPECT_FALSE(
        twitch::para_tablet(Json::parse(R"({"twitch": {"cuenta": {"login": "x", "access": ""}}})"))["conectada"]);

    // Another user's tokens: no usable account.
    UsuarioTemporal otro;
    Json d = twitch::datos(config);
    EXPECT_EQ(d["cuenta"]["access"], "");
    EXPECT_FALSE(twitch::para_tablet(config)["conectada"]);
}

TEST(Twitch, ValidarOpciones) {
    UsuarioTemporal u;
    Json config = Json::parse(R"({"twitch": {"opciones": {"clip": false, "raro": 1}, "sonido_alerta": "a.mp3",
        "donde_chat": "pc", "mio": [1]}})");
    config["twitch"]["cuenta"] = twitch::con_cuenta(Json::object(), cuenta())["cuenta"];
    const Json cuenta_guardada = config["twitch"]["cuenta"];

    // The message overrides only what it names: alertas goes off, raid stays on because "no" is
    // truthy, and clip keeps its stored false. Unknown switches disappear whether sent or stored.
    Json s = twitch::validar_opciones(Json::parse(R"({"tipo": "twitch_opciones", "opciones": {"raid": "no",
        "alertas": 0, "nada": true}})"),
                                      config);
    Json esperado = todas();
    esperado["clip"] = false;
    esperado["alertas"] = false;
    EXPECT_EQ(s["opciones"].dump(), esperado.dump());
    EXPECT_EQ(s["cuenta"], cuenta_guardada);
    EXPECT_EQ(s["sonido_alerta"], "a.mp3");
    EXPECT_EQ(s["donde_chat"], "pc");
    // Unknown keys of the section itself survive a save, unlike in `datos`, which drops them.
    EXPECT_EQ(s["mio"], Json::array({1}));

    // Switches that are no object leave the stored ones exactly as stored.
    EXPECT_EQ(twitch::validar_opciones(Json{{"opciones", Json::array()}}, config)["opciones"],
              config["twitch"]["opciones"]);
    // With nothing sent and nothing stored, the defaults are not written into the section.
    EXPECT_FALSE(twitch::validar_opciones(Json::object(), Json::object()).contains("opciones"));

    // Pairs of given and stored value: 100 characters are cut to 80, null and 0 become empty text,
    // and 12 becomes "12".
    const std::pair<Json, Json> sonidos[] = {
        {std::string(100, 's'), std::string(80, 's')}, {nullptr, ""}, {0, ""}, {12, "12"}, {"ñandú.mp3", "ñandú.mp3"}};
    for (const auto& [dado, guardado] : sonidos)
        EXPECT_EQ(twitch::validar_opciones(Json{{"sonido_alerta", dado}}, config)["sonido_alerta"], guardado) << dado;
    EXPECT_EQ(twitch::validar_opciones(Json{{"donde_chat", "PC"}}, config)["donde_chat"], "pc");
    EXPECT_EQ(twitch::validar_opciones(Json{{"donde_chat", "tablet"}}, config)["donde_chat"], "tablet");
    // A null message changes nothing and must not raise an error.
    EXPECT_EQ(twitch::validar_opciones(Json(), config), config["twitch"]);
}

TEST(Twitch, TokensPlanosQuedanProtegidos) {
    UsuarioTemporal u;
    // Here the tokens are stored in plain form. They can be read as they are, and the next save
    // protects them even though the message only touches a switch.
    Json config = Json{{"twitch", {{"cuenta", cuenta()}, {"donde_chat", "pc"}}}};
    EXPECT_EQ(twitch::datos(config)["cuenta"], cuenta());
    Json s = twitch::validar_opciones(Json{{"opciones", {{"clip", false}}}}, config);
    EXPECT_EQ(s.dump().find("token-de-"), std::string::npos);
    EXPECT_EQ(s["cuenta"]["login"], "canal");
    EXPECT_EQ(s["cuenta"]["id"], "12345678");
    EXPECT_EQ(twitch::datos(Json{{"twitch", s}})["cuenta"], cuenta());
    // A second save must leave the protected text identical; protecting it again would wrap it
    // twice.
    EXPECT_EQ(twitch::validar_opciones(Json{{"opciones", {{"raid", false}}}}, Json{{"twitch", s}})["cuenta"],
              s["cuenta"]);
}

TEST(Twitch, GuardarYQuitarLaCuenta) {
    UsuarioTemporal u;
    pruebas::CarpetaTemporal programa;
    // Must come before the account is saved, since it decides which config.json is read and
    // written.
    programa::fijar_carpeta(programa.ruta());
    pruebas::escribir(programa / "config.json", R"({"clave": "ABC123", "paginas": [],
        "twitch": {"opciones": {"clip": false}, "sonido_alerta": "x.mp3", "donde_chat": "pc"}})");
    twitch::guardar_cuenta(cuenta());
    const std::string archivo = pruebas::leer(programa / "config.json");
    EXPECT_EQ(archivo.find("token-de-"), std::string::npos);
    Json doc = documento::cargar_config();
    EXPECT_EQ(twitch::datos(doc)["cuenta"], cuenta());
    EXPECT_EQ(doc["paginas"], Json::array());
    EXPECT_EQ(doc["twitch"]["donde_chat"], "pc");

    for (const Json& nada : {Json(), Json::object()}) {
        // Saved again in each round so that there is an account to remove; null and an empty
        // object must both remove it.
        twitch::guardar_cuenta(cuenta());
        twitch::guardar_cuenta(nada);
        Json d = documento::cargar_config();
        EXPECT_FALSE(d["twitch"].contains("cuenta"));
        // Only the one stored switch is there: removing the account must not expand the options
        // with defaults.
        EXPECT_EQ(d["twitch"]["opciones"], Json({{"clip", false}}));
        EXPECT_EQ(d["twitch"]["sonido_alerta"], "x.mp3");
        EXPECT_EQ(d["twitch"]["donde_chat"], "pc");
    }
}
