/*
 * Hashes a text with OpenSSL's one-call SHA1 and writes the leading digest bytes as two hex digits
 * each, high half first: 4 bytes give 8 characters.
 */
#include "comun/huella.hpp"

#include <openssl/sha.h>

#include <algorithm>

namespace kestrin::huella {

std::string sha1_hex(std::string_view texto, std::size_t bytes) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), d);
    static const char* h = "0123456789abcdef";
    std::string r;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes, SHA_DIGEST_LENGTH); ++i) {
        r.push_back(h[d[i] >> 4]);
        r.push_back(h[d[i] & 15]);
    }
    return r;
}

}  // namespace kestrin::huella
