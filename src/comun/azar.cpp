/*
 * Fills strings with bytes drawn from the kernel through getrandom and, for text, spells each byte
 * as two hexadecimal digits, high half first.
 */
#include "comun/azar.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace kestrin::azar {

std::string bytes(std::size_t n) {
    std::string r(n, '\0');
    std::size_t hecho = 0;
    while (hecho < n) {
        // The kernel may return fewer bytes than asked for, so each pass goes on from `hecho`.
        ssize_t k = ::getrandom(r.data() + hecho, n - hecho, 0);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        hecho += static_cast<std::size_t>(k);
    }
    return r;
}

std::string hex(std::size_t n, bool mayusculas) {
    const char* d = mayusculas ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string r;
    for (unsigned char c : bytes(n)) {
        r.push_back(d[c >> 4]);
        r.push_back(d[c & 15]);
    }
    return r;
}

}  // namespace kestrin::azar
