#pragma once
// Raster images in memory: reading PNG files and resizing.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrin::imagen {

// 8-bit RGBA, row by row, without padding.
struct Rgba {
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> pixeles;  // ancho * alto * 4
};

// The largest side a PNG may have here; a bigger one is refused before any
// memory is taken for it.
inline constexpr int LADO_MAXIMO = 8192;

// Reads a PNG (any colour type, bit depth or interlacing) converted to RGBA.
// Throws std::runtime_error for a missing, damaged or oversized file.
Rgba leer_png(const std::filesystem::path& ruta);
Rgba leer_png_de_memoria(std::string_view bytes);

// Resizes with the Lanczos filter (three lobes, widened when shrinking so
// that every source pixel takes part), over premultiplied alpha so that
// transparent pixels lend no colour to their neighbours.
Rgba redimensionar_lanczos(const Rgba& origen, int ancho, int alto);

}  // namespace kestrin::imagen
