// The icon PNG writer and the repair and crop of a desktop icon bitmap.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "comun/imagen.hpp"
#include "modulos/iconos.hpp"

using namespace kestrin;
using iconos::detalle::_png;
using iconos::detalle::_png_de_mapa;

namespace {

std::string bytes(std::initializer_list<int> l) {
    std::string r;
    for (int b : l) r.push_back(static_cast<char>(b));
    return r;
}

std::uint32_t u32(const std::string& s, std::size_t i) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 3]));
}

// The scanlines inside the one IDAT of a PNG made by _png.
std::string lineas(const std::string& png, std::size_t esperado) {
    const std::uint32_t n = u32(png, 33);
    EXPECT_EQ(png.size(), 57u + n);
    EXPECT_EQ(png.substr(37, 4), "IDAT");
    EXPECT_EQ(png.substr(41, 2), bytes({0x78, 0xDA}));
    std::string r(esperado, '\0');
    uLongf largo = esperado;
    EXPECT_EQ(
        uncompress(reinterpret_cast<Bytef*>(r.data()), &largo, reinterpret_cast<const Bytef*>(png.data() + 41), n),
        Z_OK);
    EXPECT_EQ(largo, esperado);
    return r;
}

imagen::Rgba leer(const std::string& png) { return imagen::leer_png_de_memoria(png); }

std::string pixel(int b, int g, int r, int a) { return bytes({b, g, r, a}); }

}  // namespace

TEST(IconosPng, UnPixelRojoByteAByte) {
    const std::string png = _png(1, 1, bytes({255, 0, 0, 255}));
    EXPECT_EQ(png.substr(0, 8), bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_EQ(png.substr(8, 25), bytes({0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00,
                                        0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89}));
    EXPECT_EQ(lineas(png, 5), bytes({0x00, 0xFF, 0x00, 0x00, 0xFF}));
    const std::uint32_t n = u32(png, 33);
    EXPECT_EQ(u32(png, 41 + n), crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4),
                                      reinterpret_cast<const Bytef*>(png.data() + 41), n));
    EXPECT_EQ(png.substr(45 + n), bytes({0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
    auto img = leer(png);
    EXPECT_EQ(img.ancho, 1);
    EXPECT_EQ(img.pixeles, (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(IconosPng, CadaFilaSinFiltroYLaImagenVuelveIgual) {
    for (auto [w, h] : {std::pair{3, 2}, std::pair{1, 7}, std::pair{300, 200}}) {
        std::string rgba;
        for (int i = 0; i < w * h * 4; ++i) rgba.push_back(static_cast<char>((i * 37 + i / 7) & 0xFF));
        const std::string png = _png(w, h, rgba);
        const std::string l = lineas(png, static_cast<std::size_t>(h) * (4 * w + 1));
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(l[static_cast<std::size_t>(y) * (4 * w + 1)], '\0') << w << "x" << h << " fila " << y;
            EXPECT_EQ(l.substr(static_cast<std::size_t>(y) * (4 * w + 1) + 1, 4 * w), rgba.substr(y * w * 4, w * 4));
        }
        EXPECT_EQ(png.substr(png.size() - 12), bytes({0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
        auto img = leer(png);
        EXPECT_EQ(img.ancho, w);
        EXPECT_EQ(img.alto, h);
        EXPECT_EQ(std::string(img.pixeles.begin(), img.pixeles.end()), rgba);
    }
}

TEST(IconosMapa, ReparaElAlfaYPasaARgba) {
    struct Caso {
        const char* que;
        std::string bgra;  // 2 × 1
        std::vector<std::uint8_t> rgba;
    } casos[] = {
        {"sin alfa: opaco", pixel(10, 20, 30, 0) + pixel(1, 2, 3, 0), {30, 20, 10, 255, 3, 2, 1, 255}},
        {"premultiplicado", pixel(64, 32, 0, 128) + pixel(200, 200, 200, 201), {0, 63, 127, 128, 253, 253, 253, 201}},
        {"alfa 0 y 255 quedan", pixel(0, 0, 0, 0) + pixel(9, 8, 7, 255), {7, 8, 9, 255}},
        {"un color sobre su alfa: nada cambia",
         pixel(64, 32, 0, 128) + pixel(0, 0, 200, 100),
         {0, 32, 64, 128, 200, 0, 0, 100}},
    };
    for (const auto& c : casos) {
        auto png = _png_de_mapa(2, 1, c.bgra);
        ASSERT_TRUE(png) << c.que;
        EXPECT_EQ(leer(*png).pixeles, c.rgba) << c.que;
    }
}

TEST(IconosMapa, RecortaALoVisibleSinEscalar) {
    auto mapa = [](int w, int h, auto visible) {
        std::string b(static_cast<std::size_t>(w) * h * 4, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (visible(x, y)) {
                    b[(static_cast<std::size_t>(y) * w + x) * 4 + 2] = 1;
                    b[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = 1;  // alpha 1 is visible
                }
        return b;
    };
    struct Caso {
        const char* que;
        int w, h;
        std::function<bool(int, int)> visible;
        int ancho, alto;
    } casos[] = {
        {"un punto", 256, 256, [](int x, int y) { return x == 5 && y == 7; }, 1, 1},
        {"filas 16-239, columnas 32-223", 256, 256,
         [](int x, int y) { return y >= 16 && y <= 239 && x >= 32 && x <= 223 && (x + y) % 3 == 0; }, 192, 224},
        {"48 × 48 pedido a 256", 48, 48, [](int x, int) { return x > 0; }, 47, 48},
        {"esquinas opuestas", 10, 6, [](int x, int y) { return (x == 1 && y == 4) || (x == 8 && y == 2); }, 8, 3},
    };
    for (const auto& c : casos) {
        auto png = _png_de_mapa(c.w, c.h, mapa(c.w, c.h, c.visible));
        ASSERT_TRUE(png) << c.que;
        auto img = leer(*png);
        EXPECT_EQ(img.ancho, c.ancho) << c.que;
        EXPECT_EQ(img.alto, c.alto) << c.que;
    }
    // The pixels of the box come out as they were, the invisible one inside it too.
    auto png = _png_de_mapa(3, 3,
                            std::string(16, '\0') + pixel(1, 2, 3, 255) + pixel(5, 6, 7, 255) + std::string(8, '\0') +
                                pixel(9, 10, 11, 255));
    ASSERT_TRUE(png);
    EXPECT_EQ(leer(*png).pixeles, (std::vector<std::uint8_t>{3, 2, 1, 255, 7, 6, 5, 255, 0, 0, 0, 0, 11, 10, 9, 255}));
}

TEST(IconosMapa, UnMapaVacioNoDaIconoYUnoMalMedidoFalla) {
    EXPECT_FALSE(_png_de_mapa(0, 0, ""));
    EXPECT_FALSE(_png_de_mapa(0, 5, ""));
    // All alpha 0 is an icon without alpha channel: opaque, not empty.
    auto opaco = _png_de_mapa(2, 1, pixel(0, 0, 0, 0) + pixel(0, 0, 0, 0));
    ASSERT_TRUE(opaco);
    EXPECT_EQ(leer(*opaco).pixeles, (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 255}));
    EXPECT_THROW(_png_de_mapa(2, 2, std::string(12, '\0')), std::runtime_error);
}
