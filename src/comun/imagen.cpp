/*
 * Decodes PNG data to RGBA with libpng's simplified API and resizes RGBA and RGB images with
 * separable filters. Both PNG routes start by reading the header; decoding then checks the size
 * before taking memory for pixels, while measuring stops there. A resizer gets a table of source
 * positions and weights per axis from pesos, then filters horizontally and after that vertically.
 * The RGBA one works in doubles and holds the whole intermediate image, whereas the RGB one works
 * in floats and holds a ring of rows. No state is kept between calls.
 */
#include "comun/imagen.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace kestrin::imagen {

namespace {

// Owns libpng's read state, so it is released on exceptions too. The struct must be zeroed and
// carry its version before reading begins. Pass it by reference: a copy would free the same state
// twice.
struct Lector {
    png_image img{};
    Lector() { img.version = PNG_IMAGE_VERSION; }
    ~Lector() { png_image_free(&img); }
};

// Second half of a read: the caller has already begun it, so width and height are known but no
// pixel is decoded.
Rgba terminar(Lector& l, const Limites& limites) {
    if (PNG_IMAGE_FAILED(l.img)) throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    const auto lado = static_cast<png_uint_32>(limites.lado);
    // The product is taken in 64 bits: 70000 × 70000 is 4.9 thousand million and would wrap in 32.
    if (l.img.width == 0 || l.img.height == 0 || l.img.width > lado || l.img.height > lado ||
        static_cast<std::uint64_t>(l.img.width) * l.img.height > limites.pixeles)
        throw std::runtime_error("PNG de tamaño no admitido: " + std::to_string(l.img.width) + " × " +
                                 std::to_string(l.img.height));
    // Must come before PNG_IMAGE_SIZE, which derives the buffer size from the format: 4 bytes per
    // pixel here.
    l.img.format = PNG_FORMAT_RGBA;
    Rgba r;
    r.ancho = static_cast<int>(l.img.width);
    r.alto = static_cast<int>(l.img.height);
    r.pixeles.resize(PNG_IMAGE_SIZE(l.img));
    // Row stride 0 means rows packed without padding. No background colour is needed because the
    // alpha channel is kept.
    if (!png_image_finish_read(&l.img, nullptr, r.pixeles.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    return r;
}

constexpr double PI = 3.14159265358979323846;

double sinc(double x) {
    // The limit at 0, where the formula would divide 0 by 0.
    if (x == 0) return 1;
    x *= PI;
    return std::sin(x) / x;
}

// The wider sinc(x / 3) fades the filter out towards ±3, beyond which it is 0.
double lanczos3(double x) { return (x > -3 && x < 3) ? sinc(x) * sinc(x / 3) : 0; }

// Keys' cubic convolution with a = -0.5.
double bicubico(double x) {
    // The curve gives 1 at 0, 0.5625 at 0.5, 0 at 1 and -0.0625 at 1.5. Those negative weights can
    // push a result outside 0-255, hence the clamping when bytes are written.
    constexpr double A = -0.5;
    x = std::fabs(x);
    if (x < 1) return ((A + 2) * x - (A + 3)) * x * x + 1;
    if (x < 2) return ((A * x - 5 * A) * x + 8 * A) * x - 4 * A;
    return 0;
}

// For each output position along one axis: the first source index and the
// weights of the source pixels it draws on. The filter reaches `soporte`
// source pixels each way, widened by the scale when shrinking.
struct Pesos {
    std::vector<int> inicio;
    std::vector<std::vector<double>> w;
};

// Both sizes must be positive, which the resizers check. From 4 pixels to 2 with a reach of 2,
// escala is 2 and the reach becomes 4: output 0 has its centre at 1, its range -3 to 5 is trimmed
// to 0 to 4, and the filter is evaluated at -0.25, 0.25, 0.75 and 1.25. When enlarging, the filter
// keeps its own width.
Pesos pesos(int origen, int destino, double (*filtro)(double), double soporte_filtro) {
    const double escala = static_cast<double>(origen) / destino;
    const double ancho_filtro = std::max(escala, 1.0);
    const double soporte = soporte_filtro * ancho_filtro;
    Pesos p;
    p.inicio.resize(static_cast<std::size_t>(destino));
    p.w.resize(static_cast<std::size_t>(destino));
    for (int i = 0; i < destino; ++i) {
        // Pixel centres lie at half positions; without the 0.5 the result would be shifted against
        // the source.
        const double centro = (i + 0.5) * escala;
        int a = static_cast<int>(std::floor(centro - soporte + 0.5));
        int b = static_cast<int>(std::floor(centro + soporte + 0.5));
        a = std::max(a, 0);
        b = std::min(b, origen);
        std::vector<double> w;
        double total = 0;
        for (int j = a; j < b; ++j) {
            const double v = filtro((j + 0.5 - centro) / ancho_filtro);
            w.push_back(v);
            total += v;
        }
        // Scaled to add up to 1, so a flat area keeps its value, also at the borders where part of
        // the filter was trimmed off.
        if (total != 0)
            for (auto& v : w) v /= total;
        p.inicio[static_cast<std::size_t>(i)] = a;
        p.w[static_cast<std::size_t>(i)] = std::move(w);
    }
    return p;
}

// The same weights laid out flat, `maximo` slots per output position, in floats.
struct PesosPlanos {
    // cuenta holds how many of an output position's slots are real; the others stay 0. Weight k of
    // position i is at i * maximo + k.
    std::vector<int> inicio, cuenta;
    std::size_t maximo = 0;
    std::vector<float> w;
};

PesosPlanos planos(const Pesos& p) {
    PesosPlanos r;
    for (const auto& w : p.w) r.maximo = std::max(r.maximo, w.size());
    r.inicio = p.inicio;
    r.cuenta.reserve(p.w.size());
    r.w.assign(p.w.size() * r.maximo, 0.0f);
    for (std::size_t i = 0; i < p.w.size(); ++i) {
        r.cuenta.push_back(static_cast<int>(p.w[i].size()));
        for (std::size_t k = 0; k < p.w[i].size(); ++k) r.w[i * r.maximo + k] = static_cast<float>(p.w[i][k]);
    }
    return r;
}

}  // namespace

Rgba leer_png(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) throw std::runtime_error("No existe " + ruta.string());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return leer_png_de_memoria(bytes);
}

Rgba leer_png_de_memoria(std::string_view bytes) {
    // The pixel limit is the square of the side limit, so here the side alone decides.
    return detalle::png_de_memoria(bytes, Limites{LADO_MAXIMO, static_cast<std::uint64_t>(LADO_MAXIMO) * LADO_MAXIMO});
}

namespace detalle {

Rgba png_de_memoria(std::string_view bytes, const Limites& limites) {
    Lector l;
    if (!png_image_begin_read_from_memory(&l.img, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    return terminar(l, limites);
}

Medidas medidas_png(std::string_view bytes) {
    Lector l;
    if (!png_image_begin_read_from_memory(&l.img, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    // No size limit applies here; the cap just makes sure that the values fit an int.
    return {static_cast<int>(std::min<png_uint_32>(l.img.width, 1u << 30)),
            static_cast<int>(std::min<png_uint_32>(l.img.height, 1u << 30))};
}

}  // namespace detalle

Rgba redimensionar_lanczos(const Rgba& origen, int ancho, int alto) {
    // The buffer must match the dimensions exactly, as the loops below index it by them without
    // further checks.
    if (ancho <= 0 || alto <= 0 || origen.ancho <= 0 || origen.alto <= 0 ||
        origen.pixeles.size() != static_cast<std::size_t>(origen.ancho) * origen.alto * 4)
        throw std::runtime_error("Tamaño de imagen no válido");
    // Premultiplied, in doubles: colour channels times alpha / 255.
    const std::size_t n = static_cast<std::size_t>(origen.ancho) * origen.alto;
    std::vector<double> pre(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        // Red 200 at alpha 51 is stored as 40, and a fully transparent pixel as 0, so it adds no
        // colour to the sums.
        const double a = origen.pixeles[i * 4 + 3];
        for (int c = 0; c < 3; ++c) pre[i * 4 + c] = origen.pixeles[i * 4 + c] * a / 255.0;
        pre[i * 4 + 3] = a;
    }
    // Horizontal pass, then vertical.
    const Pesos ph = pesos(origen.ancho, ancho, lanczos3, 3);
    // Already at the new width but still at the source height. Values are left unrounded and
    // unclamped, so rounding happens once, at the end.
    std::vector<double> medio(static_cast<std::size_t>(ancho) * origen.alto * 4);
    for (int y = 0; y < origen.alto; ++y)
        for (int x = 0; x < ancho; ++x) {
            const auto& w = ph.w[static_cast<std::size_t>(x)];
            const int a = ph.inicio[static_cast<std::size_t>(x)];
            double s[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k) {
                const double* p = &pre[(static_cast<std::size_t>(y) * origen.ancho + a + k) * 4];
                for (int c = 0; c < 4; ++c) s[c] += p[c] * w[k];
            }
            double* d = &medio[(static_cast<std::size_t>(y) * ancho + x) * 4];
            for (int c = 0; c < 4; ++c) d[c] = s[c];
        }
    const Pesos pv = pesos(origen.alto, alto, lanczos3, 3);
    Rgba r;
    r.ancho = ancho;
    r.alto = alto;
    r.pixeles.resize(static_cast<std::size_t>(ancho) * alto * 4);
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < alto; ++y) {
        const auto& w = pv.w[static_cast<std::size_t>(y)];
        const int a = pv.inicio[static_cast<std::size_t>(y)];
        for (int x = 0; x < ancho; ++x) {
            double s[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k) {
                const double* p = &medio[((a + k) * static_cast<std::size_t>(ancho) + x) * 4];
                for (int c = 0; c < 4; ++c) s[c] += p[c] * w[k];
            }
            std::uint8_t* d = &r.pixeles[(static_cast<std::size_t>(y) * ancho + x) * 4];
            // Clamped before it divides, since the filter can overshoot 255 or fall below 0.
            const double alfa = std::clamp(s[3], 0.0, 255.0);
            d[3] = byte(alfa);
            // Dividing by alpha undoes the premultiplication: 40 * 255 / 51 is 200 again. An alpha
            // that rounds to 0 gives black, which also avoids dividing by 0.
            for (int c = 0; c < 3; ++c) d[c] = d[3] == 0 ? 0 : byte(s[c] * 255.0 / alfa);
        }
    }
    return r;
}

Medidas en_caja(int ancho, int alto, int caja) {
    // Tested first, so an image that already fits keeps its exact size.
    if (ancho <= caja && alto <= caja) return {ancho, alto};
    const double proporcion = static_cast<double>(ancho) / alto;
    // Of the two roundings of `exacto`, the one whose ratio `desvio` is the
    // smaller; the lower on a tie; never 0.
    auto redondeo = [](double exacto, auto desvio) {
        const double abajo = std::floor(exacto), arriba = std::ceil(exacto);
        const double elegido = desvio(arriba) < desvio(abajo) ? arriba : abajo;
        return std::max(1, static_cast<int>(elegido));
    };
    if (proporcion <= 1.0) {
        // Taller than wide: the height limits.
        const int w = redondeo(caja * proporcion, [&](double n) { return std::fabs(proporcion - n / caja); });
        return {w, caja};
    }
    // 1000 × 600 in a box of 256 gives exactly 153.6; 256/154 is closer to the ratio than 256/153,
    // so 154 wins. For 1000 × 1 in 100 the lower rounding is 0: it counts as deviation 0 instead
    // of dividing by 0, is chosen, and is then raised to 1.
    const int h =
        redondeo(caja / proporcion, [&](double n) { return n == 0 ? 0.0 : std::fabs(proporcion - caja / n); });
    return {caja, h};
}

Rgb redimensionar_bicubico(const Rgb& origen, int ancho, int alto) {
    if (ancho <= 0 || alto <= 0 || origen.ancho <= 0 || origen.alto <= 0 ||
        origen.pixeles.size() < static_cast<std::size_t>(origen.ancho) * origen.alto * 3)
        throw std::runtime_error("Tamaño de imagen no válido");
    // Nothing to filter. The source may hold more bytes than its dimensions need, so just the
    // needed part is copied.
    if (ancho == origen.ancho && alto == origen.alto) {
        Rgb r{ancho, alto, {}};
        r.pixeles.assign(
            origen.pixeles.begin(),
            origen.pixeles.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(ancho) * alto * 3));
        return r;
    }
    const PesosPlanos ph = planos(pesos(origen.ancho, ancho, bicubico, 2));
    const PesosPlanos pv = planos(pesos(origen.alto, alto, bicubico, 2));
    const std::size_t fila = static_cast<std::size_t>(ancho) * 3;
    // The horizontal pass of only the source rows that the vertical filter
    // still needs: a ring of as many rows as it has taps, each row computed
    // once, since the rows it reaches only move forward.
    const std::size_t anillo = std::max<std::size_t>(pv.maximo, 1);
    std::vector<float> filas(anillo * fila);
    // Which source row each slot holds; -1 matches no row, so an unused slot is computed on first
    // use.
    std::vector<int> que_fila(anillo, -1);
    // Returns source row y filtered to the new width, from slot y % anillo. An output row needs at
    // most anillo consecutive rows, which land in different slots: with 4 slots, rows 3 to 6 use
    // 3, 0, 1 and 2. The pointers collected for one output row therefore do not overwrite each
    // other.
    auto horizontal = [&](int y) -> const float* {
        float* d = &filas[(static_cast<std::size_t>(y) % anillo) * fila];
        if (que_fila[static_cast<std::size_t>(y) % anillo] == y) return d;
        const std::uint8_t* src = &origen.pixeles[static_cast<std::size_t>(y) * origen.ancho * 3];
        for (int x = 0; x < ancho; ++x) {
            const float* w = &ph.w[static_cast<std::size_t>(x) * ph.maximo];
            const std::uint8_t* p = src + static_cast<std::size_t>(ph.inicio[static_cast<std::size_t>(x)]) * 3;
            float s0 = 0, s1 = 0, s2 = 0;
            for (int k = 0, n = ph.cuenta[static_cast<std::size_t>(x)]; k < n; ++k, p += 3) {
                s0 += p[0] * w[k];
                s1 += p[1] * w[k];
                s2 += p[2] * w[k];
            }
            d[x * 3] = s0;
            d[x * 3 + 1] = s1;
            d[x * 3 + 2] = s2;
        }
        que_fila[static_cast<std::size_t>(y) % anillo] = y;
        return d;
    };
    Rgb r{ancho, alto, std::vector<std::uint8_t>(fila * static_cast<std::size_t>(alto))};
    std::vector<float> suma(fila);
    std::vector<const float*> fuentes(pv.maximo);
    for (int y = 0; y < alto; ++y) {
        const int a = pv.inicio[static_cast<std::size_t>(y)];
        const int n = pv.cuenta[static_cast<std::size_t>(y)];
        const float* w = &pv.w[static_cast<std::size_t>(y) * pv.maximo];
        // The pointers are good for this output row only; the next one may reuse their slots.
        for (int k = 0; k < n; ++k) fuentes[static_cast<std::size_t>(k)] = horizontal(a + k);
        std::fill(suma.begin(), suma.end(), 0.0f);
        // Adds one whole source row at a time, so memory is read in order instead of jumping
        // between rows for each sample.
        for (int k = 0; k < n; ++k) {
            const float* f = fuentes[static_cast<std::size_t>(k)];
            const float wk = w[k];
            for (std::size_t i = 0; i < fila; ++i) suma[i] += f[i] * wk;
        }
        std::uint8_t* d = &r.pixeles[static_cast<std::size_t>(y) * fila];
        for (std::size_t i = 0; i < fila; ++i)
            d[i] = static_cast<std::uint8_t>(std::clamp(std::lround(suma[i]), 0L, 255L));
    }
    return r;
}

}  // namespace kestrin::imagen
