/*
 * Builds ZIP archives in memory and lists the contents of finished ones. guardada() and
 * comprimida() fill an entry with values that agree with its contents, a test may then alter them,
 * and zip_de() writes them out unchecked. entradas_de() goes the other way through libzip, which
 * gives an independent reading of an archive.
 */
#pragma once
// A tiny ZIP writer for test fixtures: every field of an entry can be set
// by hand (recorded sizes, checksums, names), so that damaged and hostile
// archives can be built in a few lines.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrin::pruebas {

// The stored size is missing here because zip_de() takes it from datos; the other recorded values
// may contradict the data.
struct EntradaZip {
    std::string nombre;
    std::string datos;     // the bytes as stored in the archive
    std::uint16_t metodo;  // 0 stored, 8 deflate
    std::uint32_t crc;     // recorded checksum
    std::uint32_t tam;     // recorded uncompressed size
};

inline std::uint32_t crc_de(const std::string& s) {
    // The inner call with a null buffer returns the starting value of the checksum, and the outer
    // one runs it over the text.
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline EntradaZip guardada(const std::string& nombre, const std::string& contenido) {
    return {nombre, contenido, 0, crc_de(contenido), static_cast<std::uint32_t>(contenido.size())};
}

inline EntradaZip comprimida(const std::string& nombre, const std::string& contenido) {
    z_stream z{};
    // Negative window bits give a raw deflate stream, without the zlib header and trailer, which
    // is what a ZIP entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The bound leaves room for the whole result, so one deflate call with Z_FINISH is enough.
    std::string salida(deflateBound(&z, contenido.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contenido.data()));
    z.avail_in = static_cast<uInt>(contenido.size());
    z.next_out = reinterpret_cast<Bytef*>(salida.data());
    z.avail_out = static_cast<uInt>(salida.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to the bytes actually produced; the spare zeros would otherwise count as
    // entry data.
    salida.resize(z.total_out);
    deflateEnd(&z);
    // Checksum and size describe the contents before compression, as the format requires.
    return {nombre, salida, 8, crc_de(contenido), static_cast<std::uint32_t>(contenido.size())};
}

inline std::string zip_de(const std::vector<EntradaZip>& entradas) {
    std::string out, central;
    // ZIP numbers are little-endian: 0x04034b50 comes out as the bytes 50 4B 03 04.
    auto u16 = [](std::string& s, std::uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const auto& e : entradas) {
        // Taken before the local header is written, since the central directory must point at its
        // first byte.
        const auto desplazamiento = static_cast<std::uint32_t>(out.size());
        u32(out, 0x04034b50);
        u16(out, 20);
        // Bit 11 marks the name as UTF-8. The central record repeats the flag.
        u16(out, 0x0800);
        u16(out, e.metodo);
        u16(out, 0);
        // The lowest valid DOS date, month 1 and day 1: (1 << 5) | 1 = 0x21.
        u16(out, 0x21);
        u32(out, e.crc);
        u32(out, static_cast<std::uint32_t>(e.datos.size()));
        u32(out, e.tam);
        u16(out, static_cast<std::uint32_t>(e.nombre.size()));
        u16(out, 0);
        out += e.nombre;
        out += e.datos;
        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0x0800);
        u16(central, e.metodo);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, e.crc);
        u32(central, static_cast<std::uint32_t>(e.datos.size()));
        u32(central, e.tam);
        u16(central, static_cast<std::uint32_t>(e.nombre.size()));
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, desplazamiento);
        central += e.nombre;
    }
    // Must be read before the directory is appended, because the end record stores where the
    // directory starts.
    const auto inicio = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // Entries on this disk, then entries in total. The field has 16 bits, so 65536 entries would
    // be written as 0.
    u16(out, static_cast<std::uint32_t>(entradas.size()));
    u16(out, static_cast<std::uint32_t>(entradas.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, inicio);
    u16(out, 0);
    return out;
}

// The entries of an archive, in central-directory order, with their contents.
inline std::vector<std::pair<std::string, std::string>> entradas_de(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> r;
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer with the caller: libzip reads straight from bytes and does not free
    // it.
    zip_source_t* s = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    // ZIP_CHECKCONS makes opening fail when the headers disagree with each other.
    zip_t* za = zip_open_from_source(s, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (za == nullptr) {
        // The archive takes over the source only when opening succeeds, so after a failure it is
        // freed here. The caller gets an empty list, the same as for an archive without entries.
        zip_source_free(s);
        return r;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string contenido(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, contenido.data(), contenido.size());
        zip_fclose(f);
        r.emplace_back(st.name, contenido);
        // The mark goes into the name, so a comparison of names also notices an entry that was not
        // deflated.
        if (st.comp_method != ZIP_CM_DEFLATE) r.back().first += " (sin comprimir)";
    }
    // Closes the archive without writing anything, and frees the source with it.
    zip_discard(za);
    return r;
}

}  // namespace kestrin::pruebas
