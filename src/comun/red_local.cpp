/*
 * Decides whether an address is reachable on the public internet, and turns host names into
 * addresses that can be judged that way. Both es_publica overloads reduce their input to a
 * host-order IPv4 number or 16 IPv6 bytes and hand it to publica4 or publica6, which compare it
 * with tables of prefixes. resolver only lists addresses and judges none, so its callers have to
 * screen each result. permitida_en_prueba is a separate exception list that answers false outside
 * test instances.
 */
#include "comun/red_local.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "comun/programa.hpp"

namespace kestrin::red_local {

namespace {

// An IPv4 network: base in host byte order, and prefijo as the number of leading bits that count,
// from 0 to 32.
struct Red4 {
    std::uint32_t base;
    int prefijo;
};

constexpr std::uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

bool dentro(std::uint32_t x, const Red4& r) {
    const std::uint32_t mascara = r.prefijo == 0 ? 0 : ~std::uint32_t(0) << (32 - r.prefijo);
    return (x & mascara) == (r.base & mascara);
}

bool publica4(std::uint32_t x) {
    // Globally reachable exceptions inside the ranges below.
    if (x == ip4(192, 0, 0, 9) || x == ip4(192, 0, 0, 10)) return true;
    static constexpr Red4 locales[] = {
        {ip4(0, 0, 0, 0), 8},      {ip4(10, 0, 0, 0), 8},    {ip4(127, 0, 0, 0), 8},     {ip4(169, 254, 0, 0), 16},
        {ip4(172, 16, 0, 0), 12},  {ip4(192, 0, 0, 0), 24},  {ip4(192, 0, 2, 0), 24},    {ip4(192, 88, 99, 0), 24},
        {ip4(192, 168, 0, 0), 16}, {ip4(198, 18, 0, 0), 15}, {ip4(198, 51, 100, 0), 24}, {ip4(203, 0, 113, 0), 24},
        {ip4(224, 0, 0, 0), 4},    {ip4(240, 0, 0, 0), 4},
    };
    for (const auto& r : locales)
        if (dentro(x, r)) return false;
    return true;
}

using Bytes6 = std::array<unsigned char, 16>;

// Compares the first prefijo bits byte by byte, stopping at the first difference. Prefix 20 checks
// two whole bytes and then the upper four bits of the third with mask 0xF0; prefix 3 checks only
// the top three bits of the first byte.
bool dentro6(const Bytes6& x, const Bytes6& base, int prefijo) {
    for (int i = 0; i < 16 && prefijo > 0; ++i, prefijo -= 8) {
        const int bits = prefijo >= 8 ? 8 : prefijo;
        const unsigned char mascara = static_cast<unsigned char>(0xFF << (8 - bits));
        if ((x[i] & mascara) != (base[i] & mascara)) return false;
    }
    return true;
}

// Builds an address from its leading 16-bit groups in network order and leaves the rest zero:
// {0x64, 0xff9b} begins with bytes 00 64 ff 9b. It takes at most eight groups, since the array has
// no room for more.
Bytes6 red6(std::initializer_list<unsigned> grupos) {
    Bytes6 b{};
    int i = 0;
    for (unsigned g : grupos) {
        b[i++] = static_cast<unsigned char>(g >> 8);
        b[i++] = static_cast<unsigned char>(g & 0xFF);
    }
    return b;
}

bool publica6(const Bytes6& x) {
    // An IPv4-mapped address (::ffff:a.b.c.d) is the IPv4 address, and so is
    // one of the well-known NAT64 prefix (64:ff9b::a.b.c.d), which a gateway
    // turns into that IPv4 address.
    static const Bytes6 mapeada = red6({0, 0, 0, 0, 0, 0xffff});
    static const Bytes6 nat64 = red6({0x64, 0xff9b});
    if (dentro6(x, mapeada, 96) || dentro6(x, nat64, 96))
        return publica4((std::uint32_t(x[12]) << 24) | (std::uint32_t(x[13]) << 16) | (std::uint32_t(x[14]) << 8) |
                        x[15]);
    // Only global unicast (2000::/3) may be public; everything else (loopback,
    // unspecified, unique-local, link-local, site-local, multicast, reserved)
    // is not.
    if (!dentro6(x, red6({0x2000}), 3)) return false;
    struct Red6 {
        Bytes6 base;
        int prefijo;
    };
    static const Red6 excepciones[] = {
        {red6({0x2001, 0x0001, 0, 0, 0, 0, 0, 1}), 128},
        {red6({0x2001, 0x0001, 0, 0, 0, 0, 0, 2}), 128},
        {red6({0x2001, 0x0003}), 32},
        {red6({0x2001, 0x0004, 0x0112}), 48},
        {red6({0x2001, 0x0020}), 28},
        {red6({0x2001, 0x0030}), 28},
    };
    // The exceptions all lie inside 2001::/23, so they are tried before the local ranges:
    // 2001:20::1 is accepted here, while 2001:10::1 goes on to the next table and is refused.
    for (const auto& r : excepciones)
        if (dentro6(x, r.base, r.prefijo)) return true;
    static const Red6 locales[] = {
        {red6({0x2001}), 23},          // IETF protocol assignments
        {red6({0x2001, 0x0db8}), 32},  // documentation
        {red6({0x3fff}), 20},          // documentation
    };
    for (const auto& r : locales)
        if (dentro6(x, r.base, r.prefijo)) return false;
    return true;
}

std::string sin_corchetes(std::string_view ip) {
    if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
    return std::string(ip);
}

}  // namespace

bool es_publica(std::string_view texto) {
    const std::string ip = sin_corchetes(texto);
    in_addr v4{};
    // The conversion to host order matches ip4, which puts the first octet in the top byte. Text
    // that neither parser accepts, a host name included, ends as not public.
    if (::inet_pton(AF_INET, ip.c_str(), &v4) == 1) return publica4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, ip.c_str(), &v6) == 1) {
        Bytes6 b;
        std::memcpy(b.data(), v6.s6_addr, 16);
        return publica6(b);
    }
    return false;
}

bool es_publica(const sockaddr* a) {
    if (a == nullptr) return false;
    if (a->sa_family == AF_INET) return publica4(ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr));
    if (a->sa_family == AF_INET6) {
        Bytes6 b;
        // Copied byte for byte because IPv6 bytes stay in network order, the order red6 uses.
        std::memcpy(b.data(), reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr.s6_addr, 16);
        return publica6(b);
    }
    return false;
}

bool permitida_en_prueba(std::string_view ip, int puerto) {
    if (!programa::es_prueba()) return false;
    const char* v = std::getenv("KESTRIN_RED_PERMITIDA");
    if (v == nullptr) return false;
    // Builds the same form the list uses: "::1" with port 8080 becomes "[::1]:8080". The
    // comparison is textual, so another spelling of the same address does not match.
    const std::string buscado = (ip.find(':') != std::string_view::npos && ip.front() != '[')
                                    ? "[" + std::string(ip) + "]:" + std::to_string(puerto)
                                    : std::string(ip) + ":" + std::to_string(puerto);
    std::string_view lista(v);
    while (!lista.empty()) {
        const auto coma = lista.find(',');
        std::string_view par = lista.substr(0, coma);
        while (!par.empty() && par.front() == ' ') par.remove_prefix(1);
        while (!par.empty() && par.back() == ' ') par.remove_suffix(1);
        if (par == buscado) return true;
        // Without this stop after the last pair, npos + 1 would wrap to 0, nothing would be
        // removed and the loop would never end.
        if (coma == std::string_view::npos) break;
        lista.remove_prefix(coma + 1);
    }
    return false;
}

std::vector<std::string> resolver(const std::string& host_dado) {
    const std::string host = sin_corchetes(host_dado);
    in_addr v4{};
    in6_addr v6{};
    // A literal is returned without its brackets and never reaches the resolver, so it also works
    // in a test instance.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return {host};
    if (programa::es_prueba() && host != "localhost") throw std::runtime_error("No se resuelve " + host);
    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    // With one socket type fixed, getaddrinfo does not repeat each address for stream, datagram
    // and raw sockets.
    pista.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &pista, &lista) != 0 || lista == nullptr)
        throw std::runtime_error("No se resuelve " + host);
    std::vector<std::string> r;
    for (addrinfo* a = lista; a != nullptr; a = a->ai_next) {
        char texto[INET6_ADDRSTRLEN] = {};
        const void* bytes = a->ai_family == AF_INET
                                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        if (::inet_ntop(a->ai_family, bytes, texto, sizeof texto) == nullptr) continue;
        // Repeats are dropped by their text while the first occurrence keeps its place, preserving
        // the resolver's order.
        bool repetida = false;
        for (const auto& e : r) repetida = repetida || e == texto;
        if (!repetida) r.emplace_back(texto);
    }
    ::freeaddrinfo(lista);
    // The list can still be empty if no entry could be turned into text; callers therefore get at
    // least one address or an exception.
    if (r.empty()) throw std::runtime_error("No se resuelve " + host);
    return r;
}

}  // namespace kestrin::red_local
