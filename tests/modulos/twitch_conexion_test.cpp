// The exchange with Twitch and the device-code sign-in, against a fake
// Twitch on loopback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "apoyo/twitch_falso.hpp"
#include "comun/http_cliente.hpp"
#include "comun/reloj.hpp"
#include "modulos/twitch.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

// Runs the sign-in without real waiting: `dormir` notes each requested sleep and moves the fake
// clock by that much, so a code's expiry is reached by sleeping alone and `siestas` shows the
// rhythm of the polls.
struct TwitchConexion : ::testing::Test {
    EntornoTwitch e;
    // A clock that only the wait's sleeps move.
    double ahora = 1'700'000'000.0;
    std::vector<double> siestas;
    twitch::Dormir dormir = [this](double s) {
        siestas.push_back(s);
        ahora += s;
    };
    void SetUp() override {
        reloj::fijar_para_tests([this] { return ahora; });
    }
    // The clock function refers to this fixture, so it must not stay installed after it.
    void TearDown() override { reloj::fijar_para_tests(nullptr); }
    // Builds a code as the sign-in start would return it. `dentro` is counted in seconds from the
    // fake clock's present, so a negative value gives a code that has already expired; `cada` is
    // the seconds between polls.
    Json codigo(double dentro = 1800, int cada = 5) {
        return Json{{"codigo", "ABCD-1234"},
                    {"url", "u"},
                    {"device_code", "DEV-SECRETO"},
                    {"cada", cada},
                    {"caduca", ahora + dentro}};
    }
    // Waiting, slowing down and refusal all arrive as a 400, so only the message tells them apart.
    static RespuestaFalsa pendiente(const char* que = "authorization_pending") {
        return json_falso(400, {{"status", 400}, {"message", que}});
    }
};

}  // namespace

TEST_F(TwitchConexion, ElIntercambioLlevaSusCabecerasYDevuelveCadaEstado) {
    e.twitch.fijar("GET /vacio", [](const PeticionFalsa&) {
        RespuestaFalsa r;
        r.estado = 204;
        return r;
    });
    // The body of an error answer need not be JSON: the status still comes back, with an empty
    // object as the body.
    e.twitch.fijar("GET /html", [](const PeticionFalsa&) {
        RespuestaFalsa r;
        r.estado = 502;
        r.tipo = "text/html";
        r.cuerpo = "<html>Bad gateway</html>";
        return r;
    });
    // The same kind of body, but with the status left at its default. Here text that is not JSON
    // throws instead of becoming an empty object.
    e.twitch.fijar("GET /roto", [](const PeticionFalsa&) {
        RespuestaFalsa r;
        r.cuerpo = "<html>";
        return r;
    });

    auto r = twitch::detalle::pedir(e.twitch.url() + "/vacio", "GET", std::nullopt, "tok");
    EXPECT_EQ(r.estado, 204);
    EXPECT_EQ(r.cuerpo, Json::object());
    r = twitch::detalle::pedir(e.twitch.url() + "/html");
    EXPECT_EQ(r.estado, 502);
    EXPECT_EQ(r.cuerpo, Json::object());
    EXPECT_THROW(twitch::detalle::pedir(e.twitch.url() + "/roto"), ErrorValidacion);

    // The last argument selects form encoding; without it the body goes out as JSON, as in the
    // next call.
    twitch::detalle::pedir(e.twitch.url() + "/form", "POST", Json{{"a", "b c"}, {"z", "ñ&"}}, "", true);
    twitch::detalle::pedir(e.twitch.url() + "/json", "PATCH", Json{{"title", "Año 🎉"}}, "tok");
    auto ps = e.twitch.peticiones();
    // The three GETs count too, including the one that threw, so the form is at index 3 and the
    // JSON at index 4.
    ASSERT_EQ(ps.size(), 5u);
    EXPECT_EQ(ps[0].cabeceras["authorization"], "Bearer tok");
    EXPECT_EQ(ps[0].cabeceras["client-id"], "cliente-de-prueba");
    EXPECT_EQ(ps[0].cabeceras["user-agent"], "Kestrin");
    EXPECT_EQ(ps[0].cabeceras.count("content-type"), 0u);
    // This call passed no token, so the header is left out rather than sent empty.
    EXPECT_EQ(ps[1].cabeceras.count("authorization"), 0u);
    // The '&' inside the value must become %26, or it would start another field. "ñ" is the two
    // UTF-8 bytes C3 B1.
    EXPECT_EQ(ps[3].cuerpo, "a=b+c&z=%C3%B1%26");
    EXPECT_EQ(ps[3].cabeceras["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(ps[4].metodo, "PATCH");
    EXPECT_EQ(ps[4].cabeceras["content-type"], "application/json");
    // Characters outside ASCII are escaped. The emoji lies above U+FFFF and so takes a surrogate
    // pair.
    EXPECT_EQ(ps[4].cuerpo, R"({"title":"A\u00f1o \ud83c\udf89"})");

    // No answer at all is no refusal: a transport error.
    const std::string muerto = "http://127.0.0.1:" + std::to_string(puertos_libres());
    EXPECT_THROW(twitch::detalle::pedir(muerto), http_cliente::ErrorHttp);
}

TEST_F(TwitchConexion, EmpezarPideUnCodigo) {
    // This answer has no address, interval or lifetime, so the result shows the defaults: the
    // activation page, 5 s and 1800 s.
    e.twitch.una_vez("POST /oauth2/device", json_falso(200, {{"user_code", "U"}, {"device_code", "D"}}));
    Json c = twitch::empezar_conexion();
    EXPECT_EQ(c.dump(), Json({{"codigo", "U"},
                              {"url", "https://www.twitch.tv/activate"},
                              {"device_code", "D"},
                              {"cada", 5},
                              {"caduca", ahora + 1800}})
                            .dump());
    auto p = e.twitch.de("POST /oauth2/device").at(0);
    // `formulario` with an empty name gives "=" and the encoded value; substr(1) drops the "=" and
    // leaves the value alone.
    EXPECT_EQ(p.cuerpo,
              "client_id=cliente-de-prueba&scopes=" + http_cliente::formulario({{"", twitch::PERMISOS}}).substr(1));

    // An interval below a second counts as one.
    e.twitch.una_vez(
        "POST /oauth2/device",
        json_falso(200, {{"user_code", "U"}, {"device_code", "D"}, {"interval", 0.5}, {"expires_in", 60}}));
    c = twitch::empezar_conexion();
    EXPECT_EQ(c["cada"], 1);
    EXPECT_EQ(c["caduca"], ahora + 60);

    // The reason shown is Twitch's message, or the status number when the body has none.
    e.twitch.una_vez("POST /oauth2/device", json_falso(400, Json::object()));
    EXPECT_EQ(rechazo(twitch::empezar_conexion), "Twitch no ha dado un código: 400");
    e.twitch.una_vez("POST /oauth2/device", json_falso(400, {{"message", "invalid client"}}));
    EXPECT_EQ(rechazo(twitch::empezar_conexion), "Twitch no ha dado un código: invalid client");
    // A 200 without the code is no refusal of Twitch's.
    e.twitch.una_vez("POST /oauth2/device", json_falso(200, {{"user_code", "U"}}));
    EXPECT_EQ(rechazo(twitch::empezar_conexion), "otro");

    // Without the client id nothing reaches Twitch.
    const auto antes = e.twitch.peticiones().size();
    VariableTemporal sin_id("KESTRIN_TWITCH_CLIENT_ID", "");
    EXPECT_EQ(rechazo(twitch::empezar_conexion), "Falta el Client ID de Kestrin en Twitch (lo pone el desarrollador)");
    // The fake still holds the requests of the steps above, so the check is for an unchanged
    // count, not for zero.
    EXPECT_EQ(e.twitch.peticiones().size(), antes);
}

TEST_F(TwitchConexion, LaEsperaAlargaElIntervaloTrasSlowDownYGuardaLaCuenta) {
    // Four refusals are queued; the fifth poll gets the fake's usual answer, which carries the
    // tokens.
    e.twitch.una_vez("POST /oauth2/token", pendiente());
    e.twitch.una_vez("POST /oauth2/token", pendiente("slow_down"));
    e.twitch.una_vez("POST /oauth2/token", pendiente());
    e.twitch.una_vez("POST /oauth2/token", pendiente("slow_down"));
    const Json m = twitch::esperar_codigo(codigo(), dormir);
    EXPECT_EQ(m.dump(), R"({"tipo":"twitch_codigo","listo":"Ana"})");
    // Each poll comes after a sleep, and each slow_down adds 5 s for good: 5 (pending), 5
    // (slow_down), 10 (pending), 10 (slow_down), 15 (tokens).
    EXPECT_EQ(siestas, (std::vector<double>{5, 5, 10, 10, 15}));

    auto poll = e.twitch.de("POST /oauth2/token").at(0);
    EXPECT_EQ(leer_formulario(poll.cuerpo),
              (std::map<std::string, std::string>{{"client_id", "cliente-de-prueba"},
                                                  {"scopes", twitch::PERMISOS},
                                                  {"device_code", "DEV-SECRETO"},
                                                  {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
    // The map above loses the order of the fields, so the first one is checked on the raw text.
    EXPECT_EQ(poll.cuerpo.rfind("client_id=", 0), 0u);
    auto lookup = e.twitch.de("GET /helix/users").at(0);
    // No user is named in the query: the new token alone says whose account it is.
    EXPECT_EQ(lookup.ruta, "/helix/users");
    EXPECT_EQ(lookup.cabeceras["authorization"], "Bearer acceso-1");

    // Stored, with its tokens protected.
    const std::string archivo = leer(e.programa / "config.json");
    // The file must not show the tokens as plain text, yet reading the account back below must
    // give them unchanged.
    EXPECT_EQ(archivo.find("acceso-1"), std::string::npos);
    EXPECT_EQ(archivo.find("refresco-1"), std::string::npos);
    EXPECT_EQ(twitch::cuenta_guardada(), EntornoTwitch::cuenta_ana());
}

TEST_F(TwitchConexion, LaEsperaTerminaConElMotivoOCaducada) {
    // Refused: Twitch's reason for every tablet.
    e.twitch.una_vez("POST /oauth2/token", pendiente("access_denied"));
    EXPECT_EQ(twitch::esperar_codigo(codigo(), dormir).dump(),
              R"({"tipo":"twitch_codigo","fallo":"No se pudo conectar: access_denied"})");
    // A server error ends the wait at once like a refusal; it is not taken as still pending.
    e.twitch.una_vez("POST /oauth2/token", json_falso(500, Json::object()));
    EXPECT_EQ(twitch::esperar_codigo(codigo(), dormir)["fallo"], "No se pudo conectar: 500");

    // Already expired: no poll at all.
    const auto antes = e.twitch.peticiones().size();
    // The two waits above left their sleeps here, and the checks below are about the next wait
    // only.
    siestas.clear();
    EXPECT_EQ(twitch::esperar_codigo(codigo(-1), dormir).dump(),
              R"({"tipo":"twitch_codigo","fallo":"El código ha caducado: pide otro"})");
    EXPECT_TRUE(siestas.empty());
    EXPECT_EQ(e.twitch.peticiones().size(), antes);

    // Still pending at the end: the poll that starts before the expiry still goes.
    e.twitch.fijar("POST /oauth2/token", [](const PeticionFalsa&) { return pendiente(); });
    EXPECT_EQ(twitch::esperar_codigo(codigo(12), dormir)["fallo"], "El código ha caducado: pide otro");
    // With 12 s to live, the expiry is checked at 0, 5 and 10 s, and each time another sleep
    // starts. The third poll goes out at 15 s, and only the check after it ends the wait.
    EXPECT_EQ(siestas, (std::vector<double>{5, 5, 5}));
    EXPECT_FALSE(e.config()["twitch"].contains("cuenta"));
}

TEST_F(TwitchConexion, SinUsuarioNoSeGuardaNingunaCuenta) {
    // In these cases the tokens are granted and only the user lookup goes wrong. Even a 200 fails
    // when its list is empty, since there is no user to store.
    const std::pair<RespuestaFalsa, std::string> casos[] = {
        {json_falso(401, {{"message", "Invalid OAuth token"}}), "No se pudo conectar: Invalid OAuth token"},
        {json_falso(503, Json::object()), "No se pudo conectar: 503"},
        {json_falso(200, {{"data", Json::array()}}), "No se pudo conectar: 200"},
    };
    for (const auto& [usuario, fallo] : casos) {
        e.twitch.una_vez("GET /helix/users", usuario);
        EXPECT_EQ(twitch::esperar_codigo(codigo(), dormir)["fallo"], fallo);
        // Nothing may have been saved yet, so the "twitch" section is looked for before it is
        // read.
        EXPECT_FALSE(e.config().contains("twitch") && e.config()["twitch"].contains("cuenta")) << fallo;
    }
    // A token answer without its token is no answer: the wait stops, nothing to tell.
    e.twitch.una_vez("POST /oauth2/token", json_falso(200, {{"refresh_token", "r"}}));
    // The exception leaves `esperar_codigo`, so here no message with a "fallo" comes back, unlike
    // in the cases above.
    EXPECT_EQ(rechazo([&] { twitch::esperar_codigo(codigo(), dormir); }), "otro");
}

TEST_F(TwitchConexion, LaRenovacionCambiaLosTokensOLosDeja) {
    Json c = EntornoTwitch::cuenta_ana();
    // Renewal changes the account in place and returns whether it worked.
    EXPECT_TRUE(twitch::detalle::renovar(c));
    EXPECT_EQ(c["access"], "acceso-2");
    EXPECT_EQ(c["refresh"], "refresco-2");
    EXPECT_EQ(
        leer_formulario(e.twitch.de("POST /oauth2/token").at(0).cuerpo),
        (std::map<std::string, std::string>{
            {"client_id", "cliente-de-prueba"}, {"grant_type", "refresh_token"}, {"refresh_token", "refresco-1"}}));

    // An answer without a new refresh token keeps the one already held, which the next renewal
    // needs.
    e.twitch.una_vez("POST /oauth2/token", json_falso(200, {{"access_token", "acceso-3"}}));
    EXPECT_TRUE(twitch::detalle::renovar(c));
    EXPECT_EQ(c["access"], "acceso-3");
    EXPECT_EQ(c["refresh"], "refresco-2");

    e.twitch.una_vez("POST /oauth2/token", json_falso(400, {{"message", "Invalid refresh token"}}));
    // Copied first to show that a refused renewal leaves the whole account as it was, both tokens
    // included.
    const Json antes = c;
    EXPECT_FALSE(twitch::detalle::renovar(c));
    EXPECT_EQ(c, antes);
}
