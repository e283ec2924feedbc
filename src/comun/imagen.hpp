#pragma once
// Raster images in memory: reading PNG, JPEG and WebP, resizing, writing JPEG.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

// 8-bit RGB, row by row, without padding.
struct Rgb {
    int ancho = 0;
    int alto = 0;
    std::vector<std::uint8_t> pixeles;  // ancho * alto * 3
};

struct Medidas {
    int ancho = 0;
    int alto = 0;
};

// The size that fits `ancho` × `alto` in a `caja` × `caja` box keeping the
// aspect ratio, never enlarging: the limiting side becomes `caja`, the other
// the lower or upper rounding of its exact value, whichever keeps the ratio
// closer (the lower on a tie), at least 1.
Medidas en_caja(int ancho, int alto, int caja);

// Resizes with the separable bicubic filter (Keys, a = -0.5), widened when
// shrinking so that every source pixel takes part.
Rgb redimensionar_bicubico(const Rgb& origen, int ancho, int alto);

// ---- Photos (imagen_fotos.cpp) ----

enum class Formato { PNG, JPEG, WEBP };

// The format by the first bytes ("\x89PNG", the JPEG SOI marker, RIFF…WEBP);
// none for anything else.
std::optional<Formato> formato_de(std::string_view bytes);

// The size that the image's header gives, read without decoding a pixel.
// Throws std::runtime_error for an unknown format or a damaged header.
Medidas medidas(std::string_view bytes);

// The most an opened photo may have: checked against the header before any
// memory is taken for the pixels.
struct Limites {
    int lado = 16384;
    std::uint64_t pixeles = 40'000'000;
};

// Decodes a PNG, JPEG or WebP (known by its content) to RGB. An alpha
// channel, or a palette's transparency, is dropped: the colours stay as
// stored, never blended over a background. No EXIF rotation. Throws
// std::runtime_error for another format, a damaged file or one over the limits.
Rgb abrir(std::string_view bytes, const Limites& limites = {});

// As `abrir`, but for an image that is to fit a `caja` × `caja` box: where
// the format allows it, it is reduced while it is decoded, never below the
// size `en_caja` gives, so that the whole image is never held at full size
// (JPEG through its scaled decoding, PNG row by row, WebP through its
// decoder's scaling).
// The result may still be larger than the box: the caller resizes it.
Rgb abrir_reducida(std::string_view bytes, int caja, const Limites& limites = {});

// Baseline JPEG of the given quality (1-100), 4:2:0.
std::string jpeg(const Rgb& img, int calidad);

namespace detalle {
// The PNG readers behind the public ones, with the limits given.
Rgba png_de_memoria(std::string_view bytes, const Limites& limites);
Medidas medidas_png(std::string_view bytes);
}  // namespace detalle

}  // namespace kestrin::imagen
