// The program against a hostile local network: keys guessed from many
// addresses, a flood that keeps the unpaired connections full, and outside
// servers that drip their answers. Many addresses are loopback aliases
// (127.0.0.0/8 all reaches the PC on Linux), none of them the PC itself.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

namespace {

const std::string CLAVE = "ABC123";
const std::string DEMASIADOS = "Demasiados intentos. Espera 5 minutos.";

std::string alias(int n) { return "127.0.0." + std::to_string(n); }

// The program with the pairing key CLAVE and `botones` on its one page.
void arrancar(Programa& p, const Json& botones = Json::array()) {
    Json cfg = json::leer(leer(p / "config_por_defecto.json"));
    cfg["clave"] = CLAVE;
    cfg["emparejada"] = true;
    cfg["asistente_hecho"] = true;
    cfg["paginas"] = Json::array({{{"nombre", "P"}, {"botones", botones}}});
    escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
}

// The answer to one greeting from `desde`: the first message's type and text.
std::pair<std::string, std::string> saludar(int puerto, const std::string& desde, const Json& saludo) {
    ClienteWs ws(puerto, {}, desde);
    ws.enviar(saludo);
    auto m = ws.recibir(3s);
    if (!m) return {"", ""};
    return {(*m)["tipo"].get<std::string>(), (*m).value("texto", "")};
}

std::size_t veces(const std::string& texto, const std::string& buscado) {
    std::size_t n = 0;
    for (auto i = texto.find(buscado); i != std::string::npos; i = texto.find(buscado, i + 1)) ++n;
    return n;
}

void mas_descriptores(rlim_t cuantos) {
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    if (l.rlim_cur < cuantos) {
        l.rlim_cur = std::min<rlim_t>(l.rlim_max, cuantos);
        ::setrlimit(RLIMIT_NOFILE, &l);
    }
}

// A server on 127.0.0.1 that answers every request with a long body sent
// two bytes at a time, twice a second, for as long as the client reads.
class Goteo {
public:
    Goteo() {
        fd_ = escuchar("127.0.0.1", 0, puerto_);
        hilo_ = std::thread([this] {
            while (!fin_) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                ++conexiones_;
                clientes_.emplace_back([this, c] { gotear(c); });
            }
        });
    }
    ~Goteo() {
        fin_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        hilo_.join();
        for (auto& t : clientes_) t.join();
    }
    int puerto() const { return puerto_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
    int conexiones() const { return conexiones_; }

private:
    void gotear(int c) {
        char buf[4096];
        std::string cabeza;
        while (cabeza.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            cabeza.append(buf, static_cast<std::size_t>(n));
        }
        std::string r = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 100000\r\n\r\nID";
        bool vivo = ::send(c, r.data(), r.size(), MSG_NOSIGNAL) > 0;
        while (vivo && !fin_) {
            std::this_thread::sleep_for(500ms);
            vivo = ::send(c, "3x", 2, MSG_NOSIGNAL) == 2;
        }
        ::close(c);
    }
    int fd_ = -1;
    int puerto_ = 0;
    std::atomic<bool> fin_{false};
    std::atomic<int> conexiones_{0};
    std::thread hilo_;
    std::vector<std::thread> clientes_;
};

}  // namespace

TEST(RedHostil, LaClaveNoSeAdivinaDesdeMuchasDirecciones) {
    Programa p;
    arrancar(p);
    // 600 wrong keys from 60 addresses, ten each, taking turns: past 20 every
    // key is refused, whichever address tries it.
    std::size_t incorrectas = 0, rechazadas = 0;
    for (int vuelta = 0; vuelta < 10; ++vuelta)
        for (int n = 2; n <= 61; ++n) {
            const auto [tipo, texto] = saludar(p.puerto(), alias(n), {{"clave", "F0F0F" + std::to_string(n % 10)}});
            if (tipo == "error" && texto == "Clave incorrecta") ++incorrectas;
            else if (tipo == "aviso" && texto == DEMASIADOS) ++rechazadas;
            else ADD_FAILURE() << tipo << " " << texto;
        }
    EXPECT_EQ(incorrectas, 20u);
    EXPECT_EQ(rechazadas, 580u);
    // The right key from a fresh address is refused the same way: the answer
    // tells nothing of the key.
    EXPECT_EQ(saludar(p.puerto(), alias(62), {{"clave", CLAVE}}), std::make_pair(std::string("aviso"), DEMASIADOS));
    // The PC itself pairs, and a one-time pass from the QR code still lets a tablet in.
    auto pc = emparejar(p.puerto(), CLAVE);
    ASSERT_TRUE(pc);
    pc->enviar({{"tipo", "pedir_pase"}});
    std::optional<Json> pase;
    while (auto m = recibir_salvo_empuje(*pc, 3s))
        if ((*m)["tipo"] == "pase") {
            pase = (*m)["pase"];
            break;
        }
    ASSERT_TRUE(pase);
    ClienteWs qr(p.puerto(), {}, alias(63));
    qr.enviar({{"pase", *pase}});
    auto clave = qr.recibir(3s);
    ASSERT_TRUE(clave);
    EXPECT_EQ((*clave)["tipo"], "clave");
    auto config = recibir_salvo_empuje(qr, 3s);
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["tipo"], "config");

    // One line per address, with the window's count so far; never a key.
    std::this_thread::sleep_for(200ms);
    const std::string log = p.log();
    for (int n = 2; n <= 62; ++n)
        EXPECT_EQ(veces(log, "fallido desde " + alias(n) + " ("), 1u) << alias(n) << "\n" << log;
    EXPECT_NE(log.find("fallido desde 127.0.0.2 (1 en estos 5 minutos)"), std::string::npos) << log;
    EXPECT_NE(log.find("fallido desde 127.0.0.61 (60 en estos 5 minutos)"), std::string::npos) << log;
    EXPECT_EQ(log.find("F0F0F"), std::string::npos) << log;
    EXPECT_EQ(log.find(CLAVE), std::string::npos) << log;
}

TEST(RedHostil, UnaTabletaEmparejaMientrasUnaInundacionLlenaLasPlazas) {
    mas_descriptores(4096);
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    if (l.rlim_cur < 1200) GTEST_SKIP() << "Este proceso no puede abrir 1000 conexiones";
    Programa p;
    arrancar(p);
    // 200 addresses, four connections each, that never say a word: more
    // than the 512 places for connections that have not paired.
    std::vector<int> quietas;
    for (int vuelta = 0; vuelta < 4; ++vuelta)
        for (int n = 1; n <= 200; ++n) {
            const std::string desde = "127.0.1." + std::to_string(n);
            const int fd = conectar_loopback(p.puerto(), desde.c_str());
            if (fd >= 0) quietas.push_back(fd);
        }
    std::this_thread::sleep_for(300ms);
    // Full: one more from an address that holds its share is closed at once.
    const int otra = conectar_loopback(p.puerto(), "127.0.1.1");
    ASSERT_GE(otra, 0);
    timeval espera{2, 0};
    ::setsockopt(otra, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    char c;
    EXPECT_EQ(::recv(otra, &c, 1, 0), 0);
    ::close(otra);

    // A returning tablet from an address of its own takes a place and pairs.
    const auto inicio = Reloj::now();
    ClienteWs tableta(p.puerto(), {}, alias(3));
    tableta.enviar({{"clave", CLAVE}});
    auto m = recibir_salvo_empuje(tableta, 5s);
    ASSERT_TRUE(m) << p.log();
    EXPECT_EQ((*m)["tipo"], "config");
    const auto tardo = Reloj::now() - inicio;
    EXPECT_LT(tardo, 5s);
    std::cout << "emparejada en " << std::chrono::duration_cast<std::chrono::milliseconds>(tardo).count() << " ms con "
              << quietas.size() << " conexiones abiertas\n";
    for (int fd : quietas) ::close(fd);
}

TEST(RedHostil, LosServidoresQueGoteanNoAcaparanLosTrabajadores) {
    Goteo goteo;
    Programa p;
    p.entorno["KESTRIN_RED_PERMITIDA"] = "127.0.0.1:" + std::to_string(goteo.puerto());
    p.entorno["KESTRIN_URL_FAVICONS"] = goteo.url() + "/favicons";
    p.entorno["KESTRIN_PRUEBA_DESCARGA_SONIDO_MS"] = "2500";
    p.entorno["KESTRIN_PRUEBA_DESCARGA_ICONO_MS"] = "2500";
    Json botones = Json::array();
    for (int i = 1; i <= 4; ++i)
        botones.push_back({{"id", "w" + std::to_string(i)},
                           {"texto", "web"},
                           {"accion", "web"},
                           {"valor", goteo.url() + "/pagina" + std::to_string(i)},
                           {"imagen", "auto"}});
    arrancar(p, botones);

    // Four tablets each paste a dripping sound link; four web icons drip too.
    std::vector<std::unique_ptr<ClienteWs>> que_bajan;
    for (int i = 0; i < 4; ++i) {
        que_bajan.push_back(emparejar(p.puerto(), CLAVE));
        ASSERT_TRUE(que_bajan.back());
    }
    auto otra = emparejar(p.puerto(), CLAVE);
    ASSERT_TRUE(otra);
    const auto inicio = Reloj::now();
    for (int i = 0; i < 4; ++i)
        que_bajan[i]->enviar({{"tipo", "sonido_enlace"}, {"url", goteo.url() + "/s" + std::to_string(i) + ".mp3"}});
    std::vector<std::future<std::chrono::milliseconds>> iconos;
    for (int i = 1; i <= 4; ++i)
        iconos.push_back(std::async(std::launch::async, [&p, i] {
            const auto a = Reloj::now();
            get_http(p.puerto(), "/icono?boton=w" + std::to_string(i));
            return std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - a);
        }));
    for (int i = 0; i < 100 && goteo.conexiones() < 8; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_GE(goteo.conexiones(), 8);

    // Meanwhile another tablet's requests are answered at once.
    for (const Json& pide : {Json{{"tipo", "sonidos"}}, Json{{"tipo", "carpeta"}}}) {
        const auto a = Reloj::now();
        otra->enviar(pide);
        std::optional<Json> m;
        while ((m = recibir_salvo_empuje(*otra, 3s)) && (*m)["tipo"] != pide["tipo"]) {
        }
        ASSERT_TRUE(m) << pide;
        const auto tardo = std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - a);
        EXPECT_LT(tardo, 1s) << pide;
        std::cout << pide["tipo"] << " respondida en " << tardo.count() << " ms\n";
    }

    // Each drip ends at its total limit.
    for (auto& ws : que_bajan) {
        std::optional<Json> m;
        while ((m = recibir_salvo_empuje(*ws, 6s)) && (*m)["tipo"] != "aviso") {
        }
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)["texto"], "No pude descargar ese enlace");
        const auto tardo = Reloj::now() - inicio;
        EXPECT_GE(tardo, 2400ms);
        EXPECT_LT(tardo, 4500ms);
        std::cout << "sonido acabado a los " << std::chrono::duration_cast<std::chrono::milliseconds>(tardo).count()
                  << " ms\n";
    }
    for (auto& f : iconos) {
        const auto tardo = f.get();
        EXPECT_GE(tardo, 2400ms);
        EXPECT_LT(tardo, 4500ms);
        std::cout << "icono acabado a los " << tardo.count() << " ms\n";
    }
}
