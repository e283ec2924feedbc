#include <gtest/gtest.h>

#include "modulos/iconos.hpp"

using namespace kestrin;

TEST(IconosSubida, TipoPorLosPrimerosBytes) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "png"},
        {std::string("\xFF\xD8\xFF\xE0", 4), "jpg"},
        {std::string("\xFF\xD8\xFF", 3), "jpg"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
        {"RIFF", ""},
        {"GIF89a", ""},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
        {std::string("\x89PN", 3), ""},
        {"", ""},
    };
    for (const auto& [bytes, esperado] : casos) EXPECT_EQ(iconos::tipo_subida(bytes).value_or(""), esperado) << bytes;
}

TEST(IconosSubida, IdQuePuedeIrEnUnNombreDeArchivo) {
    EXPECT_TRUE(iconos::id_valido(std::string(60, 'a')));
    EXPECT_TRUE(iconos::id_valido("b_1-Z"));
    for (const std::string& malo : {std::string(61, 'a'), std::string(""), std::string("a b"), std::string("a.b"),
                                    std::string("a/b"), std::string("..\\x"), std::string("ñ")})
        EXPECT_FALSE(iconos::id_valido(malo)) << malo;
}
