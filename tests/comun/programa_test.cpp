/*
 * Checks the program's fixed texts, its port, and how test mode narrows the hosts and service
 * addresses in use. A port passed to fijar_prueba_para_tests turns that mode on and 0 turns it
 * off; it outlives the call, so the tests that set it put it back to 0.
 */
#include "comun/programa.hpp"

#include <gtest/gtest.h>

#include "comun/servicios.hpp"
#include "modulos/claves_app.hpp"

using namespace kestrin;

TEST(Constantes, Textos) {
    EXPECT_EQ(programa::VERSION, "0.9");
    EXPECT_EQ(programa::COPIA, "KN-INSTALADOR-0.9");
    EXPECT_EQ(programa::AUTOR, "Velmora");
}

TEST(Constantes, PuertoDeLaInstanciaDePrueba) {
    programa::fijar_prueba_para_tests(9000);
    EXPECT_EQ(programa::PUERTO(), 9000);
    EXPECT_TRUE(programa::es_prueba());
    programa::fijar_prueba_para_tests(0);
    EXPECT_EQ(programa::PUERTO(), 8765);
}

TEST(Servicios, SoloLoopbackEnUnaInstanciaDePrueba) {
    for (const char* h : {"127.0.0.1", "127.5.6.7", "localhost", "LOCALHOST.", "::1", "[::1]"})
        EXPECT_TRUE(servicios::es_loopback(h)) << h;
    // A prefix match on localhost would wrongly accept localhost.evil.com.
    for (const char* h : {"10.0.0.1", "api.twitch.tv", "128.0.0.1", "::2", "localhost.evil.com", "0.0.0.0"})
        EXPECT_FALSE(servicios::es_loopback(h)) << h;
    programa::fijar_prueba_para_tests(9000);
    EXPECT_FALSE(servicios::permitido("api.twitch.tv"));
    EXPECT_TRUE(servicios::permitido("127.0.0.1"));
    // The variable counts only in test mode, and its final slash is dropped; with the mode off it
    // is still set but ignored.
    setenv("KESTRIN_URL_PRONOSTICO", "http://127.0.0.1:1234/", 1);
    EXPECT_EQ(servicios::url(servicios::Servicio::PRONOSTICO), "http://127.0.0.1:1234");
    programa::fijar_prueba_para_tests(0);
    EXPECT_EQ(servicios::url(servicios::Servicio::PRONOSTICO), "https://api.open-meteo.com");
    EXPECT_TRUE(servicios::permitido("api.twitch.tv"));
    unsetenv("KESTRIN_URL_PRONOSTICO");
}
