// Photos: the three formats a tablet may send (PNG, JPEG, WebP) decoded to
// RGB, and JPEG written. libjpeg reports errors by a long jump: the calls
// that may jump live in small functions whose own locals are plain data, so
// that nothing with a destructor is ever skipped.
#include "comun/imagen.hpp"

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>
#include <jerror.h>
#include <webp/decode.h>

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

// The pixels into `destino`, which holds width × height × 3 bytes.
bool pixeles_jpeg(Lectura& l, std::uint8_t* destino) {
    if (setjmp(l.error.salto)) return false;
    l.info.out_color_space = JCS_RGB;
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

Rgb abrir_jpeg(std::string_view bytes, const Limites& limites) {
    Lectura l{};
    Cerrar cierre{l};
    const Medidas m = leer_cabecera(l, bytes);
    comprobar(m.ancho, m.alto, limites);
    Rgb r;
    r.ancho = static_cast<int>(l.info.image_width);
    r.alto = static_cast<int>(l.info.image_height);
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

// ---- PNG ----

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
