/*
 * Serves WebSocket connections to tests over blocking sockets, plain or through OpenSSL. A
 * listener thread accepts each connection and gives it a thread of its own, which does the TLS
 * handshake when there is a certificate, answers the upgrade and then runs the test's handler on
 * the connection object. Frames are read and unmasked by whoever calls recibir, while outgoing
 * ones are built in marco and written under a lock, so another thread may send or close meanwhile.
 * On destruction the listener stops first, then the open sockets are shut down so that blocked
 * readers return and their threads can be joined.
 */
#include "apoyo/ws_falso.hpp"

#include "apoyo/apoyo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "comun/base64.hpp"

namespace kestrin::pruebas {

namespace {

// Owns the SSL object but only borrows the descriptor: the connection's thread closes it after
// this object is gone.
class Conexion final : public ConexionFalsa {
public:
    Conexion(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Conexion() override {
        if (ssl_ != nullptr) SSL_free(ssl_);
    }

    // Reads the request head one byte at a time, so that nothing after the blank line is taken:
    // those bytes already belong to the first frame. Gives up when the peer leaves or the head
    // passes 65536 bytes.
    bool actualizar() {
        std::string cabeza;
        while (cabeza.find("\r\n\r\n") == std::string::npos) {
            char c;
            if (!leer(&c, 1)) return false;
            cabeza.push_back(c);
            if (cabeza.size() > 65536) return false;
        }
        CabezaHttp h = leer_cabeza(cabeza);
        ruta = std::move(h.ruta);
        cabeceras = std::move(h.cabeceras);
        // The handshake proof of RFC 6455: the client's key followed by this fixed text, hashed
        // with SHA-1 and sent back in base64. A request without the key is still answered, since
        // the lookup then yields an empty string.
        const std::string clave = cabeceras["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char d[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(clave.data()), clave.size(), d);
        const std::string respuesta =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            base64::codificar(std::string(reinterpret_cast<char*>(d), sizeof d)) + "\r\n\r\n";
        return escribir(respuesta.data(), respuesta.size());
    }

    // Gathers the fragments of one message until a frame with the final bit arrives. Continuation,
    // text and binary frames are all appended alike; control frames are dealt with here and never
    // reach the caller.
    std::optional<std::string> recibir() override {
        // Counted, so that a close from another thread does not read beside it.
        struct Lector {
            std::atomic<int>& n;
            explicit Lector(std::atomic<int>& n) : n(n) { ++n; }
            ~Lector() { --n; }
        } lector(lectores_);
        std::string mensaje;
        for (;;) {
            unsigned char h[2];
            if (!leer(h, 2)) return std::nullopt;
            // The first byte holds the final bit and the opcode, the second the mask bit and a
            // 7-bit length: 0x81 0x85 is a final text frame with 5 masked bytes.
            const bool fin = (h[0] & 0x80) != 0;
            const int op = h[0] & 0x0f;
            std::uint64_t n = h[1] & 0x7f;
            // 126 and 127 are not lengths but announce a longer one in 2 or 8 bytes, highest
            // first: 126 followed by 1 and 44 means 300.
            if (n == 126) {
                unsigned char e[2];
                if (!leer(e, 2)) return std::nullopt;
                n = (std::uint64_t(e[0]) << 8) | e[1];
            } else if (n == 127) {
                unsigned char e[8];
                if (!leer(e, 8)) return std::nullopt;
                n = 0;
                for (unsigned char b : e) n = (n << 8) | b;
            }
            // Without the mask bit the key stays zero and the XOR below leaves the payload as it
            // came.
            unsigned char mascara[4] = {0, 0, 0, 0};
            if ((h[1] & 0x80) != 0 && !leer(mascara, 4)) return std::nullopt;
            std::string carga(n, '\0');
            if (n > 0 && !leer(carga.data(), n)) return std::nullopt;
            for (std::size_t i = 0; i < carga.size(); ++i) carga[i] = static_cast<char>(carga[i] ^ mascara[i % 4]);
            if (op == 8) {
                // The code comes highest byte first: 3 and 232 give 1000. A close frame without
                // one is recorded as 1005, the value the protocol reserves for "no code", which
                // keeps it apart from 0, no close frame yet.
                codigo_ = carga.size() >= 2
                              ? (static_cast<unsigned char>(carga[0]) << 8) | static_cast<unsigned char>(carga[1])
                              : 1005;
                // Echoes only the two code bytes, and only if this end has not sent its own close
                // frame already.
                if (!cerrado_.exchange(true)) marco(8, carga.substr(0, 2));
                cerro_el_otro_ = true;
                return std::nullopt;
            }
            if (op == 9) {
                // The pong repeats the ping's payload. The message gathered so far is left alone,
                // because a ping may come between two fragments.
                marco(10, carga);
                continue;
            }
            if (op == 10) continue;
            mensaje += carga;
            if (fin) return mensaje;
        }
    }

    void enviar(const std::string& texto) override { marco(1, texto); }

    void cerrar(int codigo, const std::string& motivo) override {
        std::string carga;
        if (codigo != 0) {
            carga.push_back(static_cast<char>((codigo >> 8) & 0xff));
            carga.push_back(static_cast<char>(codigo & 0xff));
            carga += motivo;
        }
        // The exchange lets a single close frame out, whether this call or the echo in recibir
        // comes first.
        if (!cerrado_.exchange(true)) marco(8, carga);
        // Waits a little for the peer's close frame, then ends the socket.
        // With a reader at work it is that reader that sees the frame: a
        // read here as well could take its bytes and then wait on the peer,
        // which waits for this end to close.
        if (lectores_ > 0) {
            const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!cerro_el_otro_ && lectores_ > 0 && std::chrono::steady_clock::now() < fin)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            // What is read on this path is dropped without being parsed, so codigo_del_otro does
            // not change.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 500) > 0) {
                char b[256];
                if (ssl_ != nullptr) SSL_read(ssl_, b, sizeof b);
                else (void)::recv(fd_, b, sizeof b, MSG_DONTWAIT);
            }
        }
        cortar();
    }

    // Shutting down wakes a thread blocked in a read, yet keeps the descriptor number taken until
    // its owner closes it.
    void cortar() override { ::shutdown(fd_, SHUT_RDWR); }
    int codigo_del_otro() const override { return codigo_; }

private:
    // Loops because a stream may hand over fewer bytes than asked. An orderly end and an error
    // both give false.
    bool leer(void* destino, std::size_t n) {
        auto* p = static_cast<char*>(destino);
        while (n > 0) {
            ssize_t r = ssl_ != nullptr ? SSL_read(ssl_, p, static_cast<int>(n)) : ::recv(fd_, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    // The lock covers the whole loop, so frames from two threads cannot mix even when one goes out
    // in parts. On a plain socket MSG_NOSIGNAL turns a vanished peer into an error instead of a
    // SIGPIPE.
    bool escribir(const char* p, std::size_t n) {
        std::lock_guard g(escritura_);
        while (n > 0) {
            ssize_t r = ssl_ != nullptr ? SSL_write(ssl_, p, static_cast<int>(n)) : ::send(fd_, p, n, MSG_NOSIGNAL);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }
    // Builds one final, unmasked frame, as servers send them. 5 bytes need one length byte, 200
    // are written as 126, 0, 200, and from 65536 on it is 127 and eight bytes. A failed write is
    // not reported to the caller.
    void marco(int op, const std::string& carga) {
        std::string f;
        f.push_back(static_cast<char>(0x80 | op));
        if (carga.size() < 126) {
            f.push_back(static_cast<char>(carga.size()));
        } else if (carga.size() < 65536) {
            f.push_back(126);
            f.push_back(static_cast<char>((carga.size() >> 8) & 0xff));
            f.push_back(static_cast<char>(carga.size() & 0xff));
        } else {
            f.push_back(127);
            for (int i = 7; i >= 0; --i)
                f.push_back(static_cast<char>((std::uint64_t(carga.size()) >> (8 * i)) & 0xff));
        }
        f += carga;
        escribir(f.data(), f.size());
    }

    int fd_;
    SSL* ssl_;
    std::mutex escritura_;
    std::atomic<bool> cerrado_{false};
    std::atomic<bool> cerro_el_otro_{false};
    std::atomic<int> lectores_{0};
    std::atomic<int> codigo_{0};
};

}  // namespace

WsFalso::WsFalso(Manejador manejador, const std::string& pem, const std::string& ip)
    : manejador_(std::move(manejador)) {
    if (!pem.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        // The PEM text is read twice from its start, so the certificate and the key may stand in
        // either order.
        BIO* b1 = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        X509* cert = PEM_read_bio_X509(b1, nullptr, nullptr, nullptr);
        BIO_free(b1);
        BIO* b2 = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* clave = PEM_read_bio_PrivateKey(b2, nullptr, nullptr, nullptr);
        BIO_free(b2);
        if (ctx == nullptr || cert == nullptr || clave == nullptr || SSL_CTX_use_certificate(ctx, cert) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, clave) != 1)
            throw std::runtime_error("No se pudo preparar el TLS del servidor falso");
        // The context holds its own references by now, so these can go.
        X509_free(cert);
        EVP_PKEY_free(clave);
        tls_ = ctx;
    }
    escucha_ = escuchar(ip, 0, puerto_);
    // Started last, since the thread reads the TLS context and the listening socket without a
    // lock.
    hilo_ = std::thread([this] { aceptar(); });
}

// Once the listener is joined nobody adds to hilos_, so it can be walked without the lock. The
// lock must be free by then, because each connection thread takes it before it ends.
WsFalso::~WsFalso() {
    parar_ = true;
    hilo_.join();
    {
        std::lock_guard g(cerrojo_);
        for (int s : abiertas_) ::shutdown(s, SHUT_RDWR);
    }
    for (auto& h : hilos_) h.join();
    ::close(escucha_);
    if (tls_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

void WsFalso::aceptar() {
    while (!parar_) {
        pollfd p{escucha_, POLLIN, 0};
        // The 20 ms limit is how long a stop request may go unnoticed.
        if (::poll(&p, 1, 20) <= 0) continue;
        int s = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) continue;
        int si = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
        // Numbers count accepted sockets, not upgrades: if the first fails its handshake, the next
        // is still number 2 while conexiones_ reaches 1.
        const int numero = ++aceptadas_;
        std::lock_guard g(cerrojo_);
        abiertas_.push_back(s);
        hilos_.emplace_back([this, s, numero] {
            SSL* ssl = nullptr;
            if (tls_ != nullptr) {
                ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
                SSL_set_fd(ssl, s);
                if (SSL_accept(ssl) != 1) {
                    SSL_free(ssl);
                    ssl = nullptr;
                    ::shutdown(s, SHUT_RDWR);
                }
            }
            {
                // The inner block destroys the connection, and with it the SSL object, before the
                // descriptor is closed.
                Conexion c(s, ssl);
                if ((tls_ == nullptr || ssl != nullptr) && c.actualizar()) {
                    ++conexiones_;
                    // An exception leaving a thread would end the whole test process; here it just
                    // ends this connection.
                    try {
                        manejador_(c, numero);
                    } catch (...) {
                    }
                }
                c.cortar();
            }
            // The socket is closed here, so that many connections do not pile up.
            std::lock_guard g(cerrojo_);
            // Removal and close happen under one lock, so the destructor cannot shut down a number
            // the system has since given to something else.
            abiertas_.erase(std::remove(abiertas_.begin(), abiertas_.end(), s), abiertas_.end());
            ::close(s);
        });
    }
}

}  // namespace kestrin::pruebas
