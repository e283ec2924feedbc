// Photos: the three formats a tablet may send (PNG, JPEG, WebP) decoded to
// RGB, and JPEG written. libjpeg reports errors by a long jump: the calls
// that may jump live in small functions whose own locals are plain data, so
// that nothing with a destructor is ever skipped.
#include "comun/imagen.hpp"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <vector>

namespace kestrin::imagen {

namespace {

// ---- JPEG ----

struct ErrorJpeg {
    jpeg_error_mgr pub;
    std::jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX];
    bool cortado;  // the data ended before the image did
};

[[noreturn]] void salir_jpeg(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorJpeg*>(c->err);
    (*c->err->format_message)(c, e->mensaje);
    std::longjmp(e->salto, 1);
}

// Warnings are not printed; a cut file is remembered, so that it fails as
// damaged instead of coming out half grey.
void aviso_jpeg(j_common_ptr c, int nivel) {
    auto* e = reinterpret_cast<ErrorJpeg*>(c->err);
    if (nivel < 0 && c->err->msg_code == JWRN_JPEG_EOF) e->cortado = true;
}

struct Lectura {
    jpeg_decompress_struct info;
    ErrorJpeg error;
    const unsigned char* datos;
    unsigned long largo;
};

void preparar(Lectura& l) {
    l.info.err = jpeg_std_error(&l.error.pub);
    l.error.pub.error_exit = salir_jpeg;
    l.error.pub.emit_message = aviso_jpeg;
    l.error.cortado = false;
    l.error.mensaje[0] = '\0';
}

// The header: false (with the message in l.error) when it cannot be read.
bool cabecera_jpeg(Lectura& l) {
    if (setjmp(l.error.salto)) return false;
    jpeg_create_decompress(&l.info);
    jpeg_mem_src(&l.info, l.datos, l.largo);
    jpeg_read_header(&l.info, TRUE);
    return true;
}

// The output's size at the scale 1/`divisor`; false when it cannot be worked out.
bool escala_jpeg(Lectura& l, unsigned divisor) {
    if (setjmp(l.error.salto)) return false;
    l.info.out_color_space = JCS_RGB;
    l.info.scale_num = 1;
    l.info.scale_denom = divisor;
    jpeg_calc_output_dimensions(&l.info);
    return true;
}

// The pixels into `destino`, which holds output width × height × 3 bytes.
bool pixeles_jpeg(Lectura& l, std::uint8_t* destino) {
    if (setjmp(l.error.salto)) return false;
    jpeg_start_decompress(&l.info);
    if (l.info.output_components != 3) {
        std::strcpy(l.error.mensaje, "colores no admitidos");
        return false;
    }
    const std::size_t fila = static_cast<std::size_t>(l.info.output_width) * 3;
    while (l.info.output_scanline < l.info.output_height) {
        JSAMPROW p = destino + static_cast<std::size_t>(l.info.output_scanline) * fila;
        jpeg_read_scanlines(&l.info, &p, 1);
    }
    jpeg_finish_decompress(&l.info);
    return true;
}

struct Cerrar {
    Lectura& l;
    ~Cerrar() { jpeg_destroy_decompress(&l.info); }
};

std::runtime_error jpeg_danado(const Lectura& l) {
    return std::runtime_error(std::string("JPEG dañado: ") + l.error.mensaje);
}

void comprobar(int ancho, int alto, const Limites& limites) {
    if (ancho <= 0 || alto <= 0 || ancho > limites.lado || alto > limites.lado ||
        static_cast<std::uint64_t>(ancho) * static_cast<std::uint64_t>(alto) > limites.pixeles)
        throw std::runtime_error("Imagen de tamaño no admitido: " + std::to_string(ancho) + " × " +
                                 std::to_string(alto));
}

// The header of `bytes` read into `l`; throws for a damaged one.
Medidas leer_cabecera(Lectura& l, std::string_view bytes) {
    preparar(l);
    l.datos = reinterpret_cast<const unsigned char*>(bytes.data());
    l.largo = static_cast<unsigned long>(bytes.size());
    if (!cabecera_jpeg(l)) throw jpeg_danado(l);
    return {static_cast<int>(std::min<JDIMENSION>(l.info.image_width, 1u << 30)),
            static_cast<int>(std::min<JDIMENSION>(l.info.image_height, 1u << 30))};
}

// How many times smaller an image of `m` may be decoded, 1 to `maximo`
// (a power of two), and still cover the box it is to fit.
unsigned divisor_para(const Medidas& m, int caja, unsigned maximo) {
    if (caja <= 0) return 1;
    const Medidas objetivo = en_caja(m.ancho, m.alto, caja);
    unsigned d = 1;
    while (d * 2 <= maximo && (m.ancho + d * 2 - 1) / (d * 2) >= static_cast<unsigned>(objetivo.ancho) &&
           (m.alto + d * 2 - 1) / (d * 2) >= static_cast<unsigned>(objetivo.alto))
        d *= 2;
    return d;
}

// `caja` 0: at full size.
Rgb abrir_jpeg(std::string_view bytes, const Limites& limites, int caja = 0) {
    Lectura l{};
    Cerrar cierre{l};
    const Medidas m = leer_cabecera(l, bytes);
    comprobar(m.ancho, m.alto, limites);
    // libjpeg scales by 1/2, 1/4 and 1/8 while it decodes.
    if (!escala_jpeg(l, divisor_para(m, caja, 8))) throw jpeg_danado(l);
    Rgb r;
    r.ancho = static_cast<int>(l.info.output_width);
    r.alto = static_cast<int>(l.info.output_height);
    r.pixeles.resize(static_cast<std::size_t>(r.ancho) * r.alto * 3);
    if (!pixeles_jpeg(l, r.pixeles.data())) throw jpeg_danado(l);
    if (l.error.cortado) throw std::runtime_error("JPEG cortado");
    return r;
}

Medidas medidas_jpeg(std::string_view bytes) {
    Lectura l{};
    Cerrar cierre{l};
    return leer_cabecera(l, bytes);
}

struct Escritura {
    jpeg_compress_struct info;
    ErrorJpeg error;
    unsigned char* salida;
    unsigned long largo;
};

bool comprimir(Escritura& e, const Rgb& img, int calidad) {
    if (setjmp(e.error.salto)) return false;
    jpeg_create_compress(&e.info);
    jpeg_mem_dest(&e.info, &e.salida, &e.largo);
    e.info.image_width = static_cast<JDIMENSION>(img.ancho);
    e.info.image_height = static_cast<JDIMENSION>(img.alto);
    e.info.input_components = 3;
    e.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, calidad, TRUE);
    jpeg_start_compress(&e.info, TRUE);
    const std::size_t fila = static_cast<std::size_t>(img.ancho) * 3;
    while (e.info.next_scanline < e.info.image_height) {
        // libjpeg only reads the row, whatever its prototype says.
        JSAMPROW p =
            const_cast<std::uint8_t*>(img.pixeles.data()) + static_cast<std::size_t>(e.info.next_scanline) * fila;
        jpeg_write_scanlines(&e.info, &p, 1);
    }
    jpeg_finish_compress(&e.info);
    return true;
}

// ---- WebP ----

Medidas medidas_webp(std::string_view bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &w, &h))
        throw std::runtime_error("WebP dañado");
    return {w, h};
}

Rgb abrir_webp(std::string_view bytes, const Limites& limites) {
    const Medidas m = medidas_webp(bytes);
    comprobar(m.ancho, m.alto, limites);
    Rgb r{m.ancho, m.alto, std::vector<std::uint8_t>(static_cast<std::size_t>(m.ancho) * m.alto * 3)};
    // The RGB output leaves an alpha plane out without blending it.
    if (!WebPDecodeRGBInto(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), r.pixeles.data(),
                           r.pixeles.size(), m.ancho * 3))
        throw std::runtime_error("WebP dañado");
    return r;
}

// Decoded straight into the size that fits the box: the decoder scales
// row by row.
Rgb abrir_webp_reducida(std::string_view bytes, const Limites& limites, int caja) {
    const Medidas m = medidas_webp(bytes);
    comprobar(m.ancho, m.alto, limites);
    const Medidas objetivo = en_caja(m.ancho, m.alto, caja);
    if (objetivo.ancho == m.ancho && objetivo.alto == m.alto) return abrir_webp(bytes, limites);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::runtime_error("WebP: versión de la biblioteca no admitida");
    config.options.use_scaling = 1;
    config.options.scaled_width = objetivo.ancho;
    config.options.scaled_height = objetivo.alto;
    Rgb r{objetivo.ancho, objetivo.alto,
          std::vector<std::uint8_t>(static_cast<std::size_t>(objetivo.ancho) * objetivo.alto * 3)};
    config.output.colorspace = MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = r.pixeles.data();
    config.output.u.RGBA.stride = objetivo.ancho * 3;
    config.output.u.RGBA.size = r.pixeles.size();
    const VP8StatusCode estado = WebPDecode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (estado != VP8_STATUS_OK) throw std::runtime_error("WebP dañado");
    return r;
}

// ---- PNG ----

// A PNG read row by row through libpng, which reports errors by a long
// jump too: the same discipline as for JPEG.
struct LecturaPng {
    png_structp png;
    png_infop info;
    const unsigned char* datos;
    std::size_t largo;
    std::size_t leido;
    char mensaje[200];
};

void leer_trozo_png(png_structp png, png_bytep destino, png_size_t n) {
    auto* l = static_cast<LecturaPng*>(png_get_io_ptr(png));
    if (l->largo - l->leido < n) png_error(png, "datos cortados");
    std::memcpy(destino, l->datos + l->leido, n);
    l->leido += n;
}

void error_png(png_structp png, png_const_charp texto) {
    auto* l = static_cast<LecturaPng*>(png_get_error_ptr(png));
    std::snprintf(l->mensaje, sizeof l->mensaje, "%s", texto);
    png_longjmp(png, 1);
}

void aviso_png(png_structp, png_const_charp) {}

// The header, and every pixel turned into 8-bit RGB; false (with the
// message) when it cannot be read.
bool cabecera_png(LecturaPng& l, png_uint_32& ancho, png_uint_32& alto, int& entrelazado) {
    if (setjmp(png_jmpbuf(l.png))) return false;
    png_set_read_fn(l.png, &l, leer_trozo_png);
    png_read_info(l.png, l.info);
    ancho = png_get_image_width(l.png, l.info);
    alto = png_get_image_height(l.png, l.info);
    entrelazado = png_get_interlace_type(l.png, l.info);
    const int color = png_get_color_type(l.png, l.info);
    png_set_strip_16(l.png);
    png_set_packing(l.png);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(l.png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(l.png);
        png_set_gray_to_rgb(l.png);
    }
    // Alpha, and a palette's transparency, are dropped as they are stored.
    png_set_strip_alpha(l.png);
    // Each pass of an interlaced image writes its own pixels into a row.
    png_set_interlace_handling(l.png);
    png_read_update_info(l.png, l.info);
    if (png_get_rowbytes(l.png, l.info) != static_cast<png_size_t>(ancho) * 3) {
        std::snprintf(l.mensaje, sizeof l.mensaje, "colores no admitidos");
        return false;
    }
    return true;
}

bool fila_png(LecturaPng& l, std::uint8_t* fila) {
    if (setjmp(png_jmpbuf(l.png))) return false;
    png_read_row(l.png, fila, nullptr);
    return true;
}

struct CerrarPng {
    LecturaPng& l;
    ~CerrarPng() { png_destroy_read_struct(&l.png, &l.info, nullptr); }
};

// Every block of `paso` × `paso` pixels averaged as its rows arrive, so
// that the whole image is never held: without interlacing one row of sums
// is enough; an interlaced image brings its pixels in seven passes, which
// are summed into the reduced image's place at once.
Rgb abrir_png_por_filas(std::string_view bytes, const Limites& limites, int caja) {
    LecturaPng l{};
    l.datos = reinterpret_cast<const unsigned char*>(bytes.data());
    l.largo = bytes.size();
    l.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &l, error_png, aviso_png);
    if (l.png == nullptr) throw std::bad_alloc();
    CerrarPng cierre{l};
    l.info = png_create_info_struct(l.png);
    if (l.info == nullptr) throw std::bad_alloc();
    png_uint_32 w = 0, h = 0;
    int entrelazado = 0;
    if (!cabecera_png(l, w, h, entrelazado)) throw std::runtime_error(std::string("PNG dañado: ") + l.mensaje);
    comprobar(static_cast<int>(std::min<png_uint_32>(w, 1u << 30)),
              static_cast<int>(std::min<png_uint_32>(h, 1u << 30)), limites);
    const int ancho = static_cast<int>(w), alto = static_cast<int>(h);
    const Medidas objetivo = en_caja(ancho, alto, caja);
    const int paso = std::max(1, std::min(ancho / objetivo.ancho, alto / objetivo.alto));
    Rgb r;
    r.ancho = (ancho + paso - 1) / paso;
    r.alto = (alto + paso - 1) / paso;
    r.pixeles.resize(static_cast<std::size_t>(r.ancho) * r.alto * 3);
    const bool adam7 = entrelazado != PNG_INTERLACE_NONE;
    std::vector<std::uint8_t> fila(static_cast<std::size_t>(ancho) * 3);
    std::vector<std::uint32_t> suma(static_cast<std::size_t>(r.ancho) * (adam7 ? r.alto : 1) * 3);
    // Where the pixels of each pass lie (Adam7): first row and column, and their steps.
    static const int Y0[7] = {0, 0, 4, 0, 2, 0, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    static const int X0[7] = {0, 4, 0, 2, 0, 1, 0}, DX[7] = {8, 8, 4, 4, 2, 2, 1};
    const int pasadas = adam7 ? 7 : 1;
    // The average of the block at (bx, by) from its sums.
    auto volcar = [&](const std::uint32_t* sumas, int by, int filas) {
        std::uint8_t* destino = r.pixeles.data() + static_cast<std::size_t>(by) * r.ancho * 3;
        for (int bx = 0; bx < r.ancho; ++bx) {
            const auto n = static_cast<std::uint32_t>(std::min(paso, ancho - bx * paso) * filas);
            for (int c = 0; c < 3; ++c)
                destino[bx * 3 + c] = static_cast<std::uint8_t>((sumas[bx * 3 + c] + n / 2) / n);
        }
    };
    for (int pasada = 0; pasada < pasadas; ++pasada) {
        const int x0 = adam7 ? X0[pasada] : 0, dx = adam7 ? DX[pasada] : 1;
        for (int y = 0; y < alto; ++y) {
            if (!fila_png(l, fila.data())) throw std::runtime_error(std::string("PNG dañado: ") + l.mensaje);
            // A row that is not in this pass brought nothing.
            if (adam7 && (y < Y0[pasada] || (y - Y0[pasada]) % DY[pasada] != 0)) continue;
            std::uint32_t* sumas = suma.data() + (adam7 ? static_cast<std::size_t>(y / paso) * r.ancho * 3 : 0);
            for (int x = x0; x < ancho; x += dx)
                for (int c = 0; c < 3; ++c)
                    sumas[static_cast<std::size_t>(x / paso) * 3 + c] += fila[static_cast<std::size_t>(x) * 3 + c];
            if (adam7 || ((y + 1) % paso != 0 && y != alto - 1)) continue;
            volcar(sumas, y / paso, y % paso + 1);
            std::fill(suma.begin(), suma.end(), 0u);
        }
    }
    if (adam7)
        for (int by = 0; by < r.alto; ++by)
            volcar(suma.data() + static_cast<std::size_t>(by) * r.ancho * 3, by, std::min(paso, alto - by * paso));
    return r;
}

Rgb abrir_png(std::string_view bytes, const Limites& limites) {
    Rgba rgba = detalle::png_de_memoria(bytes, limites);
    // RGBA to RGB in place: the alpha byte of each pixel simply goes.
    std::vector<std::uint8_t>& p = rgba.pixeles;
    const std::size_t n = static_cast<std::size_t>(rgba.ancho) * rgba.alto;
    for (std::size_t i = 0; i < n; ++i) {
        p[i * 3] = p[i * 4];
        p[i * 3 + 1] = p[i * 4 + 1];
        p[i * 3 + 2] = p[i * 4 + 2];
    }
    p.resize(n * 3);
    return Rgb{rgba.ancho, rgba.alto, std::move(p)};
}

}  // namespace

std::optional<Formato> formato_de(std::string_view bytes) {
    if (bytes.substr(0, 4) == std::string_view("\x89PNG", 4)) return Formato::PNG;
    if (bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) return Formato::JPEG;
    // RIFF is a general container: only its WEBP form is an image here.
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return Formato::WEBP;
    return std::nullopt;
}

Medidas medidas(std::string_view bytes) {
    const auto f = formato_de(bytes);
    if (!f) throw std::runtime_error("Formato de imagen no admitido");
    switch (*f) {
        case Formato::PNG:
            return detalle::medidas_png(bytes);
        case Formato::JPEG:
            return medidas_jpeg(bytes);
        case Formato::WEBP:
            return medidas_webp(bytes);
    }
    throw std::runtime_error("Formato de imagen no admitido");
}

Rgb abrir(std::string_view bytes, const Limites& limites) {
    const auto f = formato_de(bytes);
    if (!f) throw std::runtime_error("Formato de imagen no admitido");
    switch (*f) {
        case Formato::PNG:
            return abrir_png(bytes, limites);
        case Formato::JPEG:
            return abrir_jpeg(bytes, limites);
        case Formato::WEBP:
            return abrir_webp(bytes, limites);
    }
    throw std::runtime_error("Formato de imagen no admitido");
}

Rgb abrir_reducida(std::string_view bytes, int caja, const Limites& limites) {
    const auto f = formato_de(bytes);
    if (!f) throw std::runtime_error("Formato de imagen no admitido");
    switch (*f) {
        case Formato::PNG: {
            // One that fits already is read as `abrir` reads it.
            const Medidas m = detalle::medidas_png(bytes);
            const Medidas objetivo = en_caja(std::max(m.ancho, 1), std::max(m.alto, 1), caja);
            if (objetivo.ancho != m.ancho || objetivo.alto != m.alto) return abrir_png_por_filas(bytes, limites, caja);
            return abrir_png(bytes, limites);
        }
        case Formato::JPEG:
            return abrir_jpeg(bytes, limites, caja);
        case Formato::WEBP:
            return abrir_webp_reducida(bytes, limites, caja);
    }
    throw std::runtime_error("Formato de imagen no admitido");
}

std::string jpeg(const Rgb& img, int calidad) {
    if (img.ancho <= 0 || img.alto <= 0 || img.pixeles.size() < static_cast<std::size_t>(img.ancho) * img.alto * 3)
        throw std::runtime_error("Tamaño de imagen no válido");
    Escritura e{};
    e.info.err = jpeg_std_error(&e.error.pub);
    e.error.pub.error_exit = salir_jpeg;
    e.error.pub.emit_message = aviso_jpeg;
    const bool bien = comprimir(e, img, calidad);
    std::string r;
    if (bien) r.assign(reinterpret_cast<const char*>(e.salida), e.largo);
    jpeg_destroy_compress(&e.info);
    std::free(e.salida);
    if (!bien) throw std::runtime_error(std::string("No se pudo escribir el JPEG: ") + e.error.mensaje);
    return r;
}

}  // namespace kestrin::imagen
