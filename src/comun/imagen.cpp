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

struct Lector {
    png_image img{};
    Lector() {
        img.version = PNG_IMAGE_VERSION;
    }
    ~Lector() { png_image_free(&img); }
};

Rgba terminar(Lector& l) {
    if (PNG_IMAGE_FAILED(l.img)) throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    if (l.img.width == 0 || l.img.height == 0 || l.img.width > LADO_MAXIMO || l.img.height > LADO_MAXIMO)
        throw std::runtime_error("PNG de tamaño no admitido: " + std::to_string(l.img.width) + " × " +
                                 std::to_string(l.img.height));
    l.img.format = PNG_FORMAT_RGBA;
    Rgba r;
    r.ancho = static_cast<int>(l.img.width);
    r.alto = static_cast<int>(l.img.height);
    r.pixeles.resize(PNG_IMAGE_SIZE(l.img));
    if (!png_image_finish_read(&l.img, nullptr, r.pixeles.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    return r;
}

constexpr double PI = 3.14159265358979323846;

double sinc(double x) {
    if (x == 0) return 1;
    x *= PI;
    return std::sin(x) / x;
}

double lanczos3(double x) { return (x > -3 && x < 3) ? sinc(x) * sinc(x / 3) : 0; }

// For each output position along one axis: the first source index and the
// weights of the source pixels it draws on.
struct Pesos {
    std::vector<int> inicio;
    std::vector<std::vector<double>> w;
};

Pesos pesos(int origen, int destino) {
    const double escala = static_cast<double>(origen) / destino;
    const double ancho_filtro = std::max(escala, 1.0);
    const double soporte = 3 * ancho_filtro;
    Pesos p;
    p.inicio.resize(static_cast<std::size_t>(destino));
    p.w.resize(static_cast<std::size_t>(destino));
    for (int i = 0; i < destino; ++i) {
        const double centro = (i + 0.5) * escala;
        int a = static_cast<int>(std::floor(centro - soporte + 0.5));
        int b = static_cast<int>(std::floor(centro + soporte + 0.5));
        a = std::max(a, 0);
        b = std::min(b, origen);
        std::vector<double> w;
        double total = 0;
        for (int j = a; j < b; ++j) {
            const double v = lanczos3((j + 0.5 - centro) / ancho_filtro);
            w.push_back(v);
            total += v;
        }
        if (total != 0)
            for (auto& v : w) v /= total;
        p.inicio[static_cast<std::size_t>(i)] = a;
        p.w[static_cast<std::size_t>(i)] = std::move(w);
    }
    return p;
}

}  // namespace

Rgba leer_png(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) throw std::runtime_error("No existe " + ruta.string());
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return leer_png_de_memoria(bytes);
}

Rgba leer_png_de_memoria(std::string_view bytes) {
    Lector l;
    if (!png_image_begin_read_from_memory(&l.img, bytes.data(), bytes.size()))
        throw std::runtime_error(std::string("PNG dañado: ") + l.img.message);
    return terminar(l);
}

Rgba redimensionar_lanczos(const Rgba& origen, int ancho, int alto) {
    if (ancho <= 0 || alto <= 0 || origen.ancho <= 0 || origen.alto <= 0 ||
        origen.pixeles.size() != static_cast<std::size_t>(origen.ancho) * origen.alto * 4)
        throw std::runtime_error("Tamaño de imagen no válido");
    // Premultiplied, in doubles: colour channels times alpha / 255.
    const std::size_t n = static_cast<std::size_t>(origen.ancho) * origen.alto;
    std::vector<double> pre(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = origen.pixeles[i * 4 + 3];
        for (int c = 0; c < 3; ++c) pre[i * 4 + c] = origen.pixeles[i * 4 + c] * a / 255.0;
        pre[i * 4 + 3] = a;
    }
    // Horizontal pass, then vertical.
    const Pesos ph = pesos(origen.ancho, ancho);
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
    const Pesos pv = pesos(origen.alto, alto);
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
            const double alfa = std::clamp(s[3], 0.0, 255.0);
            d[3] = byte(alfa);
            for (int c = 0; c < 3; ++c) d[c] = d[3] == 0 ? 0 : byte(s[c] * 255.0 / alfa);
        }
    }
    return r;
}

}  // namespace kestrin::imagen
