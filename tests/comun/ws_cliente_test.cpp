// The WebSocket client against small servers on loopback: messages both
// ways, a receive limit that keeps the connection, the peer's close code,
// the size limit, failures told apart, wss with its checks, and the
// loopback-only rule of a test instance.
#include "comun/ws_cliente.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "apoyo/ws_falso.hpp"
#include "comun/programa.hpp"
#include "modulos/https.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;
using ws_cliente::ErrorWs;
using ws_cliente::Fallo;

namespace {

// The failure an operation ends with.
template <class F>
std::optional<ErrorWs> fallo_de(F&& f) {
    // Only ErrorWs is turned into a result; any other exception goes on to the test framework and
    // fails the test. An empty result means that the operation ended without a failure.
    try {
        f();
    } catch (const ErrorWs& e) {
        return e;
    }
    return std::nullopt;
}

std::string url(int puerto, const std::string& resto = "/") {
    return "ws://127.0.0.1:" + std::to_string(puerto) + resto;
}

// Makes the process a test instance for the length of each test and puts the number back to 0
// afterwards, so that the setting does not leak into other tests of the same binary.
class WsCliente : public ::testing::Test {
protected:
    void SetUp() override { programa::fijar_prueba_para_tests(1); }
    void TearDown() override { programa::fijar_prueba_para_tests(0); }
};

}  // namespace

TEST(WsDestino, AddressesRead) {
    struct Caso {
        const char* url;
        bool seguro;
        const char* host;
        int puerto;
        const char* ruta;
    };
    // The scheme is read in any case, the fragment is dropped, IPv6 brackets are taken off, and a
    // query without a path gets a "/" before it. Port 0 stands for an address that names none.
    const Caso buenos[] = {
        {"ws://localhost:4455", false, "localhost", 4455, "/"},
        {"WSS://eventsub.example/ws?keepalive=10#x", true, "eventsub.example", 0, "/ws?keepalive=10"},
        {"ws://[::1]:9/a", false, "::1", 9, "/a"},
        {"ws://h?q=1", false, "h", 0, "/?q=1"},
    };
    for (const auto& c : buenos) {
        const auto d = ws_cliente::destino_de(c.url);
        EXPECT_EQ(d.seguro, c.seguro) << c.url;
        EXPECT_EQ(d.host, c.host) << c.url;
        EXPECT_EQ(d.puerto, c.puerto) << c.url;
        EXPECT_EQ(d.ruta, c.ruta) << c.url;
    }
    // An explicit port 0 is refused, so a 0 in the result can only mean that no port was given.
    // 70000 is past the 16-bit range, and an IPv6 address without brackets cannot be told from its
    // port.
    for (const char* malo : {"http://h/", "ws://", "ws://h:0", "ws://h:70000", "ws://h:x", "ws://u@h/", "ws://a b/",
                             "ws://[::1", "ws://::1:9/"}) {
        auto e = fallo_de([&] { ws_cliente::destino_de(malo); });
        ASSERT_TRUE(e) << malo;
        EXPECT_EQ(e->tipo(), Fallo::PROTOCOLO) << malo;
    }
}

TEST_F(WsCliente, MessagesBothWaysAndAReceiveLimitThatKeepsTheConnection) {
    std::atomic<bool> seguir{false};
    WsFalso s([&](ConexionFalsa& c, int) {
        c.enviar("hola " + c.ruta + " " + c.cabeceras["user-agent"] + " " + c.cabeceras["x-prueba"]);
        while (auto m = c.recibir()) {
            // The answer is held until the test sets `seguir`, so the short receive below runs out
            // with nothing to read. The handler takes one message at a time, so "otro" waits
            // behind this one and the replies keep their order.
            if (*m == "tarde") {
                while (!seguir) std::this_thread::sleep_for(5ms);
                c.enviar("por fin");
            } else {
                c.enviar("eco " + *m);
            }
        }
    });
    ws_cliente::Cliente c;
    ws_cliente::Opciones op;
    op.agente = "Kestrin";
    op.cabeceras = {{"X-Prueba", "sí"}};
    c.abrir(url(s.puerto(), "/ruta?a=1"), op);
    EXPECT_TRUE(c.abierto());
    EXPECT_EQ(c.recibir(2s), "hola /ruta?a=1 Kestrin sí");
    c.enviar(std::string(70000, 'x'));  // fragmented by the client, whole for the server
    // The 70000 bytes sent plus the 4 of "eco ".
    EXPECT_EQ(c.recibir(2s)->size(), 70004u);
    c.enviar("tarde");
    EXPECT_EQ(c.recibir(50ms), std::nullopt);  // nothing yet, the connection stays
    EXPECT_TRUE(c.abierto());
    c.enviar("otro");
    seguir = true;
    EXPECT_EQ(c.recibir(2s), "por fin");
    EXPECT_EQ(c.recibir(2s), "eco otro");
    c.cerrar(1000);
    EXPECT_FALSE(c.abierto());
    EXPECT_EQ(c.codigo_cierre(), 1000);
}

TEST_F(WsCliente, ThePeersCloseCodeAndTheSizeLimit) {
    // `n` tells the connections apart, counting from 1, and each block below opens exactly one.
    // The blocks must therefore keep their order: close with 4009, a message of 2000 bytes, a cut
    // without a close frame, close with 1000.
    WsFalso s([](ConexionFalsa& c, int n) {
        if (n == 1) return c.cerrar(4009, "Authentication failed.");
        if (n == 2) return c.enviar(std::string(2000, 'g'));
        if (n == 4) return c.cerrar(1000);
        c.cortar();
    });
    {
        ws_cliente::Cliente c;
        c.abrir(url(s.puerto()));
        auto e = fallo_de([&] { c.recibir(2s); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->tipo(), Fallo::CERRADA);
        EXPECT_EQ(e->codigo(), 4009);
        // A close the peer chose to make is not a network failure, so a caller can tell it from a
        // lost connection.
        EXPECT_FALSE(e->de_red());
        EXPECT_EQ(c.codigo_cierre(), 4009);
        EXPECT_EQ(c.motivo_cierre(), "Authentication failed.");
        EXPECT_FALSE(c.abierto());
        // Sending after the peer's close reports the same kind of failure as the receive did.
        EXPECT_EQ(fallo_de([&] { c.enviar("x"); })->tipo(), Fallo::CERRADA);
    }
    {
        ws_cliente::Cliente c;
        ws_cliente::Opciones op;
        // Half of the 2000 bytes the second connection sends.
        op.maximo = 1000;
        c.abrir(url(s.puerto()), op);
        EXPECT_EQ(fallo_de([&] { c.recibir(2s); })->tipo(), Fallo::TAMANO);
    }
    {
        ws_cliente::Cliente c;
        c.abrir(url(s.puerto()));
        auto e = fallo_de([&] { c.recibir(2s); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->tipo(), Fallo::CERRADA);  // gone without a close frame
        // WebSocket reserves 1006 for a connection that ended without a close frame; it is never
        // sent by a peer.
        EXPECT_EQ(e->codigo(), 1006);
    }
    {
        // A close frame read only after the peer has gone: still its close.
        ws_cliente::Cliente c;
        c.abrir(url(s.puerto()));
        std::this_thread::sleep_for(900ms);
        auto e = fallo_de([&] { c.recibir(2s); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->tipo(), Fallo::CERRADA) << e->what();
        EXPECT_EQ(e->codigo(), 1000);
    }
}

TEST_F(WsCliente, KeepAlivePingsHoldAQuietConnectionAndGiveUpOnADeafPeer) {
    ws_cliente::Opciones op;
    op.ping = 100ms;
    // A peer that reads, so answers every ping, but never sends.
    WsFalso atento([](ConexionFalsa& c, int) {
        while (c.recibir()) {
        }
    });
    ws_cliente::Cliente c;
    c.abrir(url(atento.puerto()), op);
    // The six waits add up to about 600 ms, several ping intervals, so a ping taken for unanswered
    // would show here as an exception instead of an empty result.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.recibir(100ms), std::nullopt);
    EXPECT_TRUE(c.abierto());
    // Closing does not wait for the keep-alive's own timer.
    ws_cliente::Opciones largo;
    // If closing waited for this timer it would take up to a minute, far over the 5 s allowed
    // below.
    largo.ping = 60s;
    ws_cliente::Cliente l;
    l.abrir(url(atento.puerto()), largo);
    EXPECT_EQ(l.recibir(10ms), std::nullopt);
    const auto antes = std::chrono::steady_clock::now();
    l.cerrar();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
    // A peer that never reads: no answer to the ping.
    std::atomic<bool> fin{false};
    WsFalso sordo([&fin](ConexionFalsa&, int) {
        while (!fin) std::this_thread::sleep_for(5ms);
    });
    ws_cliente::Cliente d;
    d.abrir(url(sordo.puerto()), op);
    // A receive limit that merely runs out returns nullopt, so an ErrorWs of type TIEMPO here
    // comes from the unanswered ping.
    auto e = fallo_de([&] { d.recibir(3s); });
    // Set before the ASSERT, which may leave the test: the handler loops until it sees this, and
    // must be able to end when `sordo` is destroyed.
    fin = true;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo(), Fallo::TIEMPO);
    EXPECT_FALSE(d.abierto());
}

TEST_F(WsCliente, FailuresOfTheOpeningToldApart) {
    // Nothing listening.
    int libre;
    {
        WsFalso s([](ConexionFalsa&, int) {});
        // The server goes at the end of the block, which leaves a port that was just free and has
        // no listener.
        libre = s.puerto();
    }
    auto e = fallo_de([&] { ws_cliente::Cliente().abrir(url(libre)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo(), Fallo::RED);
    EXPECT_TRUE(e->de_red());
    // The error text must not repeat the address. The port stands for it here; below, it is the
    // token in the query.
    EXPECT_EQ(std::string(e->what()).find(std::to_string(libre)), std::string::npos);
    // An HTTP server that declines the upgrade.
    HttpFalso http([](const PeticionFalsa&) {
        RespuestaFalsa r;
        r.estado = 404;
        r.cuerpo = "no";
        return r;
    });
    e = fallo_de([&] { ws_cliente::Cliente().abrir(url(http.puerto(), "/secreto?token=abc")); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo(), Fallo::RECHAZO);
    // For a refused upgrade the code is the HTTP status, not a WebSocket close code.
    EXPECT_EQ(e->codigo(), 404);
    EXPECT_FALSE(e->de_red());
    EXPECT_EQ(std::string(e->what()).find("token"), std::string::npos);
    // A server that never answers the upgrade: the opening's limit.
    HttpFalso mudo([](const PeticionFalsa&) {
        RespuestaFalsa r;
        r.sin_respuesta = true;
        return r;
    });
    ws_cliente::Opciones op;
    // Short, to keep the test quick; the 5 s bound below only shows that this limit was used, with
    // room for a slow machine.
    op.espera = 200ms;
    const auto antes = std::chrono::steady_clock::now();
    e = fallo_de([&] { ws_cliente::Cliente().abrir(url(mudo.puerto()), op); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo(), Fallo::TIEMPO);
    EXPECT_TRUE(e->de_red());
    EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
}

TEST_F(WsCliente, ATestInstanceReachesOnlyLoopback) {
    // The numeric addresses come from ranges reserved for documentation. The type expected is
    // PROHIBIDA, not RED or TIEMPO, so the rule itself has to stop the connection.
    for (const char* u : {"ws://192.0.2.1:4455/", "wss://eventsub.example/ws", "ws://[2001:db8::1]/"}) {
        auto e = fallo_de([&] { ws_cliente::Cliente().abrir(u); });
        ASSERT_TRUE(e) << u;
        EXPECT_EQ(e->tipo(), Fallo::PROHIBIDA) << u;
        // Counts as a network failure, so a caller that only asks de_red() treats it like an
        // unreachable host.
        EXPECT_TRUE(e->de_red());
    }
    WsFalso s([](ConexionFalsa& c, int) { c.enviar("ok"); });
    ws_cliente::Cliente c;
    c.abrir("ws://localhost:" + std::to_string(s.puerto()) + "/");
    EXPECT_EQ(c.recibir(2s), "ok");
}

TEST_F(WsCliente, SecureConnectionsCheckTheCertificateAndTheHost) {
    CarpetaTemporal carpeta;
    // The same PEM is given to both servers and written out as the authority file, so trust
    // depends only on which file SSL_CERT_FILE names.
    const std::string pem = https::detalle::crear({});
    escribir(carpeta / "ca.pem", pem);
    auto manejador = [](ConexionFalsa& c, int) {
        c.enviar("seguro " + c.cabeceras["host"]);
        // Waits for the client, so that the handler does not end right after its greeting.
        c.recibir();
    };
    WsFalso s(manejador, pem);
    // The same certificate on a second loopback address: trust succeeds there, and only the check
    // of the address can refuse it.
    WsFalso otra(manejador, pem, "127.0.0.2");
    const std::string puerto = std::to_string(s.puerto());
    const char* antes = std::getenv("SSL_CERT_FILE");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards `antes` is only
    // tested for null.
    const std::string guardado = antes ? antes : "";

    // Not trusted: refused.
    ::setenv("SSL_CERT_FILE", (carpeta / "nada.pem").c_str(), 1);
    // nada.pem is never written, so nothing vouches for the server's certificate.
    auto e = fallo_de([&] { ws_cliente::Cliente().abrir("wss://localhost:" + puerto + "/"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo(), Fallo::TLS);

    // Trusted, by name and by address.
    ::setenv("SSL_CERT_FILE", (carpeta / "ca.pem").c_str(), 1);
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        ws_cliente::Cliente c;
        c.abrir("wss://" + host + ":" + puerto + "/");
        // The Host header echoed by the server carries the port as well, as it is not the default
        // one.
        EXPECT_EQ(c.recibir(2s), "seguro " + host + ":" + puerto);
    }
    // Trusted, but not issued for that address.
    e = fallo_de([&] { ws_cliente::Cliente().abrir("wss://127.0.0.2:" + std::to_string(otra.puerto()) + "/"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo(), Fallo::TLS);

    // Put back for the tests that follow in this process. A variable that was not set is removed,
    // since an empty value is not the same as none.
    if (antes) ::setenv("SSL_CERT_FILE", guardado.c_str(), 1);
    else ::unsetenv("SSL_CERT_FILE");
}
