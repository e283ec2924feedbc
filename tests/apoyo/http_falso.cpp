/*
 * Runs a small HTTP server on its own thread so that a test can play the remote side. The
 * constructor opens the listening socket and starts the thread; the loop then takes one connection
 * at a time: read the head, read the body, record the request, ask the handler, write the answer,
 * close. The request list is shared with the test's thread under a mutex, while the list of held
 * sockets belongs to the server thread until it is joined.
 */
#include "apoyo/http_falso.hpp"

#include "apoyo/apoyo.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace kestrin::pruebas {

namespace {
std::string motivo_usual(int estado) {
    switch (estado) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "X";
    }
}
}  // namespace

HttpFalso::HttpFalso(Manejador manejador, int puerto) : manejador_(std::move(manejador)) {
    escucha_ = escuchar("127.0.0.1", puerto, puerto_);  // 0: a free port chosen by the system
    // Started last, because the loop uses the listening socket and the handler straight away.
    hilo_ = std::thread([this] { servir(); });
}

HttpFalso::~HttpFalso() {
    parar_ = true;
    // The loop sees the flag after its current connection, or within about 50 ms when idle. Only
    // after the join can the sockets be closed without the thread using them.
    hilo_.join();
    ::close(escucha_);
    for (int s : abiertas_) ::close(s);
}

std::vector<PeticionFalsa> HttpFalso::peticiones() const {
    std::lock_guard g(cerrojo_);
    return recibidas_;
}

void HttpFalso::servir() {
    while (!parar_) {
        pollfd p{escucha_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int s = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) continue;
        std::string datos;
        char buf[4096];
        std::size_t fin = std::string::npos;
        while ((fin = datos.find("\r\n\r\n")) == std::string::npos) {
            pollfd q{s, POLLIN, 0};
            // The 2 seconds apply to each wait, not to the whole head. A timeout or an early close
            // leaves `fin` at npos, and the connection is dropped unrecorded.
            if (::poll(&q, 1, 2000) <= 0) break;
            ssize_t n = ::recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            datos.append(buf, static_cast<std::size_t>(n));
        }
        if (fin == std::string::npos) {
            ::close(s);
            continue;
        }
        PeticionFalsa pet;
        std::string cabeza = datos.substr(0, fin);
        CabezaHttp h = leer_cabeza(cabeza);
        pet.metodo = std::move(h.metodo);
        pet.ruta = std::move(h.ruta);
        pet.cabeceras = std::move(h.cabeceras);
        // The last read may already hold part of the body; the loop below fetches what
        // content-length still lacks.
        pet.cuerpo = datos.substr(fin + 4);
        if (auto it = pet.cabeceras.find("content-length"); it != pet.cabeceras.end()) {
            std::size_t quiere = std::stoul(it->second);
            while (pet.cuerpo.size() < quiere) {
                ssize_t n = ::recv(s, buf, sizeof buf, 0);
                if (n <= 0) break;
                pet.cuerpo.append(buf, static_cast<std::size_t>(n));
            }
        }
        {
            std::lock_guard g(cerrojo_);
            // Recorded before the handler runs, and the lock is released first, so a handler may
            // itself call peticiones().
            recibidas_.push_back(pet);
        }
        RespuestaFalsa r = manejador_(pet);
        if (r.sin_respuesta) {
            abiertas_.push_back(s);
            continue;
        }
        const std::string motivo = r.motivo.empty() ? motivo_usual(r.estado) : r.motivo;
        std::string salida = "HTTP/1.1 " + std::to_string(r.estado) + " " + motivo + "\r\nContent-Type: " + r.tipo +
                             "\r\nContent-Length: " + std::to_string(r.cuerpo.size()) + "\r\nConnection: close\r\n";
        for (const auto& [k, v] : r.cabeceras) salida += k + ": " + v + "\r\n";
        salida += "\r\n" + r.cuerpo;
        const char* d = salida.data();
        std::size_t queda = salida.size();
        while (queda > 0) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone into an error return instead of a SIGPIPE that would end the test
            // process.
            ssize_t n = ::send(s, d, queda, MSG_NOSIGNAL);
            if (n <= 0) break;
            d += n;
            queda -= static_cast<std::size_t>(n);
        }
        ::close(s);
    }
}

}  // namespace kestrin::pruebas
