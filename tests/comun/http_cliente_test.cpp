/*
 * Checks the HTTP client against a fake server that runs inside the test and records each request
 * it gets. Its handler picks the answer from the path, and the tests then look both at what the
 * client returned and at what reached the server. They cover JSON, redirects, status reasons, the
 * limit to loopback, credentials across origins, silence, large bodies and form encoding.
 */
#include "comun/http_cliente.hpp"

#include <gtest/gtest.h>

#include "apoyo/http_falso.hpp"
#include "comun/programa.hpp"

using namespace kestrin;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

namespace {
// Every test here runs as a test instance: only loopback is reachable.
struct HttpCliente : ::testing::Test {
    // A number other than 0 turns the test instance on and 0 turns it off again, so the limit does
    // not leak into other tests.
    void SetUp() override { programa::fijar_prueba_para_tests(41000); }
    void TearDown() override { programa::fijar_prueba_para_tests(0); }
};
}  // namespace

TEST_F(HttpCliente, PideYLeeJson) {
    // The path includes the query and is echoed in the JSON, so a test can tell which request was
    // answered in the end.
    HttpFalso f([](const PeticionFalsa& p) {
        if (p.ruta == "/mal") return RespuestaFalsa{404, "no", "text/plain", {}};
        if (p.ruta == "/roto") return RespuestaFalsa{200, "{", "application/json", {}};
        if (p.ruta == "/salto") return RespuestaFalsa{302, "", "text/plain", {{"Location", "/fin?x=1"}}};
        return RespuestaFalsa{200, R"({"ruta": ")" + p.ruta + R"("})", "application/json", {}};
    });
    EXPECT_EQ(http_cliente::leer_json(f.url() + "/a?b=c")["ruta"], "/a?b=c");
    // A relative Location is resolved against the server's address, and its query survives.
    EXPECT_EQ(http_cliente::leer_json(f.url() + "/salto")["ruta"], "/fin?x=1");
    try {
        http_cliente::leer_json(f.url() + "/mal");
        // Reached only if nothing was thrown.
        FAIL();
    } catch (const http_cliente::ErrorHttp& e) {
        EXPECT_EQ(e.estado(), 404);
        EXPECT_STREQ(e.what(), "Error HTTP 404");
    }
    // The status is 200, so this is a JSON error and not an HTTP one: callers can tell a bad
    // answer from a failed request.
    EXPECT_THROW(http_cliente::leer_json(f.url() + "/roto"), ErrorJson);
    // No User-Agent of the program's own unless asked for.
    EXPECT_EQ(f.peticiones()[0].cabeceras.count("user-agent"), 0u);

    http_cliente::Peticion p;
    p.metodo = "POST";
    p.url = f.url() + "/post";
    p.cuerpo = "a=1";
    p.agente = "Kestrin";
    p.cabeceras = {{"X-Uno", "1"}};
    auto r = http_cliente::pedir(p);
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.tipo, "application/json");
    // The POST was the last request sent, so it is the last one recorded.
    auto ultima = f.peticiones().back();
    EXPECT_EQ(ultima.metodo, "POST");
    EXPECT_EQ(ultima.cuerpo, "a=1");
    EXPECT_EQ(ultima.cabeceras["user-agent"], "Kestrin");
    EXPECT_EQ(ultima.cabeceras["x-uno"], "1");
}

TEST_F(HttpCliente, ElMotivoDeLaLineaDeEstado) {
    HttpFalso f([](const PeticionFalsa& p) {
        if (p.ruta == "/prohibido") return RespuestaFalsa{403, "", "text/plain", {}};
        if (p.ruta == "/raro") return RespuestaFalsa{418, "", "text/plain", {}, false, "Soy una tetera de verdad"};
        if (p.ruta == "/salto") return RespuestaFalsa{302, "", "text/plain", {{"Location", "/prohibido"}}};
        return RespuestaFalsa{200, "{}", "application/json", {}};
    });
    http_cliente::Peticion p;
    p.http11 = true;
    // "Soy una tetera de verdad" is no standard phrase, so the reason must come from the status
    // line itself, spaces included. For "/salto" the reason and status are those of the final 403,
    // not of the 302 before it.
    for (const auto& [ruta, estado, motivo] :
         {std::tuple{"/", 200L, "OK"}, std::tuple{"/prohibido", 403L, "Forbidden"},
          std::tuple{"/raro", 418L, "Soy una tetera de verdad"}, std::tuple{"/salto", 403L, "Forbidden"}}) {
        p.url = f.url() + ruta;
        const auto r = http_cliente::pedir(p);
        EXPECT_EQ(r.estado, estado) << ruta;
        EXPECT_EQ(r.motivo, motivo) << ruta;
    }
}

TEST_F(HttpCliente, SoloLoopbackEnUnaInstanciaDePrueba) {
    HttpFalso f([](const PeticionFalsa&) {
        return RespuestaFalsa{302, "", "text/plain", {{"Location", "http://10.255.255.1/x"}}};
    });
    // An address, a host name, and an IPv4 address written inside an IPv6 one, which must not slip
    // past the loopback check.
    for (std::string url :
         {"http://10.255.255.1/", "https://geocoding-api.open-meteo.com/v1/search", "http://[::ffff:10.0.0.1]/"}) {
        try {
            http_cliente::leer_json(url);
            ADD_FAILURE() << url;
        } catch (const http_cliente::ErrorHttp& e) {
            // rfind from position 0 tests the start of the text. The wording matters: a connection
            // that was tried and timed out would also throw, but with another message.
            EXPECT_EQ(std::string(e.what()).rfind("No se puede conectar con ", 0), 0u) << e.what();
        }
    }
    // A redirection out of loopback is refused before it is followed.
    EXPECT_THROW(http_cliente::leer_json(f.url() + "/"), http_cliente::ErrorHttp);
    // Only the request that got the redirect arrived; the three refused addresses left no trace
    // here.
    EXPECT_EQ(f.peticiones().size(), 1u);
    // The host is loopback, so it is the scheme that is refused.
    EXPECT_THROW(http_cliente::leer_json("ftp://127.0.0.1/"), http_cliente::ErrorHttp);
}

TEST_F(HttpCliente, UnaRedireccionAOtroOrigenNoLlevaLaAutorizacion) {
    // The handler needs the server's own port for its redirect, so it holds a reference to `f` and
    // reads it when a request comes in, once the server is up.
    HttpFalso f([&f](const PeticionFalsa& p) {
        if (p.ruta == "/aqui") return RespuestaFalsa{302, "", "text/plain", {{"Location", "/fin"}}};
        if (p.ruta == "/fuera")
            return RespuestaFalsa{
                // The same server under the name localhost: a different host makes it another
                // origin, while one list still records both hops.
                307, "", "text/plain", {{"Location", "http://localhost:" + std::to_string(f.puerto()) + "/fin"}}};
        return RespuestaFalsa{200, "{}", "application/json", {}};
    });
    for (const char* ruta : {"/aqui", "/fuera"}) {
        http_cliente::Peticion p;
        p.url = f.url() + ruta;
        p.cabeceras = {{"Authorization", "Bearer secreto"}, {"Client-Id", "c"}};
        EXPECT_EQ(http_cliente::pedir(p).estado, 200);
    }
    auto ps = f.peticiones();
    // Two requests a round: 0 and 1 are "/aqui" and its "/fin", 2 and 3 are "/fuera" and its
    // "/fin".
    ASSERT_EQ(ps.size(), 4u);
    EXPECT_EQ(ps[1].cabeceras["authorization"], "Bearer secreto");  // the same origin
    EXPECT_EQ(ps[3].ruta, "/fin");
    EXPECT_EQ(ps[3].cabeceras["host"].rfind("localhost:", 0), 0u);
    // The authorization is gone, not sent empty, while the ordinary Client-Id header still crosses
    // to the other origin.
    EXPECT_EQ(ps[3].cabeceras.count("authorization"), 0u);
    EXPECT_EQ(ps[3].cabeceras["client-id"], "c");
}

TEST_F(HttpCliente, SeRindeSinRespuestaYAnteUnCuerpoEnorme) {
    HttpFalso f([](const PeticionFalsa& p) {
        RespuestaFalsa r;
        // The server gives no answer to this path, so only the client's own limit can end the
        // wait.
        if (p.ruta == "/calla") r.sin_respuesta = true;
        else r.cuerpo = std::string(5000, 'x');
        return r;
    });
    EXPECT_THROW(http_cliente::leer_json(f.url() + "/calla", std::chrono::milliseconds(1000)), http_cliente::ErrorHttp);
    http_cliente::Peticion p;
    p.url = f.url() + "/grande";
    // The body has 5000 bytes, so a limit of 1000 is passed while it is being received.
    p.maximo = 1000;
    EXPECT_THROW(http_cliente::pedir(p), http_cliente::ErrorHttp);
    // Cut instead: the first bytes, with the answer's status.
    p.cortar = true;
    auto r = http_cliente::pedir(p);
    EXPECT_EQ(r.estado, 200);
    // Exactly the limit: what goes beyond byte 1000 is dropped, even from a block that crosses it.
    EXPECT_EQ(r.cuerpo, std::string(1000, 'x'));
}

TEST(HttpFormulario, Codifica) {
    // Spaces become +, and á becomes its two UTF-8 bytes, %C3%A1. The &, = and / inside a value
    // are escaped so that they cannot be taken for separators; ~ stays as it is.
    EXPECT_EQ(http_cliente::formulario({{"name", "San Sebastián de los Reyes"}, {"count", "1"}, {"x", "a&b=c/~"}}),
              "name=San+Sebasti%C3%A1n+de+los+Reyes&count=1&x=a%26b%3Dc%2F~");
}
