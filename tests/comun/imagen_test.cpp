/*
 * Checks PNG reading and Lanczos resizing against small images built in memory. One helper builds
 * an image of a single colour and the other reads one pixel back as ints; the first test sends
 * images through files in a temporary folder, while the second works on buffers alone.
 */
#include "comun/imagen.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/png_prueba.hpp"

using namespace kestrin;

namespace {

// The buffer is row by row with four bytes per pixel, so 3 by 2 gives 24 bytes. A zero side leaves
// pixeles empty.
imagen::Rgba lleno(int ancho, int alto, std::array<std::uint8_t, 4> c) {
    imagen::Rgba r{ancho, alto, {}};
    for (int i = 0; i < ancho * alto; ++i) r.pixeles.insert(r.pixeles.end(), c.begin(), c.end());
    return r;
}

std::array<int, 4> pixel(const imagen::Rgba& img, int x, int y) {
    // The index is computed in std::size_t: with ancho 128, x 5 and y 2 it is (2 * 128 + 5) * 4 =
    // 1044. Nothing checks the range, so callers must stay inside the image.
    const auto* p = &img.pixeles[(static_cast<std::size_t>(y) * img.ancho + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(Imagen, LeePngDeCualquierTipoComoRgba) {
    pruebas::CarpetaTemporal carpeta;
    auto img = lleno(3, 2, {10, 20, 30, 128});
    pruebas::escribir_png(carpeta / "rgba.png", img);
    auto leida = imagen::leer_png(carpeta / "rgba.png");
    EXPECT_EQ(leida.ancho, 3);
    EXPECT_EQ(leida.alto, 2);
    EXPECT_EQ(leida.pixeles, img.pixeles);
    // Grey without alpha comes out opaque RGB.
    pruebas::escribir_png(carpeta / "gris.png", lleno(2, 2, {77, 0, 0, 255}), true);
    EXPECT_EQ(pixel(imagen::leer_png(carpeta / "gris.png"), 1, 1), (std::array<int, 4>{77, 77, 77, 255}));

    EXPECT_THROW(imagen::leer_png(carpeta / "no-esta.png"), std::runtime_error);
    EXPECT_THROW(imagen::leer_png_de_memoria("no es un png"), std::runtime_error);
    std::string cortado = pruebas::leer(carpeta / "rgba.png");
    cortado.resize(cortado.size() / 2);
    EXPECT_THROW(imagen::leer_png_de_memoria(cortado), std::runtime_error);
}

TEST(Imagen, LanczosConservaLoLlenoYNoTineLoTransparente) {
    // A 4 to 1 reduction of one flat colour must give exactly that colour, even at the corner,
    // where the filter reaches past the edge.
    auto azul = imagen::redimensionar_lanczos(lleno(256, 256, {45, 108, 223, 255}), 64, 64);
    EXPECT_EQ(azul.ancho, 64);
    EXPECT_EQ(azul.pixeles.size(), 64u * 64u * 4u);
    EXPECT_EQ(pixel(azul, 0, 0), (std::array<int, 4>{45, 108, 223, 255}));
    EXPECT_EQ(pixel(azul, 63, 40), (std::array<int, 4>{45, 108, 223, 255}));

    // Left half opaque red, right half transparent green: the edge pixels
    // fade out in red, never turn greenish.
    imagen::Rgba mitad = lleno(128, 8, {0, 255, 0, 0});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            auto* p = &mitad.pixeles[(static_cast<std::size_t>(y) * 128 + x) * 4];
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    // At 4 to 1 the colour edge at x = 64 falls between output pixels 15 and 16.
    auto r = imagen::redimensionar_lanczos(mitad, 32, 2);
    for (int x = 0; x < 32; ++x) {
        auto p = pixel(r, x, 0);
        // Nearly transparent pixels are skipped, since rounding weighs heavily on their colour.
        if (p[3] > 8) EXPECT_LE(p[1], 8) << x;
    }
    EXPECT_EQ(pixel(r, 0, 0)[3], 255);
    EXPECT_EQ(pixel(r, 31, 0)[3], 0);
    // Growing works too, and a bad size is refused.
    EXPECT_EQ(imagen::redimensionar_lanczos(lleno(2, 2, {1, 2, 3, 255}), 5, 7).pixeles.size(), 5u * 7u * 4u);
    EXPECT_THROW(imagen::redimensionar_lanczos(lleno(2, 2, {1, 2, 3, 255}), 0, 7), std::runtime_error);
}
