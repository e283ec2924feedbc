/*
 * Speaks just enough HTTP/1.1 and WebSocket over a loopback socket for a benchmark to wait for
 * whole answers without a client library's cost. Both classes own one connection, opened in the
 * constructor and closed in the destructor. Received bytes gather in buf_, from which one complete
 * answer or frame is cut at a time; what is left over serves the next call. Failures surface
 * differently: ClienteCrudo returns false, while TabletCruda throws.
 */
#pragma once
// Bare loopback clients for the in-process server: a keep-alive HTTP
// connection that sends one fixed request over and over, and a paired
// tablet's WebSocket (the upgrade, masked text frames out, frames in).
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "servidor_en_proceso.hpp"

namespace kestrin::bancos {

class ClienteCrudo {
public:
    // `peticion` is the whole request as it goes on the wire.
    ClienteCrudo(int puerto, std::string peticion) : fd_(conectar_loopback(puerto)), peticion_(std::move(peticion)) {}
    static std::string get(int puerto, const std::string& ruta) {
        return "GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n\r\n";
    }
    static std::string post(int puerto, const std::string& ruta, const std::string& cuerpo) {
        // size() counts bytes, not characters, which is what Content-Length needs when the body
        // holds accented UTF-8 text.
        return "POST " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n" +
               cuerpo;
    }
    ~ClienteCrudo() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    ClienteCrudo(const ClienteCrudo&) = delete;
    ClienteCrudo& operator=(const ClienteCrudo&) = delete;

    // Sends the request and reads the whole answer; true for status 200.
    bool pedir() { return pedir(peticion_); }
    // The same with another request on this connection.
    bool pedir(const std::string& peticion) {
        if (::send(fd_, peticion.data(), peticion.size(), 0) != static_cast<ssize_t>(peticion.size())) return false;
        for (;;) {
            auto fin = buf_.find("\r\n\r\n");
            if (fin != std::string::npos) {
                auto cl = buf_.find("Content-Length: ");
                // Without the header cl is npos, which is greater than fin, so the body counts as
                // empty; a match inside the body is ruled out the same way. 16 is the length of
                // "Content-Length: ".
                std::size_t largo = cl < fin ? std::stoul(buf_.substr(cl + 16)) : 0;
                // With fin at 80 and a body of 20 bytes, the answer is whole at 104 bytes, the 4
                // being the blank line.
                if (buf_.size() >= fin + 4 + largo) {
                    bool ok = buf_.compare(0, 12, "HTTP/1.1 200") == 0;
                    buf_.erase(0, fin + 4 + largo);
                    return ok;
                }
            }
            char b[16384];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            // Zero means that the server closed the connection before the answer was complete.
            if (n <= 0) return false;
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string peticion_;
    std::string buf_;
};

class TabletCruda {
public:
    explicit TabletCruda(int puerto) : fd_(conectar_loopback(puerto)) {
        std::string h = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        enviar_crudo(h);
        while (buf_.find("\r\n\r\n") == std::string::npos) leer_mas();
        if (buf_.compare(0, 12, "HTTP/1.1 101") != 0) throw std::runtime_error("upgrade");
        // Only the headers go: frames that arrived in the same read as the 101 answer stay for
        // recibir.
        buf_.erase(0, buf_.find("\r\n\r\n") + 4);
    }
    ~TabletCruda() { ::close(fd_); }
    TabletCruda(const TabletCruda&) = delete;
    TabletCruda& operator=(const TabletCruda&) = delete;

    // Sends one unfragmented text frame. The length field written here has at most 16 bits, so a
    // text must not exceed 65535 bytes.
    void enviar(const std::string& texto) {
        std::string f;
        f += static_cast<char>(0x81);
        if (texto.size() < 126) {
            // 0x80 is the mask bit, which the protocol requires on frames from a client.
            f += static_cast<char>(0x80 | texto.size());
        } else {
            f += static_cast<char>(0x80 | 126);
            // High byte first: 300 bytes go out as 126, 1, 44.
            f += static_cast<char>((texto.size() >> 8) & 0xff);
            f += static_cast<char>(texto.size() & 0xff);
        }
        f += std::string(4, '\0');  // mask 0: the text goes as it is
        f += texto;
        enviar_crudo(f);
    }
    // The payload of the next frame.
    std::string recibir() {
        for (;;) {
            if (buf_.size() >= 2) {
                // The low 7 bits are the length itself up to 125; 126 and 127 announce a 2-byte or
                // 8-byte length after them. cab is the header's size, without a mask, since
                // servers send none.
                std::size_t largo = static_cast<unsigned char>(buf_[1]) & 0x7f, cab = 2;
                if (largo == 126 && buf_.size() >= 4) {
                    largo = (static_cast<unsigned char>(buf_[2]) << 8) | static_cast<unsigned char>(buf_[3]);
                    cab = 4;
                } else if (largo == 127 && buf_.size() >= 10) {
                    largo = 0;
                    for (int i = 2; i < 10; ++i) largo = (largo << 8) | static_cast<unsigned char>(buf_[i]);
                    cab = 10;
                } else if (largo >= 126) {
                    // The extended length has not fully arrived, so largo is still the marker 126
                    // or 127 and must not be used as a size.
                    leer_mas();
                    continue;
                }
                if (buf_.size() >= cab + largo) {
                    // Kept for recibir_mensaje, which needs to know whether this frame ended its
                    // message.
                    fin_ = (static_cast<unsigned char>(buf_[0]) & 0x80) != 0;
                    std::string t = buf_.substr(cab, largo);
                    buf_.erase(0, cab + largo);
                    return t;
                }
            }
            leer_mas();
        }
    }

    // The payload of the next whole message: its frames joined up to the last.
    std::string recibir_mensaje() {
        std::string r = recibir();
        while (!fin_) r += recibir();
        return r;
    }

private:
    void enviar_crudo(const std::string& s) {
        if (::send(fd_, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size())) throw std::runtime_error("send");
    }
    void leer_mas() {
        char b[65536];
        ssize_t n = ::recv(fd_, b, sizeof b, 0);
        if (n <= 0) throw std::runtime_error("recv");
        buf_.append(b, static_cast<std::size_t>(n));
    }
    int fd_;
    std::string buf_;
    // Final bit of the last frame that recibir returned.
    bool fin_ = true;
};

}  // namespace kestrin::bancos
