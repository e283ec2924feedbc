// The program under abuse from the local network: a tablet that stops
// reading, huge greetings, floods of idle connections, broken documents
// next to secrets, and bad greetings that must not fill the log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;

namespace {

// send may take only part of the data, so it goes on from what was taken. MSG_NOSIGNAL turns a
// connection closed by the peer into a false result; without it, SIGPIPE would end the test
// process.
bool enviar_todo(int fd, const std::string& s) {
    std::size_t hecho = 0;
    while (hecho < s.size()) {
        const ssize_t n = ::send(fd, s.data() + hecho, s.size() - hecho, MSG_NOSIGNAL);
        if (n <= 0) return false;
        hecho += static_cast<std::size_t>(n);
    }
    return true;
}

// The head of a masked client frame of `largo` bytes (the mask is zero, so
// the payload goes as it is).
std::string cabeza_de_marco(std::uint64_t largo) {
    std::string h;
    // A final frame (high bit) holding text (opcode 1).
    h.push_back(static_cast<char>(0x81));
    // Lengths up to 125 fit in the second byte; 126 announces two more bytes and 127 eight,
    // highest byte first. A length of 300 goes as 126, 0x01, 0x2C. The 0x80 bit says that a mask
    // follows, which a server requires from clients.
    if (largo < 126) {
        h.push_back(static_cast<char>(0x80 | largo));
    } else if (largo < 65536) {
        h.push_back(static_cast<char>(0x80 | 126));
        h.push_back(static_cast<char>(largo >> 8));
        h.push_back(static_cast<char>(largo & 0xFF));
    } else {
        h.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) h.push_back(static_cast<char>((largo >> (8 * i)) & 0xFF));
    }
    h.append(4, '\0');
    return h;
}

// A WebSocket opened by hand (no reading after the handshake), greeted with `saludo`.
int ws_a_mano(int puerto, const char* desde, const std::string& saludo, int buffer = 0) {
    // The descriptor returned belongs to the caller, who must close it. A failed connection or a
    // refused upgrade gives -1 and leaves nothing open.
    int fd = conectar_loopback(puerto, desde, buffer);
    if (fd < 0) return -1;
    const std::string peticion =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    enviar_todo(fd, peticion);
    // Read byte by byte to stop exactly at the blank line, so that any frame the server sends
    // after it stays unread in the socket.
    std::string resp;
    char c;
    while (resp.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) resp.push_back(c);
    if (resp.find(" 101 ") == std::string::npos) {
        ::close(fd);
        return -1;
    }
    // An empty greeting sends nothing, which lets the caller write a frame of its own.
    if (!saludo.empty()) enviar_todo(fd, cabeza_de_marco(saludo.size()) + saludo);
    return fd;
}

// Resident memory in kB, as Linux reports it. stol skips the blanks before the number and stops at
// the unit; -1 means that the process or the line was not found.
long rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string l;
    while (std::getline(f, l))
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return -1;
}

// Starts the program for each test with a configuration written beforehand: already paired, its
// assistant done, and with a known key and OBS password. The file has to be in place before
// arrancar(), and if the program does not come up the test body is not run.
class Abuso : public ::testing::Test {
protected:
    void SetUp() override {
        Json cfg = json::leer(leer(p / "config_por_defecto.json"));
        cfg["clave"] = clave;
        cfg["emparejada"] = true;
        cfg["asistente_hecho"] = true;
        cfg["obs"] = {{"contrasena", SECRETO}};
        escribir(p / "config.json", json::escribir(cfg, 2) + "\n");
        p.arrancar();
        ASSERT_TRUE(p.esperar_listo()) << p.log();
    }
    static inline const std::string SECRETO = "Secreto-De-OBS-9931";
    std::string clave = "ABC123";
    Programa p;
};

}  // namespace

TEST_F(Abuso, UnaTabletaQueNoLeeNoDetieneLosCambiosDeOtra) {
    // A paired tablet whose browser hangs: its socket open, nothing read.
    const int quieta = ws_a_mano(p.puerto(), "127.0.0.2", R"({"clave": "ABC123"})", 4096);
    ASSERT_GE(quieta, 0);
    auto otra = emparejar(p.puerto(), clave);
    ASSERT_TRUE(otra);
    // Saves whose broadcast (pages of long buttons) fills the quiet tablet's buffers.
    Json paginas = Json::array();
    // 8 pages of 60 buttons with 1500 characters each come to over 700 kB per save, so the 12
    // saves would send the quiet tablet more than 8 MB.
    for (int n = 0; n < 8; ++n) {
        Json pagina = {{"nombre", "Grande " + std::to_string(n)}, {"botones", Json::array()}};
        for (int i = 0; i < 60; ++i)
            pagina["botones"].push_back({{"id", "b" + std::to_string(n) + "_" + std::to_string(i)},
                                         {"texto", "x"},
                                         {"accion", "web"},
                                         {"valor", "https://example.org/" + std::string(1500, 'x')}});
        paginas.push_back(pagina);
    }
    for (int vez = 0; vez < 12; ++vez) {
        const auto inicio = std::chrono::steady_clock::now();
        otra->enviar({{"tipo", "guardar_paginas"}, {"paginas", paginas}});
        bool guardado = false;
        // Other messages may arrive before the notice and are passed over. A notice with any text
        // but "Guardado" ends the test, so a refused save is not taken for a quick one.
        while (!guardado) {
            auto m = recibir_salvo_empuje(*otra, 5s);
            ASSERT_TRUE(m) << "vez " << vez;
            if ((*m)["tipo"] == "aviso") ASSERT_EQ((*m)["texto"], "Guardado");
            guardado = (*m)["tipo"] == "aviso";
        }
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s) << "vez " << vez;
    }
    ::close(quieta);
}

TEST_F(Abuso, SaludosEnormesNoSeQuedanEnLaMemoria) {
    const long antes = rss_kb(p.pid());
    ASSERT_GT(antes, 0);
    const std::string trozo(1 << 20, 'x');
    for (int i = 0; i < 12; ++i) {
        const int fd = ws_a_mano(p.puerto(), "127.0.0.2", "");
        ASSERT_GE(fd, 0);
        // A greeting that says it holds 20 MB: the program stops reading at once.
        enviar_todo(fd, cabeza_de_marco(20u << 20));
        // Sends up to the 20 MB announced and stops at the first failed send, which is expected
        // once the program has closed its end.
        for (int mb = 0; mb < 20 && enviar_todo(fd, trozo); ++mb) {
        }
        ::close(fd);
    }
    // Gives the program a moment to let go of the last connections before it is measured.
    std::this_thread::sleep_for(200ms);
    // Kept in memory, the 12 greetings would add about 240 MB; the growth allowed is the size of a
    // single one.
    EXPECT_LT(rss_kb(p.pid()) - antes, 20 * 1024);
    // Nothing of it was logged either.
    EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

TEST_F(Abuso, MilQuinientasConexionesQuietasNoDejanSinServicio) {
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    // Each connection takes a descriptor in this process too. The soft limit can be raised without
    // privileges, but only as far as the hard one.
    if (l.rlim_cur < 2000) {
        l.rlim_cur = std::min<rlim_t>(l.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &l);
    }
    // 1500 connections plus some room for the test's own files and sockets.
    if (l.rlim_cur < 1600) GTEST_SKIP() << "Este proceso no puede abrir 1500 conexiones";
    std::vector<int> quietas;
    for (int i = 0; i < 1500; ++i) {
        const int fd = conectar_loopback(p.puerto(), "127.0.0.2");
        if (fd >= 0) quietas.push_back(fd);
    }
    // Some connections may fail, but enough must have opened for the flood to be a real one.
    EXPECT_GT(quietas.size(), 1000u);
    // The PC itself, and a tablet from another address, are served at once.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(get_http(p.puerto(), "/acerca").estado, 200);
    auto tableta = emparejar(p.puerto(), clave);
    ASSERT_TRUE(tableta);
    // Comes from a different address than the flood, so a limit kept per address would not count
    // those connections against it.
    ClienteWs lan(p.puerto(), {}, "127.0.0.3");
    lan.enviar({{"clave", clave}});
    auto c = recibir_salvo_empuje(lan, 3s);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)["tipo"], "config");
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
    for (int fd : quietas) ::close(fd);
}

TEST_F(Abuso, UnDocumentoRotoJuntoAUnSecretoNoLoEnsenaNunca) {
    auto tableta = emparejar(p.puerto(), clave);
    ASSERT_TRUE(tableta);
    // Edited from outside with the password in plain text, and broken right
    // next to it.
    Json doc = json::leer(leer(p / "config.json"));
    doc["obs"]["contrasena"] = SECRETO;
    std::string texto = json::escribir(doc, 2);
    const auto i = texto.find(SECRETO);
    ASSERT_NE(i, std::string::npos);
    // The + 1 steps over the closing quote, so the stray commas fall right after the string. A
    // parse error that quoted the text around the fault would show the password.
    texto.insert(i + SECRETO.size() + 1, " ,, ");
    escribir(p / "config.json", texto);
    std::vector<std::string> mensajes;
    for (const Json& m :
         {Json{{"tipo", "ajustes"}, {"cambios", {{"pomodoro", {{"rondas", 4}}}}}},
          Json{{"tipo", "guardar_paginas"}, {"paginas", Json::array()}}, Json{{"tipo", "tema"}, {"id", "original"}}}) {
        tableta->enviar(m);
        // An answer is not required here; whichever ones come are kept and searched for the secret
        // below.
        if (auto r = recibir_salvo_empuje(*tableta, 2s)) mensajes.push_back(json::escribir_compacto(*r));
    }
    get_http(p.puerto(), "/conectar");
    // The program may turn this connection down; what matters is what it writes to the log when it
    // does.
    try {
        ClienteWs otra(p.puerto());
    } catch (const RechazoWs&) {
    }
    std::this_thread::sleep_for(200ms);
    const std::string log = p.log();
    EXPECT_EQ(log.find(SECRETO), std::string::npos) << log;
    // Shows that the fault was reported at all; otherwise a silent program would pass the check
    // above.
    EXPECT_NE(log.find("línea"), std::string::npos) << log;  // where the fault is, at least
    for (const auto& m : mensajes) EXPECT_EQ(m.find(SECRETO), std::string::npos) << m;
}

TEST_F(Abuso, LosSaludosRechazadosNoLlenanElLog) {
    // What start-up wrote is left out by comparing only the log after this point.
    const std::size_t antes = p.log().size();
    for (int i = 0; i < 40; ++i) {
        // Text that is not JSON, JSON of the wrong shape, a wrong key and a bad pass take turns,
        // 10 times each. With the broken HTTP request of each round, that makes 80 bad openings
        // from one address.
        const char* saludos[] = {"no es JSON", "[1, 2]", R"({"clave": "MALA00"})", R"({"pase": "caducado"})"};
        const int fd = ws_a_mano(p.puerto(), "127.0.0.2", saludos[i % 4]);
        if (fd >= 0) ::close(fd);
        const int h = conectar_loopback(p.puerto(), "127.0.0.2");
        enviar_todo(h, "GARBAGE / HTTP/9.9\r\n\r\n");
        ::close(h);
    }
    std::this_thread::sleep_for(300ms);
    // The address is written down once, at its first failure; the keys tried never.
    const std::string log = p.log().substr(antes);
    // Each log entry ends in a newline, so this counts lines: one in all for the 40 rounds.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("WARNING Intento de emparejar fallido desde 127.0.0.2 (1 en estos 5 minutos)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("MALA00"), std::string::npos) << log;
    EXPECT_EQ(log.find("caducado"), std::string::npos) << log;
}
