/*
 * Checks the program's fixed texts, its port, and which hosts and service addresses it may use.
 * The last two depend on one process-wide trial port: a value such as 9000 makes a test instance,
 * and 0 restores the normal one. Tests that set it must put 0 back.
 */
#include "modulos/modulos.hpp"

#include <gtest/gtest.h>

#include "comun/servicios.hpp"
#include "modulos/claves_app.hpp"

using namespace kestrin;

TEST(Constantes, Textos) {
    EXPECT_EQ(modulos::VERSION, "0.9");
    EXPECT_EQ(modulos::COPIA, "KN-INSTALADOR-0.9");
    EXPECT_EQ(modulos::AUTOR, "Velmora");
}

TEST(Constantes, PuertoDeLaInstanciaDePrueba) {
    modulos::fijar_prueba_para_tests(9000);
    EXPECT_EQ(modulos::PUERTO(), 9000);
    EXPECT_TRUE(modulos::es_prueba());
    modulos::fijar_prueba_para_tests(0);
    EXPECT_EQ(modulos::PUERTO(), 8765);
}

TEST(Servicios, SoloLoopbackEnUnaInstanciaDePrueba) {
    for (const char* h : {"127.0.0.1", "127.5.6.7", "localhost", "LOCALHOST.", "::1", "[::1]"})
        EXPECT_TRUE(servicios::es_loopback(h)) << h;
    for (const char* h : {"10.0.0.1", "api.twitch.tv", "128.0.0.1", "::2", "localhost.evil.com", "0.0.0.0"})
        EXPECT_FALSE(servicios::es_loopback(h)) << h;
    modulos::fijar_prueba_para_tests(9000);
    EXPECT_FALSE(servicios::permitido("api.twitch.tv"));
    EXPECT_TRUE(servicios::permitido("127.0.0.1"));
    setenv("KESTRIN_URL_PRONOSTICO", "http://127.0.0.1:1234/", 1);
    EXPECT_EQ(servicios::url(servicios::Servicio::PRONOSTICO), "http://127.0.0.1:1234");
    modulos::fijar_prueba_para_tests(0);
    // The variable is still set here, yet the public address returns: the override counts only in
    // a test instance.
    EXPECT_EQ(servicios::url(servicios::Servicio::PRONOSTICO), "https://api.open-meteo.com");
    EXPECT_TRUE(servicios::permitido("api.twitch.tv"));
    unsetenv("KESTRIN_URL_PRONOSTICO");
}
