#include "plataforma/teclado.hpp"

#include <gtest/gtest.h>

#include "comun/json.hpp"

using namespace kestrin;

TEST(Teclado, NombresDeTeclas) {
    const std::pair<const char*, const char*> casos[] = {
        {"ctrl", "ctrl"},       {"enter", "Return"},          {"f5", "F5"},
        {"f24", "F24"},         {"playpause", "XF86AudioPlay"}, {"nexttrack", "XF86AudioNext"},
        {"prevtrack", "XF86AudioPrev"}, {"a", "a"},           {"7", "7"},
        {",", "comma"},         {"win", "super"},             {"Page_Up", "Page_Up"},
    };
    for (const auto& [nombre, simbolo] : casos) EXPECT_EQ(plataforma::teclado::simbolo_x(nombre), simbolo) << nombre;
    for (const char* malo : {"", "--help", "-x", "a b", "ctrl;rm", "ñ"})
        EXPECT_THROW(plataforma::teclado::simbolo_x(malo), ErrorValidacion) << malo;
}
