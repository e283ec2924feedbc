/*
 * Pins the fixed tables of live values, system actions and AI destinations: their sizes, their
 * order at chosen positions and their exact JSON, plus what a lookup gives for an unknown id,
 * which is a null pointer or an empty text and not an error.
 */
#include <gtest/gtest.h>

#include "modulos/en_vivo.hpp"
#include "modulos/ia.hpp"
#include "modulos/sistema.hpp"

using namespace kestrin;

TEST(EnVivo, Lista) {
    Json l = en_vivo::lista();
    ASSERT_EQ(l.size(), 32u);
    EXPECT_EQ(l[0]["id"], "cpu");
    EXPECT_EQ(l[31]["id"], "pomodoro");
    // The 28 values from the PC come first and the 4 from the tablet last.
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(l[i].size(), 5u);
        EXPECT_EQ(l[i]["origen"], i < 28 ? "pc" : "tablet") << i;
    }
    EXPECT_EQ(json::escribir_compacto(l[6]),
              R"({"id":"red_bajada","nombre":"Red: bajada","unidad":"","parametro":"","origen":"pc"})");
    // The list is a copy, so changing it must not reach the table behind it.
    l[0]["id"] = "x";
    EXPECT_EQ(en_vivo::lista()[0]["id"], "cpu");
    EXPECT_EQ(en_vivo::variante("nada"), nullptr);
}

TEST(Sistema, Nombres) {
    EXPECT_EQ(
        json::escribir_compacto(sistema::nombres_json()),
        R"({"apagar":"Apagar","reiniciar":"Reiniciar","suspender":"Suspender","hibernar":"Hibernar","bloquear":"Bloquear","cerrar_sesion":"Cerrar sesión","no_molestar":"No molestar"})");
    EXPECT_EQ(sistema::nombre("x"), "");
}

TEST(Ia, Destinos) {
    ASSERT_EQ(ia::DESTINOS().size(), 9u);
    EXPECT_EQ(ia::DESTINOS()[0].first, "claude");
    EXPECT_EQ(ia::DESTINOS()[8].first, "perplexity_web");
    EXPECT_TRUE(ia::destino("gemini_web")->web.has_value());
    EXPECT_EQ(ia::destino("nada"), nullptr);
}
