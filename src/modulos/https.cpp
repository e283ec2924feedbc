/*
 * Makes a self-signed P-256 certificate with its private key, encoded by hand in DER and PEM, and
 * keeps both in one file of the user's folder for a TLS server. certificado() hands back the
 * stored file while OpenSSL can load it and it is young enough; otherwise detalle::crear()
 * produces a new text, which replaces it. crear() draws a key, nests der() calls to build the part
 * to be signed, hashes it and signs it with ECDSA. Curve arithmetic runs on BIGNUMs held by Num,
 * while the point functions of detalle exchange big-endian byte strings. Arithmetic and memory
 * failures surface as exceptions.
 */
#include "modulos/https.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/reloj.hpp"
#include "comun/azar.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/valores.hpp"

namespace kestrin::https {

namespace {

// Object identifiers as the hexadecimal text of their encoded bodies.
constexpr std::string_view OID_CURVA = "2a8648ce3d030107";         // prime256v1
constexpr std::string_view OID_ECDSA_SHA256 = "2a8648ce3d040302";  // ecdsa-with-SHA256
// The first byte packs the first two arcs as 40·a + b: 0x55 is 85 = 40·2 + 5, so 550403 reads
// 2.5.4.3.
constexpr std::string_view OID_NOMBRE_COMUN = "550403";            // commonName
constexpr std::string_view OID_NOMBRES_ALT = "551d11";             // subjectAltName
constexpr std::string_view OID_LIMITES = "551d13";                 // basicConstraints
constexpr std::string_view OID_USO_EXT = "551d25";                 // extKeyUsage
constexpr std::string_view OID_SERVIDOR = "2b06010505070301";      // id-kp-serverAuth
constexpr std::string_view OID_CLAVE_EC = "2a8648ce3d0201";        // id-ecPublicKey

constexpr std::string_view NOMBRE = "Kestrin";
constexpr double SEGUNDOS_DIA = 86400.0;

// ---------------------------------------------------------------------------
// Exact integers on OpenSSL's BIGNUM.

[[noreturn]] void sin_memoria() { throw std::bad_alloc(); }

// One integer; the memory is wiped when it goes, since keys pass through here.
class Num {
public:
    Num() : p_(BN_new()) {
        if (!p_) sin_memoria();
    }
    // Reads big-endian bytes; an empty text gives zero. Since the delegated constructor has
    // finished by then, the destructor still frees p_ if the conversion throws.
    explicit Num(std::string_view be) : Num() {
        if (!BN_bin2bn(reinterpret_cast<const unsigned char*>(be.data()), static_cast<int>(be.size()), p_))
            sin_memoria();
    }
    static Num hex(const char* h) {
        Num n;
        // BN_hex2bn fills the number already held by n instead of allocating another; it returns
        // the count of digits read, so 0 means failure.
        if (BN_hex2bn(&n.p_, h) == 0) sin_memoria();
        return n;
    }
    static Num palabra(unsigned long w) {
        Num n;
        if (!BN_set_word(n.p_, w)) sin_memoria();
        return n;
    }
    Num(const Num& o) : p_(BN_dup(o.p_)) {
        if (!p_) sin_memoria();
    }
    // The source is left holding null, so afterwards it may only be destroyed or assigned to;
    // BN_clear_free accepts null.
    Num(Num&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // Taking `o` by value serves both copy and move; after the swap the old number is wiped and
    // freed when `o` goes.
    Num& operator=(Num o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Num() { BN_clear_free(p_); }

    BIGNUM* get() const { return p_; }
    bool cero() const { return BN_is_zero(p_); }
    int bits() const { return BN_num_bits(p_); }
    bool bit(int i) const { return BN_is_bit_set(p_, i); }
    bool operator==(const Num& o) const { return BN_cmp(p_, o.p_) == 0; }
    bool operator<(const Num& o) const { return BN_cmp(p_, o.p_) < 0; }

    // Big-endian in exactly `n` bytes (leading zeros kept).
    std::string bytes(int n) const {
        std::string r(static_cast<std::size_t>(n), '\0');
        // BN_bn2binpad returns -1 when the number needs more than `n` bytes, so a value is never
        // cut short silently.
        if (BN_bn2binpad(p_, reinterpret_cast<unsigned char*>(r.data()), n) != n)
            throw std::logic_error("número demasiado grande");
        return r;
    }
    // Big-endian in the fewest bytes (none for zero).
    std::string bytes() const { return bytes(BN_num_bytes(p_)); }

private:
    BIGNUM* p_;
};

// Owns the scratch numbers that OpenSSL's modular functions borrow. Copying is deleted because two
// owners would free the same context twice.
struct Contexto {
    BN_CTX* c = BN_CTX_new();
    Contexto() {
        if (!c) sin_memoria();
    }
    ~Contexto() { BN_CTX_free(c); }
    Contexto(const Contexto&) = delete;
    Contexto& operator=(const Contexto&) = delete;
};

// Turns the 0 that BIGNUM functions return on failure into an exception, so no half-computed
// number is used further.
void ok(int r) {
    if (!r) throw std::runtime_error("fallo de aritmética");
}

struct PuntoN {
    Num x, y;
};
using PuntoNO = std::optional<PuntoN>;

// The P-256 curve (FIPS 186-4): field prime, group order and base point.
class Curva {
public:
    Curva()
        : P(primo()),
          N(Num::hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551")),
          G{Num::hex("6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"),
            Num::hex("4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5")} {}

    const Num P, N;
    const PuntoN G;
    // Mutable because the const methods need scratch space. A BN_CTX must not be used by two
    // threads at once, so neither may one Curva.
    mutable Contexto ctx;

    // Affine addition and doubling modulo P; nullopt is the point at infinity.
    PuntoNO suma(const PuntoNO& a, const PuntoNO& b) const {
        // Infinity is the neutral element: adding it returns the other point unchanged, which is
        // also how the empty total in por() gets its first value.
        if (!a) return b;
        if (!b) return a;
        BN_CTX* c = ctx.c;
        Num m, t, u;
        // On the curve, equal x means the same point or opposite ones. Opposite points have y1 +
        // y2 = 0 modulo P and sum to infinity; what remains is a doubling, which takes the slope
        // of the tangent.
        if (a->x == b->x) {
            ok(BN_mod_add(t.get(), a->y.get(), b->y.get(), P.get(), c));
            if (t.cero()) return std::nullopt;
            // m = (3·x1² − 3) / (2·y1)
            ok(BN_mod_sqr(t.get(), a->x.get(), P.get(), c));
            ok(BN_mod_mul(t.get(), t.get(), Num::palabra(3).get(), P.get(), c));
            ok(BN_mod_sub(t.get(), t.get(), Num::palabra(3).get(), P.get(), c));
            ok(BN_mod_add(u.get(), a->y.get(), a->y.get(), P.get(), c));
        } else {
            // Two distinct x values: the slope is that of the chord, (y2 − y1) / (x2 − x1), kept
            // as numerator t and denominator u.
            ok(BN_mod_sub(t.get(), b->y.get(), a->y.get(), P.get(), c));
            ok(BN_mod_sub(u.get(), b->x.get(), a->x.get(), P.get(), c));
        }
        // Division modulo P is multiplication by the inverse. The denominator is not zero here,
        // because the equal-x and opposite-point cases were separated above.
        if (!BN_mod_inverse(u.get(), u.get(), P.get(), c)) throw std::runtime_error("sin inverso");
        ok(BN_mod_mul(m.get(), t.get(), u.get(), P.get(), c));
        // x3 = m² − x1 − x2 and y3 = m·(x1 − x3) − y1. The result goes to a fresh point, so `a`
        // and `b` may be the same object, as when por() doubles.
        PuntoN r;
        ok(BN_mod_sqr(r.x.get(), m.get(), P.get(), c));
        ok(BN_mod_sub(r.x.get(), r.x.get(), a->x.get(), P.get(), c));
        ok(BN_mod_sub(r.x.get(), r.x.get(), b->x.get(), P.get(), c));
        ok(BN_mod_sub(t.get(), a->x.get(), r.x.get(), P.get(), c));
        ok(BN_mod_mul(r.y.get(), m.get(), t.get(), P.get(), c));
        ok(BN_mod_sub(r.y.get(), r.y.get(), a->y.get(), P.get(), c));
        return r;
    }

    // n·p, right to left over the bits of n.
    PuntoNO por(const Num& n, PuntoNO p) const {
        // `p` holds 2^i times the original point at step i, and `r` sums those whose bit is set.
        // For n = 5 (binary 101) it adds p, skips 2p and adds 4p. With n = 0 the loop does not run
        // and infinity is returned.
        PuntoNO r;
        const int bits = n.bits();
        for (int i = 0; i < bits; ++i) {
            if (n.bit(i)) r = suma(r, p);
            // The doubling after the top bit would not be used, so it is skipped.
            if (i + 1 < bits) p = suma(p, p);
        }
        return r;
    }

    // Uniform in [1, N − 1] from the operating system's random source.
    Num al_azar() const {
        // Draws 256-bit values until one is below N − 1, then adds 1, which maps [0, N − 2] onto
        // [1, N − 1]. Reducing modulo N instead would favour the small values. N lies so close to
        // 2^256 that a second draw is very rare.
        Num tope, r;
        ok(BN_sub(tope.get(), N.get(), BN_value_one()));
        for (;;) {
            r = Num(azar::bytes(32));
            if (r < tope) break;
        }
        ok(BN_add(r.get(), r.get(), BN_value_one()));
        return r;
    }

private:
    // 2^256 − 2^224 + 2^192 + 2^96 − 1
    static Num primo() {
        auto dos_a = [](int e) {
            Num t;  // a new number is zero
            ok(BN_set_bit(t.get(), e));
            return t;
        };
        Num p;
        // The temporaries from dos_a live until the end of the statement, so the raw pointers
        // taken from them stay valid during the call.
        ok(BN_sub(p.get(), dos_a(256).get(), dos_a(224).get()));
        ok(BN_add(p.get(), p.get(), dos_a(192).get()));
        ok(BN_add(p.get(), p.get(), dos_a(96).get()));
        ok(BN_sub(p.get(), p.get(), BN_value_one()));
        return p;
    }
};

// The uncompressed point of SEC 1: 0x04, x and y in 32 bytes each.
std::string punto_sec1(const PuntoN& q) { return std::string(1, '\x04') + q.x.bytes(32) + q.y.bytes(32); }

// ---------------------------------------------------------------------------
// Pieces of the certificate.

std::string fecha_utc(double segundos) {
    std::time_t t = static_cast<std::time_t>(segundos);
    // The cast rounds toward zero: −0.5 becomes 0, which is greater than −0.5, so t steps back to
    // −1.
    if (static_cast<double>(t) > segundos) --t;  // drop the fraction, also before the epoch
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[32];
    // This is the UTCTime form, always in UTC and with a two-digit year: second 86400 gives
    // "700102000000Z". Readers of certificates take years 00 to 49 as 20xx, so dates must stay
    // before 2050.
    std::size_t n = std::strftime(b, sizeof b, "%y%m%d%H%M%SZ", &tm);
    return std::string(b, n);
}

// The four bytes of a dotted IPv4 address.
std::string bytes_ipv4(const std::string& ip) {
    std::string r;
    std::size_t desde = 0;
    for (;;) {
        std::size_t hasta = ip.find('.', desde);
        auto pieza = std::string_view(ip).substr(desde, hasta == std::string::npos ? std::string::npos : hasta - desde);
        auto n = valores::entero_de_texto(pieza);
        if (!n || *n < 0 || *n > 255) throw ErrorValidacion("Dirección IPv4 no válida: " + ip);
        r.push_back(static_cast<char>(*n));
        if (hasta == std::string::npos) break;
        desde = hasta + 1;
    }
    // An iPAddress of another length is no IPv4 address and spoils the certificate.
    if (r.size() != 4) throw ErrorValidacion("Dirección IPv4 no válida: " + ip);
    return r;
}

std::string digest_sha256(std::string_view datos) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

std::string der_de(unsigned char etiqueta, std::string_view contenido) { return detalle::der(etiqueta, {contenido}); }
std::string entero_de(const Num& n) { return detalle::entero(n.bytes()); }

// ---------------------------------------------------------------------------
// The file.

// Whether the file serves a TLS server as certificate with its own key.
bool carga(const std::filesystem::path& ruta) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!ctx) sin_memoria();
    // The same file is read twice: the certificate loader picks out its PEM block and the key
    // loader the other. The last check confirms that the key belongs to the certificate.
    const bool bien = SSL_CTX_use_certificate_chain_file(ctx.get(), ruta.c_str()) == 1 &&
                      SSL_CTX_use_PrivateKey_file(ctx.get(), ruta.c_str(), SSL_FILETYPE_PEM) == 1 &&
                      SSL_CTX_check_private_key(ctx.get()) == 1;
    // A failed load leaves entries in this thread's OpenSSL error queue; left there, they could be
    // mistaken for errors of a later TLS operation.
    ERR_clear_error();
    return bien;
}

// Seconds since the file was last written (negative for a time in the future).
double edad(const std::filesystem::path& ruta) {
    // A failed stat throws std::system_error, the type certificado() catches to make the file
    // anew.
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "stat '" + ruta.string() + "'");
    const double cambio = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    const double ahora = reloj::ahora();
    return ahora - cambio;
}

}  // namespace

// ---------------------------------------------------------------------------

bool encendida(const Json& config) {
    // Only a JSON true turns it on; a missing key, a 1 or the text "true" counts as off.
    if (!config.is_object()) return false;
    auto it = config.find("conexion_segura");
    return it != config.end() && it->is_boolean() && it->get<bool>();
}

// `ips` matters only when a new certificate is made; a reused file keeps the addresses it was
// created with.
std::filesystem::path certificado(const std::vector<std::string>& ips) {
    const auto ruta = carpeta_usuario::ruta() / "conexion.pem";
    try {
        // Loading is tried first, so a missing or damaged file goes straight to renewal. A
        // modification time in the future gives a negative age, which counts as recent.
        if (carga(ruta) && edad(ruta) < DIAS_REUSO * SEGUNDOS_DIA) return ruta;
    } catch (const std::system_error&) {
        // A file that cannot be read or examined is simply made anew.
    }
    carpeta_usuario::crear();
    // The whole text is built before the file is touched, so an invalid address throws here and
    // leaves the earlier file in place.
    const std::string texto = detalle::crear(ips);
    archivos::escribir_atomico(ruta, texto);  // 0600, as every file the program writes
    return ruta;
}

namespace detalle {

namespace {
PuntoNO a_num(const PuntoO& p) {
    if (!p) return std::nullopt;
    return PuntoN{Num(p->x), Num(p->y)};
}
PuntoO de_num(const PuntoNO& p) {
    if (!p) return std::nullopt;
    // Fixed 32-byte coordinates keep their leading zeros, so equal points give equal strings.
    return Punto{p->x.bytes(32), p->y.bytes(32)};
}
}  // namespace

Punto G() { return *de_num(Curva().G); }
std::string N() { return Curva().N.bytes(32); }

// Each call builds its own Curva, and with it its own BN_CTX, so calls share no scratch state.
PuntoO suma(const PuntoO& a, const PuntoO& b) { return de_num(Curva().suma(a_num(a), a_num(b))); }
PuntoO por(std::string_view n, const PuntoO& p) { return de_num(Curva().por(Num(n), a_num(p))); }

// Writes tag, length and content. The length comes before the content, so the parts are measured
// first and joined afterwards.
std::string der(unsigned char etiqueta, std::initializer_list<std::string_view> partes) {
    std::size_t largo = 0;
    for (auto p : partes) largo += p.size();
    std::string r(1, static_cast<char>(etiqueta));
    if (largo < 128) {
        r.push_back(static_cast<char>(largo));
    } else {
        std::string l;
        // From 128 up, the first byte is 0x80 plus the number of length bytes, which follow most
        // significant first. A content of 300 bytes gives 82 01 2c.
        for (std::size_t v = largo; v; v >>= 8) l.insert(l.begin(), static_cast<char>(v & 0xFF));
        r.push_back(static_cast<char>(0x80 + l.size()));
        r += l;
    }
    r.reserve(r.size() + largo);
    for (auto p : partes) r.append(p);
    return r;
}

std::string entero(std::string_view n) {
    while (!n.empty() && n.front() == '\0') n.remove_prefix(1);
    // DER integers are signed and minimal: after the leading zeros are stripped, one is put back
    // if the top bit is set, or the value would read as negative. Byte 80 becomes 02 02 00 80, and
    // zero becomes 02 01 00.
    std::string c;
    if (n.empty() || (static_cast<unsigned char>(n.front()) & 0x80)) c.push_back('\0');
    c.append(n);
    return der_de(0x02, c);
}

std::string oid(std::string_view hexa) {
    auto valor = [&](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        throw std::invalid_argument("hexadecimal no válido");
    };
    // Two digits make one byte, so an odd count is refused before the loop reads pairs. "550403"
    // yields 06 03 55 04 03.
    if (hexa.size() % 2) throw std::invalid_argument("hexadecimal no válido");
    std::string c;
    for (std::size_t i = 0; i < hexa.size(); i += 2)
        c.push_back(static_cast<char>(valor(hexa[i]) * 16 + valor(hexa[i + 1])));
    return der_de(0x06, c);
}

std::string pem(std::string_view nombre, std::string_view datos) {
    // Base64 takes 4 characters per started group of 3 bytes, and EVP_EncodeBlock adds a final
    // NUL, hence the + 1; the NUL is dropped by the resize. For 100 bytes that is 136 characters,
    // split into lines of 76 and 60.
    std::string b64(4 * ((datos.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(datos.data()), static_cast<int>(datos.size()));
    b64.resize(static_cast<std::size_t>(n));
    std::string r = "-----BEGIN " + std::string(nombre) + "-----\r\n";
    for (std::size_t i = 0; i < b64.size(); i += 76) r += b64.substr(i, 76) + "\r\n";
    r += "-----END " + std::string(nombre) + "-----\r\n";
    return r;
}

std::string crear(const std::vector<std::string>& ips) {
    const Curva curva;
    BN_CTX* c = curva.ctx.c;

    const Num d = curva.al_azar();
    const PuntoNO q = curva.por(d, curva.G);
    // Not expected to happen: d lies in [1, N − 1] and the base point has order N, so no such
    // multiple is infinity.
    if (!q) throw std::logic_error("clave pública en el infinito");
    const std::string publica = punto_sec1(*q);

    const std::string oid_curva = oid(OID_CURVA);
    // Used twice, inside the signed part and next to the signature; X.509 requires both to be
    // identical.
    const std::string algoritmo = der(0x30, {oid(OID_ECDSA_SHA256)});
    const std::string nombre = der_de(0x30, der_de(0x31, der(0x30, {oid(OID_NOMBRE_COMUN), der_de(0x0C, NOMBRE)})));

    // Validity starts one day back, so a client whose clock is up to a day slow still accepts the
    // certificate.
    const double ahora = reloj::ahora();
    const std::string validez = der(
        0x30, {der_de(0x17, fecha_utc(ahora - SEGUNDOS_DIA)), der_de(0x17, fecha_utc(ahora + DIAS * SEGUNDOS_DIA))});

    // Tag 0x82 marks a DNS name and 0x87 an IP address in raw bytes. The explicit length 4 is
    // needed because the literal holds NULs, at which a plain C string would end.
    std::string nombres = der_de(0x82, "localhost") + der_de(0x87, std::string("\x7f\x00\x00\x01", 4));
    for (const auto& ip : ips) nombres += der_de(0x87, bytes_ipv4(ip));

    // Each extension is its identifier, an optional critical flag and an octet string wrapping the
    // encoded value. The basic constraints are critical, and their empty sequence means the
    // certificate is not an authority. Tag 0xA3 is the field's explicit [3].
    const std::string extensiones =
        der_de(0xA3, der(0x30, {der(0x30, {oid(OID_NOMBRES_ALT), der_de(0x04, der_de(0x30, nombres))}),
                                der(0x30, {oid(OID_LIMITES), der_de(0x01, "\xff"), der_de(0x04, der(0x30, {}))}),
                                der(0x30, {oid(OID_USO_EXT), der_de(0x04, der_de(0x30, oid(OID_SERVIDOR)))})}));

    std::string serie = azar::bytes(15);  // 120 bits, odd so never zero
    serie.back() = static_cast<char>(serie.back() | 1);

    // A bit string starts with the count of unused bits in its last byte, 0 here since the point
    // is whole bytes.
    const std::string clave_publica =
        der(0x30, {der(0x30, {oid(OID_CLAVE_EC), oid_curva}), der_de(0x03, std::string(1, '\0') + publica)});

    // The field order is fixed by X.509. Version 2 stands for v3, which extensions require;
    // `nombre` appears as issuer and as subject, which makes the certificate self-issued.
    const std::string tbs = der(0x30, {der_de(0xA0, entero(std::string(1, '\x02'))), entero(serie), algoritmo, nombre,
                                       validez, nombre, clave_publica, extensiones});

    // ECDSA over SHA-256, a fresh random k on every attempt.
    const Num e(digest_sha256(tbs));
    // Both start at zero, so the loop runs at least once and repeats while either comes out zero,
    // which ECDSA does not allow.
    Num r, s;
    while (r.cero() || s.cero()) {
        const Num k = curva.al_azar();
        const PuntoNO kg = curva.por(k, curva.G);
        if (!kg) continue;
        // The x coordinate is reduced modulo P, which is larger than N, so it must be reduced
        // again.
        ok(BN_nnmod(r.get(), kg->x.get(), curva.N.get(), c));
        Num t, kinv;
        // Computes s = k⁻¹·(e + r·d) modulo N. `k` must stay secret and be new for every
        // signature: two signatures sharing one would reveal d.
        ok(BN_mod_mul(t.get(), r.get(), d.get(), curva.N.get(), c));
        ok(BN_mod_add(t.get(), t.get(), e.get(), curva.N.get(), c));
        if (!BN_mod_inverse(kinv.get(), k.get(), curva.N.get(), c)) throw std::runtime_error("sin inverso");
        ok(BN_mod_mul(s.get(), kinv.get(), t.get(), curva.N.get(), c));
    }
    // The signature is a sequence of two DER integers, not two fixed 32-byte halves, so its length
    // varies with r and s.
    const std::string firma = der(0x30, {entero_de(r), entero_de(s)});

    const std::string cert = der(0x30, {tbs, algoritmo, der_de(0x03, std::string(1, '\0') + firma)});

    // The key field has a fixed width of 32 bytes, so a small d keeps its leading zeros.
    std::string secreto = d.bytes(32);
    std::string clave = der(0x30, {entero(std::string(1, '\x01')), der_de(0x04, secreto), der_de(0xA0, oid_curva),
                                   der_de(0xA1, der_de(0x03, std::string(1, '\0') + publica))});
    std::string texto = pem("EC PRIVATE KEY", clave) + pem("CERTIFICATE", cert);
    // Wiped only once pem() has read them. OPENSSL_cleanse is used because a compiler may drop an
    // ordinary overwrite of memory that is not read again.
    OPENSSL_cleanse(secreto.data(), secreto.size());
    OPENSSL_cleanse(clave.data(), clave.size());
    return texto;
}

}  // namespace detalle

}  // namespace kestrin::https
