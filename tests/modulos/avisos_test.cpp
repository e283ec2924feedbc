#include "modulos/avisos.hpp"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(Avisos, SinEscuchaDeNotificaciones) {
    EXPECT_EQ(avisos::permiso(true), "no_disponible");
    EXPECT_EQ(avisos::apps_conocidas(),
              Json::parse(R"(["Correo","Discord","Outlook","Slack","Spotify","Steam","Teams","Telegram","WhatsApp"])"));
    EXPECT_EQ(avisos::nuevos({"Slack"}, false), Json::array());
}
