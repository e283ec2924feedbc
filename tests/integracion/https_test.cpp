// The encrypted twin of the running program: HTTPS on the port after the
// HTTP one, with the certificate the program makes itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;

namespace {

int conectar_tcp(int puerto) {
    int fd = conectar_loopback(puerto);
    if (fd < 0) return -1;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// One TLS connection to 127.0.0.1:puerto through OpenSSL. The certificate
// the server shows is checked against itself as the only trusted one.
class Tls {
public:
    explicit Tls(int puerto) {
        fd_ = conectar_tcp(puerto);
        if (fd_ < 0) throw std::runtime_error("sin conexión");
        ctx_ = SSL_CTX_new(TLS_client_method());
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) throw std::runtime_error("el saludo TLS falló");
    }
    ~Tls() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    X509* certificado() const { return SSL_get0_peer_certificate(ssl_); }
    std::string version() const { return SSL_get_version(ssl_); }

    void enviar(const std::string& datos) {
        if (SSL_write(ssl_, datos.data(), static_cast<int>(datos.size())) != static_cast<int>(datos.size()))
            throw std::runtime_error("no se envió");
    }
    // Exactly `n` bytes, or fewer when the connection ends.
    std::string leer(std::size_t n) {
        std::string r;
        char b[4096];
        while (r.size() < n) {
            int k = SSL_read(ssl_, b, static_cast<int>(std::min(sizeof b, n - r.size())));
            if (k <= 0) break;
            r.append(b, static_cast<std::size_t>(k));
        }
        return r;
    }
    // The status line and headers, through the blank line.
    std::string cabeza() {
        std::string r;
        while (r.find("\r\n\r\n") == std::string::npos) {
            std::string c = leer(1);
            if (c.empty()) break;
            r += c;
        }
        return r;
    }
    // True when the server ended the connection (no more bytes come).
    bool terminada() {
        char c;
        return SSL_read(ssl_, &c, 1) <= 0;
    }

private:
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

struct RespuestaTls {
    int estado = 0;
    std::string cabeza, cuerpo;
    std::string cabecera(const std::string& nombre) const {
        auto i = cabeza.find("\r\n" + nombre + ": ");
        if (i == std::string::npos) return "";
        i += nombre.size() + 4;
        return cabeza.substr(i, cabeza.find("\r\n", i) - i);
    }
};

RespuestaTls get_tls(Tls& c, int puerto, const std::string& ruta) {
    c.enviar("GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n\r\n");
    RespuestaTls r;
    r.cabeza = c.cabeza();
    r.estado = std::stoi(r.cabeza.substr(9, 3));
    r.cuerpo = c.leer(std::stoul(r.cabecera("Content-Length")));
    return r;
}

// A masked client frame of the WebSocket protocol (short payloads only).
std::string marco(unsigned char codigo, const std::string& datos) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | codigo));
    f.push_back(static_cast<char>(0x80 | datos.size()));
    const char mascara[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(mascara, 4);
    for (std::size_t i = 0; i < datos.size(); ++i) f.push_back(static_cast<char>(datos[i] ^ mascara[i % 4]));
    return f;
}

std::string pedir_ws(int puerto, const std::string& extra = "") {
    return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

bool esperar_escucha(int puerto) {
    for (int i = 0; i < 150; ++i) {
        if (escucha(puerto)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string der_de(X509* c) {
    unsigned char* b = nullptr;
    int n = i2d_X509(c, &b);
    std::string r(reinterpret_cast<char*>(b), static_cast<std::size_t>(n));
    OPENSSL_free(b);
    return r;
}

class Cifrado : public ::testing::Test {
protected:
    void SetUp() override {
        escribir(p / "falsa" / "estado.json",
                 R"({"nombre_equipo": "Estudio",
                     "interfaces": [{"nombre": "Wi-Fi", "arriba": true, "direcciones": ["192.168.1.40"]}]})");
    }
    void encender(bool si) {
        Json c = json::leer(leer(p / "config_por_defecto.json"));
        c["conexion_segura"] = si;
        escribir(p / "config.json", json::escribir(c, 2) + "\n");
    }
    void arrancar() {
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
    }
    int segura() const { return p.puertos_fijos ? p.numero() + 1 : p.puerto_seguro(); }
    std::filesystem::path pem() const { return p / "casa" / "local" / "Kestrin" / "conexion.pem"; }
    Programa p;
};

}  // namespace

TEST_F(Cifrado, ElGemeloSirveLoMismoConSuPropioCertificado) {
    encender(true);
    arrancar();
    ASSERT_TRUE(esperar_escucha(segura())) << p.log();

    Tls c(segura());
    X509* cert = c.certificado();
    ASSERT_NE(cert, nullptr);
    // Self-signed P-256 for localhost, 127.0.0.1 and the PC's addresses, trusted as itself.
    EXPECT_EQ(X509_check_issued(cert, cert), X509_V_OK);
    EXPECT_EQ(X509_verify(cert, X509_get0_pubkey(cert)), 1);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(cert)), EVP_PKEY_EC);
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert)), 256);
    EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "192.168.1.40", 0), 1);
    EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);

    // The same answer as over HTTP, on a kept-alive connection.
    auto plano = get_http(p.puerto(), "/acerca");
    for (int i = 0; i < 2; ++i) {
        auto r = get_tls(c, segura(), "/acerca");
        EXPECT_EQ(r.estado, 200);
        EXPECT_EQ(r.cuerpo, plano.cuerpo);
        EXPECT_EQ(r.cabecera("X-Kestrin"), plano.cabecera("X-Kestrin").value_or("?"));
    }
    // The guard stands in front of the twin too.
    c.enviar("GET /acerca HTTP/1.1\r\nHost: otro.example\r\n\r\n");
    EXPECT_NE(c.cabeza().find(" 403 "), std::string::npos);

    // What is served is the file in the per-user folder, kept from the others.
    struct stat st {};
    ASSERT_EQ(::stat(pem().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    BIO* b = BIO_new_file(pem().c_str(), "r");
    X509* guardado = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    ASSERT_NE(guardado, nullptr);
    EXPECT_EQ(der_de(guardado), der_de(cert));
    X509_free(guardado);

    // A new start reuses the file.
    const std::string antes = leer(pem());
    EXPECT_EQ(p.parar(), 0);
    arrancar();
    ASSERT_TRUE(esperar_escucha(segura())) << p.log();
    Tls otra(segura());
    EXPECT_EQ(der_de(otra.certificado()), der_de(cert));
    EXPECT_EQ(leer(pem()), antes);
}

TEST_F(Cifrado, WebSocketSobreTls) {
    encender(true);
    arrancar();
    ASSERT_TRUE(esperar_escucha(segura())) << p.log();

    Tls c(segura());
    c.enviar(pedir_ws(segura()));
    std::string cabeza = c.cabeza();
    ASSERT_EQ(cabeza.rfind("HTTP/1.1 101", 0), 0u) << cabeza;
    EXPECT_NE(cabeza.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
    // The tablet pairs with the key and receives its configuration over TLS.
    const std::string clave = kestrin::json::leer(leer(p / "config.json"))["clave"].get<std::string>();
    c.enviar(marco(0x1, R"({"clave":")" + clave + R"("})"));
    std::string cabecera = c.leer(2);
    ASSERT_EQ(cabecera.size(), 2u);
    EXPECT_EQ(cabecera[0] & 0x0f, 0x1);  // a text frame (a long message may come in fragments)
    std::size_t largo = static_cast<unsigned char>(cabecera[1]) & 0x7f;
    if (largo == 126) {
        std::string l = c.leer(2);
        largo = (static_cast<unsigned char>(l[0]) << 8) | static_cast<unsigned char>(l[1]);
    } else if (largo == 127) {
        std::string l = c.leer(8);
        largo = 0;
        for (unsigned char b : l) largo = (largo << 8) | b;
    }
    std::string primero = c.leer(largo);  // the first fragment opens the message
    EXPECT_NE(primero.find(R"("tipo":"config")"), std::string::npos) << primero.substr(0, 80);

    // A foreign origin is refused before the upgrade, as over HTTP.
    Tls d(segura());
    d.enviar(pedir_ws(segura(), "Origin: http://otro.example\r\n"));
    EXPECT_EQ(d.cabeza().rfind("HTTP/1.1 403", 0), 0u);
}

TEST_F(Cifrado, ApagadoNoHayGemeloNiCertificado) {
    p.puertos_fijos = true;  // nothing may listen on N+1
    encender(false);
    arrancar();
    EXPECT_EQ(get_http(p.puerto(), "/acerca").estado, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(escucha(segura()));
    EXPECT_FALSE(std::filesystem::exists(pem()));
    EXPECT_EQ(p.log().find("conexión cifrada"), std::string::npos) << p.log();
}

TEST_F(Cifrado, PuertoSeguroOcupadoDejaElHttp) {
    p.puertos_fijos = true;  // another program holds N+1
    encender(true);
    // Another program holds the twin's port.
    int otro = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int uno = 1;  // a port left in TIME_WAIT by an earlier test is still ours to take
    ::setsockopt(otro, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(segura()));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(otro, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(otro, 4), 0);

    arrancar();
    EXPECT_TRUE(p.esperar_en_log("No pude encender la conexión cifrada: ")) << p.log();
    EXPECT_EQ(get_http(p.puerto(), "/acerca").estado, 200);
    EXPECT_TRUE(p.vivo());
    ::close(otro);
    EXPECT_EQ(p.parar(), 0);
}

TEST_F(Cifrado, SeParaConConexionesCifradasAbiertas) {
    encender(true);
    arrancar();
    ASSERT_TRUE(esperar_escucha(segura())) << p.log();
    Tls c(segura());
    EXPECT_EQ(get_tls(c, segura(), "/acerca").estado, 200);
    Tls w(segura());
    w.enviar(pedir_ws(segura()));
    ASSERT_EQ(w.cabeza().rfind("HTTP/1.1 101", 0), 0u);
    ClienteHttp plano(p.puerto());
    EXPECT_EQ(plano.get("/acerca").estado, 200);
    EXPECT_EQ(p.parar(), 0);
    EXPECT_TRUE(c.terminada());
    EXPECT_TRUE(w.terminada());
    EXPECT_FALSE(escucha(segura()));
}
