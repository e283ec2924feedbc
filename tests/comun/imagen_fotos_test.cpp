// Photos: the three formats by content, their headers, the pixel limits,
// alpha dropped, the box rule, the bicubic filter and JPEG out.
#include <gtest/gtest.h>

#include <cstring>

#include "apoyo/apoyo.hpp"
#include "apoyo/png_prueba.hpp"
#include "comun/imagen.hpp"

using namespace kestrin;
using pruebas::cerca;
using pruebas::pixel;

namespace {

imagen::Rgb liso(int ancho, int alto, std::array<std::uint8_t, 3> c) {
    imagen::Rgb r{ancho, alto, {}};
    for (int i = 0; i < ancho * alto; ++i) r.pixeles.insert(r.pixeles.end(), c.begin(), c.end());
    return r;
}

}  // namespace

TEST(ImagenFotos, LosTresFormatosPorSuContenido) {
    const imagen::Rgb azul = liso(30, 20, {20, 60, 200});
    imagen::Rgba rgba{30, 20, {}};
    for (int i = 0; i < 600; ++i) rgba.pixeles.insert(rgba.pixeles.end(), {20, 60, 200, 255});
    const std::string png = pruebas::png_en_memoria(rgba), jpg = imagen::jpeg(azul, 82),
                      webp = pruebas::webp_en_memoria(azul);

    EXPECT_EQ(imagen::formato_de(png), imagen::Formato::PNG);
    EXPECT_EQ(imagen::formato_de(jpg), imagen::Formato::JPEG);
    EXPECT_EQ(imagen::formato_de(webp), imagen::Formato::WEBP);
    EXPECT_EQ(imagen::formato_de("GIF89a...."), std::nullopt);
    EXPECT_EQ(imagen::formato_de("RIFF\x10\0\0\0WAVEfmt "), std::nullopt);
    EXPECT_EQ(imagen::formato_de(""), std::nullopt);

    for (const std::string* b : {&png, &jpg, &webp}) {
        const imagen::Medidas m = imagen::medidas(*b);
        EXPECT_EQ(m.ancho, 30);
        EXPECT_EQ(m.alto, 20);
        const imagen::Rgb img = imagen::abrir(*b);
        ASSERT_EQ(img.ancho, 30);
        ASSERT_EQ(img.alto, 20);
        ASSERT_EQ(img.pixeles.size(), 30u * 20u * 3u);
        EXPECT_TRUE(cerca(pixel(img, 15, 10), {20, 60, 200}, 4));
    }
    EXPECT_THROW(imagen::abrir("GIF89a"), std::runtime_error);
    EXPECT_THROW(imagen::abrir(""), std::runtime_error);
    EXPECT_THROW(imagen::abrir(jpg.substr(0, jpg.size() / 2)), std::runtime_error);
    EXPECT_THROW(imagen::abrir(png.substr(0, png.size() - 20)), std::runtime_error);
    EXPECT_THROW(imagen::abrir(webp.substr(0, webp.size() / 2)), std::runtime_error);
}

TEST(ImagenFotos, LaTransparenciaSeQuitaSinMezclar) {
    // Colours under alpha 0 and 128 come out as stored, never over a background.
    imagen::Rgba img{2, 1, {200, 10, 10, 0, 10, 200, 10, 128}};
    const imagen::Rgb r = imagen::abrir(pruebas::png_en_memoria(img));
    EXPECT_EQ(pixel(r, 0, 0), (std::array<int, 3>{200, 10, 10}));
    EXPECT_EQ(pixel(r, 1, 0), (std::array<int, 3>{10, 200, 10}));
}

TEST(ImagenFotos, LasMedidasDeLaCabeceraSeMiranAntesDeDescodificar) {
    // A small JPEG whose frame header claims 20000 × 20000.
    std::string jpg = imagen::jpeg(liso(8, 8, {1, 2, 3}), 82);
    const auto sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpg[sof + 5] = '\x4E', jpg[sof + 6] = '\x20', jpg[sof + 7] = '\x4E', jpg[sof + 8] = '\x20';
    EXPECT_EQ(imagen::medidas(jpg).ancho, 20000);
    try {
        imagen::abrir(jpg);
        FAIL() << "abrió una imagen enorme";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("tamaño no admitido"), std::string::npos) << e.what();
    }
    // 16 385 px on a side is over the side limit, though few pixels.
    imagen::Rgba fila{16385, 1, std::vector<std::uint8_t>(16385 * 4, 0)};
    const std::string ancho = pruebas::png_en_memoria(fila);
    EXPECT_THROW(imagen::abrir(ancho), std::runtime_error);
    EXPECT_NO_THROW(imagen::abrir(ancho, imagen::Limites{20000, 40'000'000}));
    // And the pixel count: 100 × 100 within a limit of 9 999 pixels is over.
    EXPECT_THROW(imagen::abrir(imagen::jpeg(liso(100, 100, {0, 0, 0}), 82), imagen::Limites{16384, 9999}),
                 std::runtime_error);
}

TEST(ImagenFotos, UnaFotoGrandeSeReduceAlDescodificarla) {
    // 2000 × 1000, left half red, right half blue: for a box of 200 every
    // format comes out at least as large as the box needs, and at most twice.
    const imagen::Rgba mitad = pruebas::mitades(2000, 1000, {0, 0, 255});
    imagen::Rgb rgb{2000, 1000, {}};
    for (std::size_t i = 0; i < mitad.pixeles.size(); i += 4)
        rgb.pixeles.insert(rgb.pixeles.end(), mitad.pixeles.begin() + static_cast<long>(i),
                           mitad.pixeles.begin() + static_cast<long>(i) + 3);
    const std::pair<const char*, std::string> casos[] = {
        {"png", pruebas::png_en_memoria(mitad)},
        {"jpeg", imagen::jpeg(rgb, 90)},
        {"webp", pruebas::webp_en_memoria(rgb)},
        {"png entrelazado", pruebas::png_entrelazado(rgb)},
    };
    for (const auto& [nombre, bytes] : casos) {
        const imagen::Rgb r = imagen::abrir_reducida(bytes, 200);
        EXPECT_GE(r.ancho, 200) << nombre;
        EXPECT_GE(r.alto, 100) << nombre;
        EXPECT_LE(r.ancho, 400) << nombre;
        EXPECT_EQ(r.ancho, 2 * r.alto) << nombre;
        ASSERT_EQ(r.pixeles.size(), static_cast<std::size_t>(r.ancho) * r.alto * 3) << nombre;
        EXPECT_TRUE(cerca(pixel(r, r.ancho / 4, r.alto / 2), pixel(imagen::abrir(bytes), 500, 500), 8)) << nombre;
        EXPECT_TRUE(cerca(pixel(r, r.ancho * 3 / 4, r.alto / 2), {0, 0, 255}, 12)) << nombre;
    }
    // The seven passes of an interlaced PNG add up to the same reduced image.
    EXPECT_EQ(imagen::abrir_reducida(casos[3].second, 300).pixeles,
              imagen::abrir_reducida(casos[0].second, 300).pixeles);
    // One that fits the box is read whole, as `abrir` reads it.
    const std::string pequena = pruebas::png_en_memoria(pruebas::mitades(50, 20, {0, 0, 255}));
    EXPECT_EQ(imagen::abrir_reducida(pequena, 200).pixeles, imagen::abrir(pequena).pixeles);
    // The limits still hold before anything is decoded.
    std::string jpg = imagen::jpeg(liso(8, 8, {1, 2, 3}), 82);
    const auto sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpg[sof + 5] = '\xC3', jpg[sof + 6] = '\x50', jpg[sof + 7] = '\xC3', jpg[sof + 8] = '\x50';
    EXPECT_THROW(imagen::abrir_reducida(jpg, 1280), std::runtime_error);
    EXPECT_THROW(imagen::abrir_reducida(casos[0].second.substr(0, casos[0].second.size() / 2), 200),
                 std::runtime_error);
}

TEST(ImagenFotos, LaCajaGuardaLaProporcion) {
    struct Caso {
        int ancho, alto, w, h;
    };
    const Caso casos[] = {
        {4000, 3000, 1280, 960},  {3840, 2160, 1280, 720}, {800, 600, 800, 600},    {1280, 1280, 1280, 1280},
        {3000, 4000, 960, 1280},  {1300, 10, 1280, 10},    {10, 1300, 10, 1280},    {100000, 3, 1280, 1},
        {1281, 1280, 1280, 1279}, {1920, 1080, 1280, 720}, {2000, 1333, 1280, 853}, {1333, 2000, 853, 1280},
    };
    for (const auto& c : casos) {
        const imagen::Medidas m = imagen::en_caja(c.ancho, c.alto, 1280);
        EXPECT_EQ(m.ancho, c.w) << c.ancho << "x" << c.alto;
        EXPECT_EQ(m.alto, c.h) << c.ancho << "x" << c.alto;
    }
}

TEST(ImagenFotos, ElBicubicoReduceSinInventarColores) {
    // A flat colour stays exactly that colour.
    const imagen::Rgb gris = imagen::redimensionar_bicubico(liso(400, 300, {90, 120, 150}), 128, 96);
    ASSERT_EQ(gris.pixeles.size(), 128u * 96u * 3u);
    EXPECT_EQ(pixel(gris, 0, 0), (std::array<int, 3>{90, 120, 150}));
    EXPECT_EQ(pixel(gris, 127, 95), (std::array<int, 3>{90, 120, 150}));
    EXPECT_EQ(pixel(gris, 64, 50), (std::array<int, 3>{90, 120, 150}));

    // Black and white columns averaged by a 4 × reduction: an even grey.
    imagen::Rgb rayas = liso(64, 16, {0, 0, 0});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; x += 2)
            for (int c = 0; c < 3; ++c) rayas.pixeles[(static_cast<std::size_t>(y) * 64 + x) * 3 + c] = 255;
    const imagen::Rgb medio = imagen::redimensionar_bicubico(rayas, 16, 4);
    EXPECT_TRUE(cerca(pixel(medio, 8, 2), {128, 128, 128}, 2));

    // A left half red and right half blue: the far ends keep their colour,
    // the cubic's overshoot is clipped, never wrapped round.
    imagen::Rgb mitades = liso(200, 10, {0, 0, 255});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x) {
            auto* p = &mitades.pixeles[(static_cast<std::size_t>(y) * 200 + x) * 3];
            p[0] = 255, p[2] = 0;
        }
    const imagen::Rgb r = imagen::redimensionar_bicubico(mitades, 50, 5);
    EXPECT_EQ(pixel(r, 0, 2), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(r, 49, 2), (std::array<int, 3>{0, 0, 255}));
    // Red only falls and blue only grows along the row: an overshoot that
    // wrapped round would jump back.
    for (int x = 1; x < 50; ++x) {
        EXPECT_LE(pixel(r, x, 2)[0], pixel(r, x - 1, 2)[0]) << x;
        EXPECT_GE(pixel(r, x, 2)[2], pixel(r, x - 1, 2)[2]) << x;
    }

    // The same size is a copy.
    EXPECT_EQ(imagen::redimensionar_bicubico(mitades, 200, 10).pixeles, mitades.pixeles);
    EXPECT_THROW(imagen::redimensionar_bicubico(mitades, 0, 10), std::runtime_error);
}

TEST(ImagenFotos, ElJpegSeLeeDeVuelta) {
    imagen::Rgb img = liso(64, 48, {250, 250, 250});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) {
            auto* p = &img.pixeles[(static_cast<std::size_t>(y) * 64 + x) * 3];
            p[0] = 200, p[1] = 30, p[2] = 30;
        }
    const std::string jpg = imagen::jpeg(img, 82);
    ASSERT_EQ(jpg.substr(0, 3), std::string("\xFF\xD8\xFF"));
    const imagen::Rgb leido = imagen::abrir(jpg);
    EXPECT_EQ(leido.ancho, 64);
    EXPECT_EQ(leido.alto, 48);
    EXPECT_TRUE(cerca(pixel(leido, 8, 20), {200, 30, 30}, 12));
    EXPECT_TRUE(cerca(pixel(leido, 56, 20), {250, 250, 250}, 12));
    // A higher quality makes a bigger file of the same picture.
    EXPECT_GT(imagen::jpeg(img, 100).size(), imagen::jpeg(img, 10).size());
    EXPECT_THROW(imagen::jpeg(imagen::Rgb{}, 82), std::runtime_error);
}
