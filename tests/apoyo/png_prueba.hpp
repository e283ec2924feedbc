#pragma once
// Images made by a test (libpng's and libwebp's own writers), to read back
// through the program, and small checks of decoded pixels.
#include <png.h>
#include <webp/encode.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/imagen.hpp"

namespace kestrin::pruebas {

inline void escribir_png(const std::filesystem::path& ruta, const imagen::Rgba& img, bool gris = false) {
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = static_cast<png_uint_32>(img.ancho);
    p.height = static_cast<png_uint_32>(img.alto);
    p.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> datos = img.pixeles;
    if (gris) {
        // Grey without alpha: the first channel of each pixel.
        p.format = PNG_FORMAT_GRAY;
        datos.clear();
        for (std::size_t i = 0; i < img.pixeles.size(); i += 4) datos.push_back(img.pixeles[i]);
    }
    if (!png_image_write_to_file(&p, ruta.c_str(), 0, datos.data(), 0, nullptr))
        throw std::runtime_error(std::string("png: ") + p.message);
}

// The bytes of a PNG of `img`.
inline std::string png_en_memoria(const imagen::Rgba& img) {
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = static_cast<png_uint_32>(img.ancho);
    p.height = static_cast<png_uint_32>(img.alto);
    p.format = PNG_FORMAT_RGBA;
    png_alloc_size_t largo = 0;
    if (!png_image_write_to_memory(&p, nullptr, &largo, 0, img.pixeles.data(), 0, nullptr))
        throw std::runtime_error(std::string("png: ") + p.message);
    std::string r(largo, '\0');
    if (!png_image_write_to_memory(&p, r.data(), &largo, 0, img.pixeles.data(), 0, nullptr))
        throw std::runtime_error(std::string("png: ") + p.message);
    r.resize(largo);
    return r;
}

// The bytes of an interlaced (Adam7) RGB PNG of `img`, through libpng's
// row writer, which the simple writer above does not offer.
inline std::string png_entrelazado(const imagen::Rgb& img) {
    std::string r;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png entrelazado");
    }
    png_set_write_fn(
        png, &r,
        [](png_structp p, png_bytep datos, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(datos), n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.ancho), static_cast<png_uint_32>(img.alto), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> filas;
    for (int y = 0; y < img.alto; ++y)
        filas.push_back(const_cast<png_bytep>(img.pixeles.data()) + static_cast<std::size_t>(y) * img.ancho * 3);
    png_set_rows(png, info, filas.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return r;
}

// The bytes of a lossless WebP of `img`.
inline std::string webp_en_memoria(const imagen::Rgb& img) {
    std::uint8_t* salida = nullptr;
    const std::size_t n = WebPEncodeLosslessRGB(img.pixeles.data(), img.ancho, img.alto, img.ancho * 3, &salida);
    std::string r(reinterpret_cast<const char*>(salida), n);
    WebPFree(salida);
    if (n == 0) throw std::runtime_error("webp");
    return r;
}

// A picture whose left half is opaque red and whose right half is `derecha`
// under alpha 0: what a dropped alpha keeps and a blended one would lose.
inline imagen::Rgba mitades(int ancho, int alto, std::array<std::uint8_t, 3> derecha) {
    // One row, copied down the picture.
    std::vector<std::uint8_t> fila(static_cast<std::size_t>(ancho) * 4, 0);
    for (int x = 0; x < ancho; ++x) {
        auto* p = &fila[static_cast<std::size_t>(x) * 4];
        if (x < ancho / 2) p[0] = 255, p[3] = 255;
        else p[0] = derecha[0], p[1] = derecha[1], p[2] = derecha[2];
    }
    imagen::Rgba img{ancho, alto, {}};
    img.pixeles.reserve(fila.size() * static_cast<std::size_t>(alto));
    for (int y = 0; y < alto; ++y) img.pixeles.insert(img.pixeles.end(), fila.begin(), fila.end());
    return img;
}

inline std::array<int, 3> pixel(const imagen::Rgb& img, int x, int y) {
    const auto* p = &img.pixeles[(static_cast<std::size_t>(y) * img.ancho + x) * 3];
    return {p[0], p[1], p[2]};
}

// Each channel within `margen` (a lossy encoding moves them a little).
inline bool cerca(std::array<int, 3> a, std::array<int, 3> b, int margen) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > margen) return false;
    return true;
}

}  // namespace kestrin::pruebas
