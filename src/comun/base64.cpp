/*
 * One encoder, given an alphabet and a padding choice, serves both public encoding functions.
 * Decoding gathers six bits per character of the standard alphabet and emits a byte whenever eight
 * are ready, so "-" or "_" from the URL form gives none.
 */
#include "comun/base64.hpp"

namespace kestrin::base64 {

namespace {

constexpr char ESTANDAR[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string codificar_con(std::string_view datos, const char* alfabeto, bool relleno) {
    std::string r;
    r.reserve((datos.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= datos.size(); i += 3) {
        // Plain char may be signed: without the casts a byte above 127 would set the high bits of
        // `v` and spoil its neighbours.
        unsigned v = (static_cast<unsigned char>(datos[i]) << 16) | (static_cast<unsigned char>(datos[i + 1]) << 8) |
                     static_cast<unsigned char>(datos[i + 2]);
        r += alfabeto[(v >> 18) & 63];
        r += alfabeto[(v >> 12) & 63];
        r += alfabeto[(v >> 6) & 63];
        r += alfabeto[v & 63];
    }
    const std::size_t resto = datos.size() - i;
    if (resto > 0) {
        // One byte left, "M" (77): 77 >> 2 is 19, "T"; its low two bits, shifted up by four, give
        // 16, "Q"; the result is "TQ==".
        unsigned v = static_cast<unsigned char>(datos[i]) << 16;
        if (resto == 2) v |= static_cast<unsigned char>(datos[i + 1]) << 8;
        r += alfabeto[(v >> 18) & 63];
        r += alfabeto[(v >> 12) & 63];
        if (resto == 2) r += alfabeto[(v >> 6) & 63];
        if (relleno) r += resto == 2 ? "=" : "==";
    }
    return r;
}

int valor(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string codificar(std::string_view datos) { return codificar_con(datos, ESTANDAR, true); }

std::string codificar_url(std::string_view datos) { return codificar_con(datos, URL, false); }

std::optional<std::string> decodificar(std::string_view texto) {
    if (texto.size() % 4 != 0) return std::nullopt;
    std::size_t relleno = 0;
    while (relleno < 2 && relleno < texto.size() && texto[texto.size() - 1 - relleno] == '=') ++relleno;
    // At most two "=" are cut off; one further forward reaches `valor` and is refused.
    const std::size_t fin = texto.size() - relleno;
    std::string r;
    r.reserve(texto.size() / 4 * 3);
    unsigned acumulado = 0;
    int bits = 0;
    for (std::size_t i = 0; i < fin; ++i) {
        const int v = valor(texto[i]);
        if (v < 0) return std::nullopt;
        acumulado = (acumulado << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For "TQ==", 19 and 16 make 1232 in 12 bits; shifted right by 4 that is 77, "M".
            r += static_cast<char>((acumulado >> bits) & 0xFF);
        }
    }
    return r;
}

}  // namespace kestrin::base64
