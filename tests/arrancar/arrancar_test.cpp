/*
 * Checks the program's icon and the line that tells how many tablets are connected. The icon tests
 * point the program at a temporary folder through CarpetaDePrograma, so what dibujar_icono finds
 * there decides between the emblem image and the built-in drawing. Both ways must give 64 × 64
 * RGBA pixels, which the tests read by offset.
 */
#include "arrancar/arrancar.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/png_prueba.hpp"
#include "comun/programa.hpp"

using namespace kestrin;

namespace {
// A program folder of the test's own, the usual one back afterwards.
struct CarpetaDePrograma {
    // Read before the constructor body changes the folder; the destructor puts it back while
    // `carpeta` still exists, as members go after that body.
    std::filesystem::path antes = programa::CARPETA();
    pruebas::CarpetaTemporal carpeta;
    CarpetaDePrograma() { programa::fijar_carpeta(carpeta.ruta()); }
    ~CarpetaDePrograma() { programa::fijar_carpeta(antes); }
};
}  // namespace

TEST(Arrancar, IconoDibujado) {
    // A program folder without the emblem file.
    CarpetaDePrograma cp;
    const auto img = arrancar::dibujar_icono();
    ASSERT_EQ(img.size(), 64u * 64u * 4u);
    auto pixel = [&](int x, int y) {
        // Four bytes a pixel, row by row: (32, 4) starts at (4 * 64 + 32) * 4 = 1152.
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

TEST(Arrancar, IconoDelEmblema) {
    CarpetaDePrograma cp;
    const auto& carpeta = cp.carpeta;
    std::filesystem::create_directories(carpeta / "logo");
    imagen::Rgba verde{256, 256, {}};
    // One flat opaque colour, so reducing 256 to 64 cannot change it and the first pixel can be
    // compared exactly.
    for (int i = 0; i < 256 * 256; ++i) verde.pixeles.insert(verde.pixeles.end(), {0, 200, 0, 255});
    pruebas::escribir_png(carpeta / "logo" / "emblema-256.png", verde);
    auto img = arrancar::dibujar_icono();
    ASSERT_EQ(img.size(), 64u * 64u * 4u);
    EXPECT_EQ((std::vector<int>{img[0], img[1], img[2], img[3]}), (std::vector<int>{0, 200, 0, 255}));
    // A damaged file: the drawing.
    pruebas::escribir(carpeta / "logo" / "emblema-256.png", "\x89PNG\r\n\x1a\nroto");
    // Alpha 0 in the first pixel tells the drawing's transparent corner from the emblem, which
    // gave 255 there.
    EXPECT_EQ(arrancar::dibujar_icono()[3], 0);
}

TEST(Arrancar, LineaDeEstado) {
    EXPECT_EQ(arrancar::linea_estado(0), "sin tablets conectadas");
    EXPECT_EQ(arrancar::linea_estado(1), "1 tablet conectada");
    EXPECT_EQ(arrancar::linea_estado(5), "5 tablets conectadas");
}
