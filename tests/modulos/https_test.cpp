#include "modulos/https.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "apoyo/apoyo.hpp"
#include "comun/azar.hpp"

using namespace kestrin;
using kestrin::pruebas::CarpetaTemporal;
namespace d = kestrin::https::detalle;

namespace {

std::string de_hex(std::string_view h) {
    std::string r;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        r.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return r;
}

std::string a_hex(std::string_view b) {
    static const char* x = "0123456789abcdef";
    std::string r;
    for (unsigned char c : b) {
        r.push_back(x[c >> 4]);
        r.push_back(x[c & 15]);
    }
    return r;
}

template <class T, void (*F)(T*)>
struct Libera {
    void operator()(T* p) const { F(p); }
};
using X509P = std::unique_ptr<X509, Libera<X509, X509_free>>;
using ClaveP = std::unique_ptr<EVP_PKEY, Libera<EVP_PKEY, EVP_PKEY_free>>;

struct Archivo {
    X509P cert;
    ClaveP clave;
};

Archivo leer_pem(const std::string& texto) {
    Archivo a;
    BIO* b = BIO_new_mem_buf(texto.data(), static_cast<int>(texto.size()));
    a.clave.reset(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr));
    a.cert.reset(PEM_read_bio_X509(b, nullptr, nullptr, nullptr));
    BIO_free(b);
    return a;
}

// The base64 text of one PEM block, lines joined.
std::string cuerpo_pem(const std::string& texto, const std::string& nombre) {
    auto i = texto.find("-----BEGIN " + nombre + "-----\r\n");
    auto j = texto.find("-----END " + nombre + "-----\r\n");
    std::string b = texto.substr(i + nombre.size() + 18, j - i - nombre.size() - 18);
    return b;
}

std::string der_de_pem(const std::string& texto, const std::string& nombre) {
    std::string b;
    for (char c : cuerpo_pem(texto, nombre))
        if (c != '\r' && c != '\n') b.push_back(c);
    std::string r(b.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                            reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
    while (!b.empty() && b.back() == '=') {
        b.pop_back();
        --n;
    }
    r.resize(static_cast<std::size_t>(n));
    return r;
}

// k·G as computed by OpenSSL's own curve code.
d::Punto por_openssl(const std::string& k) {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    EC_POINT* p = EC_POINT_new(g);
    BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(k.data()), static_cast<int>(k.size()), nullptr);
    EC_POINT_mul(g, p, n, nullptr, nullptr, nullptr);
    BIGNUM* x = BN_new();
    BIGNUM* y = BN_new();
    EC_POINT_get_affine_coordinates(g, p, x, y, nullptr);
    d::Punto r{std::string(32, '\0'), std::string(32, '\0')};
    BN_bn2binpad(x, reinterpret_cast<unsigned char*>(r.x.data()), 32);
    BN_bn2binpad(y, reinterpret_cast<unsigned char*>(r.y.data()), 32);
    BN_free(x);
    BN_free(y);
    BN_free(n);
    EC_POINT_free(p);
    EC_GROUP_free(g);
    return r;
}

// p − 1 − y, i.e. the negative point's y.
d::Punto negativo(const d::Punto& p) {
    BIGNUM* primo = nullptr;
    BN_hex2bn(&primo, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    BIGNUM* y = BN_bin2bn(reinterpret_cast<const unsigned char*>(p.y.data()), 32, nullptr);
    BN_sub(y, primo, y);
    d::Punto r{p.x, std::string(32, '\0')};
    BN_bn2binpad(y, reinterpret_cast<unsigned char*>(r.y.data()), 32);
    BN_free(y);
    BN_free(primo);
    return r;
}

std::vector<std::string> nombres_alternativos(X509* c) {
    std::vector<std::string> r;
    auto* gens = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(c, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(gens); ++i) {
        GENERAL_NAME* g = sk_GENERAL_NAME_value(gens, i);
        if (g->type == GEN_DNS) {
            r.push_back("dns:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                                             static_cast<std::size_t>(ASN1_STRING_length(g->d.dNSName))));
        } else if (g->type == GEN_IPADD) {
            r.push_back("ip:" + a_hex(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.iPAddress)),
                                                  static_cast<std::size_t>(ASN1_STRING_length(g->d.iPAddress)))));
        }
    }
    GENERAL_NAMES_free(gens);
    return r;
}

long segundos_desde_ahora(const ASN1_TIME* t) {
    int dias = 0, segundos = 0;
    ASN1_TIME_diff(&dias, &segundos, nullptr, t);
    return dias * 86400L + segundos;
}

// Environment of one test: LOCALAPPDATA pointing into a temporary folder.
class HttpsArchivo : public ::testing::Test {
protected:
    void SetUp() override {
        guardar("LOCALAPPDATA");
        guardar("HOME");
        setenv("LOCALAPPDATA", (carpeta / "local" / "app").c_str(), 1);
    }
    void TearDown() override {
        for (auto& [k, v] : previos)
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
    }
    void guardar(const std::string& k) {
        const char* v = std::getenv(k.c_str());
        previos.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::filesystem::path pem() const { return carpeta / "local" / "app" / "Kestrin" / "conexion.pem"; }
    void envejecer(double dias) {
        auto t = std::filesystem::last_write_time(pem());
        std::filesystem::last_write_time(pem(),
                                         t - std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
                                                 std::chrono::duration<double>(dias * 86400)));
    }

    CarpetaTemporal carpeta;
    std::vector<std::pair<std::string, std::optional<std::string>>> previos;
};

}  // namespace

TEST(Https, Encendida) {
    const std::pair<const char*, bool> casos[] = {
        {R"({})", false},
        {R"({"conexion_segura": false})", false},
        {R"({"conexion_segura": 1})", false},
        {R"({"conexion_segura": "true"})", false},
        {R"({"conexion_segura": null})", false},
        {R"({"conexion_segura": [true]})", false},
        {R"({"conexion_segura": true})", true},
        {R"({"otra": {"conexion_segura": true}})", false},
        {R"([true])", false},
    };
    for (auto [texto, esperado] : casos) EXPECT_EQ(https::encendida(Json::parse(texto)), esperado) << texto;
}

TEST(Https, LongitudesDer) {
    const std::pair<std::size_t, const char*> casos[] = {{0, "0400"},     {127, "047f"},     {128, "048180"},
                                                         {255, "0481ff"}, {256, "04820100"}, {65536, "0483010000"}};
    for (auto [largo, cabeza] : casos) {
        std::string contenido(largo, 'a');
        std::string e = d::der(0x04, {contenido});
        EXPECT_EQ(a_hex(e.substr(0, e.size() - largo)), cabeza) << largo;
        EXPECT_EQ(e.substr(e.size() - largo), contenido);
    }
    EXPECT_EQ(a_hex(d::der(0x30, {"ab", "", "c"})), "3003616263");
    EXPECT_EQ(a_hex(d::der(0x30, {})), "3000");
}

TEST(Https, EnterosYOid) {
    const std::pair<const char*, const char*> casos[] = {
        {"", "020100"},     {"00", "020100"},     {"7f", "02017f"},       {"80", "02020080"},
        {"ff", "020200ff"}, {"0100", "02020100"}, {"000080", "02020080"}, {"0000017f", "0202017f"},
    };
    for (auto [n, esperado] : casos) EXPECT_EQ(a_hex(d::entero(de_hex(n))), esperado) << n;
    EXPECT_EQ(a_hex(d::oid("2a8648ce3d030107")), "06082a8648ce3d030107");
    EXPECT_EQ(a_hex(d::oid("551d13")), "0603551d13");
}

TEST(Https, Pem) {
    std::string datos = azar::bytes(121);
    std::string t = d::pem("EC PRIVATE KEY", datos);
    std::vector<std::string> lineas;
    for (std::size_t i = 0; i < t.size();) {
        auto j = t.find("\r\n", i);
        ASSERT_NE(j, std::string::npos);
        lineas.push_back(t.substr(i, j - i));
        i = j + 2;
    }
    ASSERT_EQ(lineas.size(), 5u);
    EXPECT_EQ(lineas[0], "-----BEGIN EC PRIVATE KEY-----");
    EXPECT_EQ(lineas[1].size(), 76u);
    EXPECT_EQ(lineas[2].size(), 76u);
    EXPECT_EQ(lineas[3].size(), 12u);
    EXPECT_EQ(lineas[4], "-----END EC PRIVATE KEY-----");
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 5);  // no bare line feed
    EXPECT_EQ(der_de_pem(t, "EC PRIVATE KEY"), datos);
    EXPECT_EQ(d::pem("X", ""), "-----BEGIN X-----\r\n-----END X-----\r\n");
}

TEST(Https, SumaYProducto) {
    const d::Punto g = d::G();
    const d::PuntoO nada;
    EXPECT_EQ(d::suma(nada, g), g);
    EXPECT_EQ(d::suma(g, nada), g);
    EXPECT_EQ(d::suma(nada, nada), nada);
    EXPECT_EQ(d::suma(g, negativo(g)), nada);
    EXPECT_EQ(d::por(de_hex("00"), g), nada);
    EXPECT_EQ(d::por("", g), nada);
    EXPECT_EQ(d::por(de_hex("01"), g), g);
    EXPECT_EQ(d::por(de_hex("02"), g), d::suma(g, g));
    EXPECT_EQ(d::por(d::N(), g), nada);
    EXPECT_EQ(d::por(de_hex("05"), nada), nada);
    // Against OpenSSL's own curve: small, large and random scalars, and N − 1 = −G.
    std::string n_menos_1 = d::N();
    n_menos_1.back() = static_cast<char>(n_menos_1.back() - 1);
    EXPECT_EQ(d::por(n_menos_1, g), negativo(g));
    for (std::string k :
         {de_hex("02"), de_hex("03"), de_hex("ff"), n_menos_1, azar::bytes(32), azar::bytes(32), azar::bytes(16)}) {
        auto r = d::por(k, g);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, por_openssl(k)) << a_hex(k);
    }
    // Addition of two different points.
    EXPECT_EQ(d::suma(d::por(de_hex("02"), g), g), por_openssl(de_hex("03")));
}

TEST(Https, CertificadoHecho) {
    const std::vector<std::string> ips = {"192.168.1.20", "10.0.0.7", "127.0.0.1"};
    const std::string texto = d::crear(ips);

    // Two blocks, key first, CR LF everywhere, no blank lines.
    const std::string clave_b = "-----BEGIN EC PRIVATE KEY-----\r\n";
    ASSERT_EQ(texto.rfind(clave_b, 0), 0u);
    auto fin_clave = texto.find("-----END EC PRIVATE KEY-----\r\n-----BEGIN CERTIFICATE-----\r\n");
    ASSERT_NE(fin_clave, std::string::npos);
    EXPECT_TRUE(texto.ends_with("-----END CERTIFICATE-----\r\n"));
    EXPECT_EQ(texto.find("\r\n\r\n"), std::string::npos);
    for (std::size_t i = 0; i < texto.size(); ++i)
        if (texto[i] == '\n') {
            ASSERT_EQ(texto[i - 1], '\r') << i;
        }

    const std::string clave_der = der_de_pem(texto, "EC PRIVATE KEY");
    EXPECT_EQ(clave_der.size(), 121u);
    EXPECT_EQ(a_hex(clave_der.substr(0, 7)), "30770201010420");
    const std::string cert_der = der_de_pem(texto, "CERTIFICATE");
    EXPECT_NE(cert_der.find(de_hex("a003020102")), std::string::npos);
    EXPECT_NE(cert_der.find(de_hex("300a06082a8648ce3d040302")), std::string::npos);
    EXPECT_NE(cert_der.find(de_hex("30123110300e06035504030c07") + "Kestrin"), std::string::npos);
    EXPECT_NE(cert_der.find(de_hex("300c0603551d130101ff04023000")), std::string::npos);
    EXPECT_NE(cert_der.find(de_hex("30130603551d25040c300a06082b06010505070301")), std::string::npos);
    EXPECT_NE(cert_der.find(de_hex("3059301306072a8648ce3d020106082a8648ce3d03010703420004")), std::string::npos);

    // OpenSSL reads it, the signature holds under its own key, and the key is the certificate's.
    Archivo a = leer_pem(texto);
    ASSERT_TRUE(a.clave);
    ASSERT_TRUE(a.cert);
    EXPECT_EQ(EVP_PKEY_get_base_id(a.clave.get()), EVP_PKEY_EC);
    EXPECT_EQ(EVP_PKEY_get_bits(a.clave.get()), 256);
    EXPECT_EQ(X509_check_private_key(a.cert.get(), a.clave.get()), 1);
    EVP_PKEY* publica = X509_get0_pubkey(a.cert.get());
    EXPECT_EQ(X509_verify(a.cert.get(), publica), 1);
    EXPECT_EQ(X509_get_signature_nid(a.cert.get()), NID_ecdsa_with_SHA256);
    EXPECT_EQ(X509_get_version(a.cert.get()), 2);
    EXPECT_EQ(X509_check_issued(a.cert.get(), a.cert.get()), X509_V_OK);
    char cn[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(a.cert.get()), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "Kestrin");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(a.cert.get()), X509_get_issuer_name(a.cert.get())), 0);

    // Re-encoding by OpenSSL gives back our bytes: the DER is canonical.
    unsigned char* otra = nullptr;
    int n = i2d_X509(a.cert.get(), &otra);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(otra), static_cast<std::size_t>(n)), cert_der);
    OPENSSL_free(otra);

    BIGNUM* serie = ASN1_INTEGER_to_BN(X509_get0_serialNumber(a.cert.get()), nullptr);
    EXPECT_TRUE(BN_is_odd(serie));
    EXPECT_LE(BN_num_bits(serie), 120);
    BN_free(serie);

    EXPECT_EQ(nombres_alternativos(a.cert.get()),
              (std::vector<std::string>{"dns:localhost", "ip:7f000001", "ip:c0a80114", "ip:0a000007", "ip:7f000001"}));
    EXPECT_EQ(X509_get_ext_count(a.cert.get()), 3);
    EXPECT_EQ(X509_get_ext_by_NID(a.cert.get(), NID_key_usage, -1), -1);
    EXPECT_EQ(X509_get_ext_by_NID(a.cert.get(), NID_subject_key_identifier, -1), -1);
    X509_EXTENSION* limites = X509_get_ext(a.cert.get(), X509_get_ext_by_NID(a.cert.get(), NID_basic_constraints, -1));
    EXPECT_EQ(X509_EXTENSION_get_critical(limites), 1);
    EXPECT_EQ(X509_check_ca(a.cert.get()), 0);
    EXPECT_EQ(X509_check_purpose(a.cert.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
    EXPECT_EQ(X509_check_host(a.cert.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(a.cert.get(), "10.0.0.7", 0), 1);

    const long antes = segundos_desde_ahora(X509_get0_notBefore(a.cert.get()));
    const long despues = segundos_desde_ahora(X509_get0_notAfter(a.cert.get()));
    EXPECT_NEAR(antes, -86400, 5);
    EXPECT_NEAR(despues, 820L * 86400, 5);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(a.cert.get())), V_ASN1_UTCTIME);
}

TEST(Https, SinDireccionesYDireccionesMalas) {
    Archivo a = leer_pem(d::crear({}));
    ASSERT_TRUE(a.cert);
    EXPECT_EQ(nombres_alternativos(a.cert.get()), (std::vector<std::string>{"dns:localhost", "ip:7f000001"}));
    EXPECT_EQ(X509_verify(a.cert.get(), X509_get0_pubkey(a.cert.get())), 1);
    for (const char* ip : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.-1", "a.b.c.d", "", "1..2.3", "fe80::1"})
        EXPECT_THROW(d::crear({"192.168.0.1", ip}), ErrorValidacion) << ip;
}

TEST_F(HttpsArchivo, HaceYReusaElArchivo) {
    // The data folder's parents are missing; a stale temporary file stands in the way.
    auto ruta = https::certificado({"192.168.1.5"});
    EXPECT_EQ(ruta, pem());
    struct stat st {};
    ASSERT_EQ(::stat(pem().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(pem().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(pem().parent_path() / "conexion.tmp"));
    const std::string primero = pruebas::leer(pem());
    Archivo a = leer_pem(primero);
    ASSERT_TRUE(a.cert);
    EXPECT_EQ(X509_check_private_key(a.cert.get(), a.clave.get()), 1);

    // Other addresses, 789 days, or a time in the future: the same file.
    EXPECT_EQ(https::certificado({"10.1.1.1"}), pem());
    EXPECT_EQ(pruebas::leer(pem()), primero);
    envejecer(789);
    https::certificado({});
    EXPECT_EQ(pruebas::leer(pem()), primero);
    envejecer(-2000);
    https::certificado({});
    EXPECT_EQ(pruebas::leer(pem()), primero);
}

TEST_F(HttpsArchivo, ReemplazaElArchivoViejo) {
    https::certificado({});
    const std::string primero = pruebas::leer(pem());
    envejecer(790);
    pruebas::escribir(pem().parent_path() / "conexion.tmp", "resto");
    ::chmod((pem().parent_path() / "conexion.tmp").c_str(), 0644);
    https::certificado({"10.2.2.2"});
    const std::string segundo = pruebas::leer(pem());
    EXPECT_NE(segundo, primero);
    EXPECT_NE(cuerpo_pem(segundo, "EC PRIVATE KEY"), cuerpo_pem(primero, "EC PRIVATE KEY"));
    Archivo a = leer_pem(segundo);
    ASSERT_TRUE(a.cert);
    EXPECT_EQ(X509_check_ip_asc(a.cert.get(), "10.2.2.2", 0), 1);
    struct stat st {};
    ASSERT_EQ(::stat(pem().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(pem().parent_path() / "conexion.tmp"));
}

TEST_F(HttpsArchivo, ReemplazaElArchivoQueNoSirve) {
    https::certificado({});
    const std::string bueno = pruebas::leer(pem());
    const std::string otro = d::crear({});
    const auto fin_clave = [](const std::string& t) { return t.find("-----BEGIN CERTIFICATE-----"); };
    const std::string solo_cert = bueno.substr(fin_clave(bueno));
    const std::string solo_clave = bueno.substr(0, fin_clave(bueno));
    const std::string danado = bueno.substr(0, bueno.size() - 120) + "\r\n-----END CERTIFICATE-----\r\n";
    const std::pair<const char*, std::string> casos[] = {
        {"vacío", ""},
        {"texto", "hola\r\n"},
        {"solo el certificado", solo_cert},
        {"solo la clave", solo_clave},
        {"clave de otro certificado", solo_clave + otro.substr(fin_clave(otro))},
        {"dañado", danado},
    };
    for (const auto& [que, contenido] : casos) {
        pruebas::escribir(pem(), contenido);
        https::certificado({});
        const std::string nuevo = pruebas::leer(pem());
        EXPECT_NE(nuevo, contenido) << que;
        Archivo a = leer_pem(nuevo);
        ASSERT_TRUE(a.cert && a.clave) << que;
        EXPECT_EQ(X509_check_private_key(a.cert.get(), a.clave.get()), 1) << que;
    }
    // A folder where the file should be cannot be replaced: the failure is reported.
    std::filesystem::remove(pem());
    std::filesystem::create_directories(pem() / "x");
    EXPECT_THROW(https::certificado({}), std::system_error);
}

TEST_F(HttpsArchivo, DireccionMalaNoTocaElArchivo) {
    https::certificado({});
    const std::string primero = pruebas::leer(pem());
    envejecer(800);
    EXPECT_THROW(https::certificado({"10.0.0.300"}), ErrorValidacion);
    EXPECT_EQ(pruebas::leer(pem()), primero);
    EXPECT_FALSE(std::filesystem::exists(pem().parent_path() / "conexion.tmp"));
}
