#include "arrancar/arrancar.hpp"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(Arrancar, IconoDibujado) {
    const auto img = arrancar::dibujar_icono();
    ASSERT_EQ(img.size(), 64u * 64u * 4u);
    auto pixel = [&](int x, int y) {
        const unsigned char* p = &img[(y * 64 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);  // transparent outside
    EXPECT_EQ(pixel(3, 3)[3], 0);  // the rounded corner
    EXPECT_EQ(pixel(32, 4), (std::vector<int>{28, 31, 38, 255}));
    EXPECT_EQ(pixel(20, 20), (std::vector<int>{45, 108, 223, 255}));
    EXPECT_EQ(pixel(44, 20), (std::vector<int>{224, 165, 38, 255}));
    EXPECT_EQ(pixel(20, 44), (std::vector<int>{22, 160, 133, 255}));
    EXPECT_EQ(pixel(44, 44), (std::vector<int>{217, 119, 87, 255}));
    EXPECT_EQ(pixel(32, 32), (std::vector<int>{28, 31, 38, 255}));  // between the tiles
}

TEST(Arrancar, LineaDeEstado) {
    EXPECT_EQ(arrancar::linea_estado(0), "sin tablets conectadas");
    EXPECT_EQ(arrancar::linea_estado(1), "1 tablet conectada");
    EXPECT_EQ(arrancar::linea_estado(5), "5 tablets conectadas");
}
