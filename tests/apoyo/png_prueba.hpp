#pragma once
// PNG files made by a test (libpng's own writer), to read back through the program.
#include <png.h>

#include <filesystem>
#include <stdexcept>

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

}  // namespace kestrin::pruebas
