/*
 * Checks which addresses count as public, what a test instance may resolve, and that requests with
 * solo_internet refuse local hosts, redirects included. The request tests run against HttpFalso
 * servers on loopback, which are themselves local, so KESTRIN_RED_PERMITIDA has to open a host and
 * port before one can be reached. That variable works only in test mode, which the fixture
 * switches on and off.
 */
#include "comun/red_local.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/http_cliente.hpp"
#include "comun/programa.hpp"

using namespace kestrin;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

TEST(RedLocal, QueDireccionesSonPublicas) {
    // Addresses as data only: nothing here is contacted.
    const std::vector<std::pair<const char*, bool>> casos = {
        {"8.8.8.8", true},
        {"1.1.1.1", true},
        {"100.64.0.1", true},  // shared space: public
        {"100.127.255.255", true},
        {"192.0.0.9", true},
        {"223.255.255.1", true},
        {"127.0.0.1", false},
        {"127.9.9.9", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"172.32.0.1", true},
        {"192.168.1.10", false},
        {"169.254.1.1", false},
        {"0.0.0.0", false},
        {"192.0.0.1", false},
        {"192.0.2.7", false},
        {"198.18.0.1", false},
        {"198.19.255.1", false},
        {"198.51.100.2", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"::1", false},
        {"[::1]", false},
        {"::", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"2001::1", false},
        {"2001:3::1", true},
        {"2606:4700::1111", true},
        {"2a00:1450:4003::1", true},
        {"::ffff:127.0.0.1", false},
        {"::ffff:192.168.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::808:808", true},
        {"64:ff9b::7f00:1", false},
        {"64:ff9b:1::1", false},
        {"no es una dirección", false},
        {"", false},
        {"1.2.3", false},
    };
    for (const auto& [ip, publica] : casos) EXPECT_EQ(red_local::es_publica(ip), publica) << ip;
}

TEST(RedLocal, EnUnaPruebaSoloSeResuelveLocalhostYPasaLoPermitido) {
    programa::fijar_prueba_para_tests(41000);
    EXPECT_EQ(red_local::resolver("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    // Brackets around an IPv6 literal are removed in the result.
    EXPECT_EQ(red_local::resolver("[::1]"), std::vector<std::string>{"::1"});
    EXPECT_THROW(red_local::resolver("example.org"), std::runtime_error);
    // The machine may map localhost to IPv4, IPv6 or both, so only a non-empty answer is required.
    EXPECT_FALSE(red_local::resolver("localhost").empty());
    {
        // Entries are separated by commas, with a space allowed. IPv6 hosts are bracketed in the
        // list but passed bare to the check.
        pruebas::VariableTemporal permitida("KESTRIN_RED_PERMITIDA", "127.0.0.1:5000, [::1]:6000");
        EXPECT_TRUE(red_local::permitida_en_prueba("127.0.0.1", 5000));
        EXPECT_TRUE(red_local::permitida_en_prueba("::1", 6000));
        // Host and port must both match; an open port 5000 does not open 5001.
        EXPECT_FALSE(red_local::permitida_en_prueba("127.0.0.1", 5001));
        programa::fijar_prueba_para_tests(0);
        EXPECT_FALSE(red_local::permitida_en_prueba("127.0.0.1", 5000));  // honoured only in a test instance
    }
    programa::fijar_prueba_para_tests(0);
}

namespace {
struct PeticionMirada : ::testing::Test {
    void SetUp() override { programa::fijar_prueba_para_tests(41000); }
    // TearDown runs even after a failed assertion, so test mode does not leak into later tests.
    void TearDown() override { programa::fijar_prueba_para_tests(0); }
    // A host given in sin_mirar is exempt from the local network check; the empty default exempts
    // none.
    static http_cliente::Respuesta pedir(const std::string& url, std::string sin_mirar = "") {
        http_cliente::Peticion p;
        p.url = url;
        p.solo_internet = true;
        p.host_sin_mirar = std::move(sin_mirar);
        return http_cliente::pedir(p);
    }
};
}  // namespace

TEST_F(PeticionMirada, LaRedLocalNoSeContactaNiTrasUnSalto) {
    HttpFalso destino([](const PeticionFalsa&) { return RespuestaFalsa{200, "dentro", "text/plain", {}}; });
    // The handler holds destino by reference, so destino is declared first and destroyed last.
    HttpFalso salto([&](const PeticionFalsa&) {
        return RespuestaFalsa{302, "", "text/plain", {{"Location", destino.url() + "/x"}}};
    });
    // The PC itself is local: refused before anything is sent.
    EXPECT_THROW(pedir(destino.url() + "/a"), http_cliente::ErrorRedLocal);
    EXPECT_TRUE(destino.peticiones().empty());
    // Let through, the first host answers; its redirect to another local
    // address is refused before that one is contacted.
    pruebas::VariableTemporal permitida("KESTRIN_RED_PERMITIDA", "127.0.0.1:" + std::to_string(salto.puerto()));
    EXPECT_THROW(pedir(salto.url() + "/a"), http_cliente::ErrorRedLocal);
    EXPECT_EQ(salto.peticiones().size(), 1u);
    EXPECT_TRUE(destino.peticiones().empty());
    // The host the user named is left alone.
    EXPECT_EQ(pedir(destino.url() + "/b", "127.0.0.1").cuerpo, "dentro");
}

TEST_F(PeticionMirada, LoPermitidoSeDescarga) {
    // The body echoes the requested path, which shows that it arrived unchanged.
    HttpFalso f([](const PeticionFalsa& p) { return RespuestaFalsa{200, p.ruta, "text/plain", {}}; });
    pruebas::VariableTemporal permitida("KESTRIN_RED_PERMITIDA", "127.0.0.1:" + std::to_string(f.puerto()));
    EXPECT_EQ(pedir(f.url() + "/sonido.mp3").cuerpo, "/sonido.mp3");
    // A name other than localhost is never resolved in a test instance.
    EXPECT_THROW(pedir("http://ejemplo.invalid/x"), http_cliente::ErrorHttp);
}
