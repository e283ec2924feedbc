// Tablet connections against the in-process server on loopback: pairing
// handshakes per second (upgrade, greeting with the key, first `config`) and
// the round trip of `recargar` with 1, 10 and 100 paired tablets asking at once.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comun/json.hpp"
#include "servidor_en_proceso.hpp"
#include "comun/programa.hpp"
#include "comun/documento.hpp"
#include "servidor/servidor.hpp"

using namespace kestrin;

namespace {

struct Entorno {
    std::string clave = "ABC123";
    bancos::ServidorEnProceso srv{"ws", [this](const std::filesystem::path& carpeta) {
        Json paginas = Json::array();
        for (int p = 0; p < 5; ++p) {
            Json botones = Json::array();
            for (int b = 0; b < 20; ++b)
                botones.push_back({{"id", "b" + std::to_string(p * 100 + b)}, {"texto", "Botón"}, {"accion", "web"},
                                   {"valor", "https://example.com"}});
            paginas.push_back({{"nombre", "Página " + std::to_string(p)}, {"botones", botones}});
        }
        Json config = {{"clave", clave}, {"emparejada", true}, {"paginas", paginas}};
        std::ofstream(carpeta / "config.json") << json::escribir(config, 2) << "\n";
    }};
    int puerto = srv.puerto;
};

Entorno& entorno() {
    static Entorno e;
    return e;
}

// A bare WebSocket client: the upgrade, masked text frames out, frames in.
class Tablet {
public:
    explicit Tablet(int puerto) {
        fd_ = bancos::conectar_loopback(puerto);
        std::string h = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        enviar_crudo(h);
        while (buf_.find("\r\n\r\n") == std::string::npos) leer_mas();
        if (buf_.compare(0, 12, "HTTP/1.1 101") != 0) throw std::runtime_error("upgrade");
        buf_.erase(0, buf_.find("\r\n\r\n") + 4);
    }
    ~Tablet() { ::close(fd_); }
    void enviar(const std::string& texto) {
        std::string f;
        f += static_cast<char>(0x81);
        if (texto.size() < 126) {
            f += static_cast<char>(0x80 | texto.size());
        } else {
            f += static_cast<char>(0x80 | 126);
            f += static_cast<char>((texto.size() >> 8) & 0xff);
            f += static_cast<char>(texto.size() & 0xff);
        }
        f += std::string(4, '\0');  // mask 0: the text goes as it is
        f += texto;
        enviar_crudo(f);
    }
    std::string recibir() {
        for (;;) {
            if (buf_.size() >= 2) {
                std::size_t largo = static_cast<unsigned char>(buf_[1]) & 0x7f, cab = 2;
                if (largo == 126 && buf_.size() >= 4) {
                    largo = (static_cast<unsigned char>(buf_[2]) << 8) | static_cast<unsigned char>(buf_[3]);
                    cab = 4;
                } else if (largo == 127 && buf_.size() >= 10) {
                    largo = 0;
                    for (int i = 2; i < 10; ++i) largo = (largo << 8) | static_cast<unsigned char>(buf_[i]);
                    cab = 10;
                } else if (largo >= 126) {
                    leer_mas();
                    continue;
                }
                if (buf_.size() >= cab + largo) {
                    std::string t = buf_.substr(cab, largo);
                    buf_.erase(0, cab + largo);
                    return t;
                }
            }
            leer_mas();
        }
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
};

void BM_Emparejar(benchmark::State& state) {
    auto& e = entorno();
    const std::string saludo = "{\"clave\":\"" + e.clave + "\"}";
    for (auto _ : state) {
        Tablet t(e.puerto);
        t.enviar(saludo);
        std::string c = t.recibir();
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Recargar(benchmark::State& state) {
    auto& e = entorno();
    const std::string saludo = "{\"clave\":\"" + e.clave + "\"}";
    std::vector<std::unique_ptr<Tablet>> tablets;
    for (int i = 0; i < state.range(0); ++i) {
        tablets.push_back(std::make_unique<Tablet>(e.puerto));
        tablets.back()->enviar(saludo);
        tablets.back()->recibir();
    }
    for (auto _ : state) {
        for (auto& t : tablets) t->enviar("{\"tipo\":\"recargar\"}");
        for (auto& t : tablets) benchmark::DoNotOptimize(t->recibir());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Emparejar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Recargar)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();
