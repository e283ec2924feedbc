/*
 * Supports tests that run real processes: temporary folders and variables undone by their
 * destructors, loopback sockets, and two ways to start a program. `Programa` runs a copy inside
 * its own folder with a layered environment, learns its ports and progress by polling the files it
 * writes, and stops it with SIGTERM, then SIGKILL if it lingers. `arrancar_servidor` instead waits
 * for a line on the child's descriptor 3, and `parar_servidor` ends that process. A `Programa`
 * must be started before its ports or log are waited for.
 */
#include "apoyo/apoyo.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

#ifndef KESTRIN_BINARIO
#define KESTRIN_BINARIO ""
#endif
#ifndef KESTRIN_DATOS
#define KESTRIN_DATOS ""
#endif

namespace kestrin::pruebas {

CarpetaTemporal::CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "kestrin-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // closing zero.
    std::vector<char> b(plantilla.begin(), plantilla.end());
    b.push_back('\0');
    if (::mkdtemp(b.data()) == nullptr) throw std::runtime_error("mkdtemp");
    ruta_ = b.data();
}

CarpetaTemporal::~CarpetaTemporal() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
}

VariableTemporal::VariableTemporal(std::string nombre, const std::optional<std::string>& valor)
    : nombre_(std::move(nombre)) {
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv or unsetenv. An unset variable is remembered as absent, not as empty, so the
    // destructor can unset it again.
    if (const char* v = std::getenv(nombre_.c_str())) antes_ = v;
    if (valor) ::setenv(nombre_.c_str(), valor->c_str(), 1);
    else ::unsetenv(nombre_.c_str());
}

VariableTemporal::~VariableTemporal() {
    if (antes_) ::setenv(nombre_.c_str(), antes_->c_str(), 1);
    else ::unsetenv(nombre_.c_str());
}

std::string leer(const std::filesystem::path& ruta) {
    // A file that cannot be opened reads as an empty string. The polling of the log and of
    // puertos.json relies on this while the program has not created them yet.
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void escribir(const std::filesystem::path& ruta, const std::string& contenido) {
    std::filesystem::create_directories(ruta.parent_path());
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << contenido;
}

unsigned modo(const std::filesystem::path& ruta) {
    struct stat st {};
    // On failure every permission bit is reported, so a check for narrow permissions does not pass
    // on a missing file.
    if (::stat(ruta.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

namespace {
// Tries the port on all IPv4 interfaces and lets it go at once: the answer tells that it was free
// at that moment and reserves nothing. SO_REUSEADDR keeps connections left in TIME_WAIT from
// making it look taken.
bool libre(int puerto) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    int uno = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}
}  // namespace

// Gives a connected descriptor that the caller must close, or -1.
int conectar_loopback(int puerto, const char* desde, int buffer) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int uno = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    // Set before connecting, because TCP settles its window scale during the handshake.
    if (buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (desde) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, desde, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int escuchar(const std::string& ip, int puerto, int& elegido) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("No se pudo escuchar en " + ip);
    }
    // Port 0 lets the kernel choose, so the real number is read back from the socket. The caller
    // owns the descriptor returned.
    socklen_t largo = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &largo);
    elegido = ntohs(a.sin_port);
    return fd;
}

CabezaHttp leer_cabeza(const std::string& cabeza) {
    CabezaHttp r;
    std::size_t linea = cabeza.find("\r\n");
    const std::string primera = cabeza.substr(0, linea);
    // The path lies between the first and last spaces: in "GET /a HTTP/1.1" they are at 3 and 6,
    // which gives "/a". With a single space both are the same and the path stays empty.
    auto e1 = primera.find(' '), e2 = primera.rfind(' ');
    r.metodo = primera.substr(0, e1);
    if (e1 != std::string::npos && e2 > e1) r.ruta = primera.substr(e1 + 1, e2 - e1 - 1);
    // `linea` marks the line break before the header to read, so each one starts two characters
    // later. A line without a colon, such as the blank one that closes the head, is skipped.
    while (linea != std::string::npos && linea + 2 < cabeza.size()) {
        std::size_t sig = cabeza.find("\r\n", linea + 2);
        std::string l = cabeza.substr(linea + 2, sig == std::string::npos ? std::string::npos : sig - linea - 2);
        auto dos = l.find(':');
        if (dos != std::string::npos) {
            std::string k = l.substr(0, dos);
            for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string v = l.substr(dos + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            // Names are stored in lower case, and a repeated header keeps its last value.
            r.cabeceras[k] = v;
        }
        linea = sig;
    }
    return r;
}

bool escucha(int puerto) {
    int fd = conectar_loopback(puerto);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

ServidorPrivado arrancar_servidor(const std::vector<std::string>& argv, std::chrono::milliseconds limite) {
    ServidorPrivado r;
    int tubo[2];
    // Close-on-exec keeps both pipe ends out of the child; the duplicate made below as descriptor
    // 3 does not inherit that flag, so it is what the program gets.
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    // posix_spawn wants writable char pointers. They point into this copy, which must stay
    // unchanged until the call is over.
    std::vector<std::string> copia = argv;
    std::vector<char*> a;
    for (auto& s : copia) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t acc;
    posix_spawn_file_actions_init(&acc);
    posix_spawn_file_actions_addopen(&acc, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&acc, tubo[1], 3);
    pid_t pid;
    int e = posix_spawn(&pid, a[0], &acc, nullptr, a.data(), environ);
    // The parent's write end is closed right after this. Otherwise a child that dies without
    // writing would never produce the end of file that stops the loop below early.
    posix_spawn_file_actions_destroy(&acc);
    ::close(tubo[1]);
    if (e != 0) {
        ::close(tubo[0]);
        r.error = "no pude arrancar " + argv[0] + ": " + std::strerror(e);
        return r;
    }
    std::string leido;
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (leido.find('\n') == std::string::npos && std::chrono::steady_clock::now() < fin) {
        pollfd p{tubo[0], POLLIN, 0};
        // Short waits of 100 ms let the loop look at the deadline again even when nothing arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(tubo[0], buf, sizeof buf);
        if (n <= 0) break;
        leido.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    // Without a full line the child is killed and reaped here, so a result with this error leaves
    // no process for the caller to stop.
    if (leido.find('\n') == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        r.error = argv[0] + " no dijo que estuviera listo";
        return r;
    }
    r.pid = pid;
    r.linea = leido.substr(0, leido.find('\n'));
    return r;
}

void parar_servidor(pid_t pid) {
    // To kill, 0 means the caller's whole process group and -1 every process it may signal, so
    // neither may get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Allows about three seconds (300 turns of 10 ms) for an orderly end. A successful waitpid
    // also reaps the child, so no zombie remains.
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int puertos_libres() {
    // Mixing in the process id helps test processes running side by side to draw different ports.
    static std::mt19937 azar(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    // Ephemeral ports (32768 and up) are handed out to every outgoing
    // connection: a test port there could be taken between pick and use.
    std::uniform_int_distribution<int> d(10000, 32000);
    for (int i = 0; i < 500; ++i) {
        // Three ports in a row have to be free. The highest draw, 32000, reaches 32002, still
        // below the ephemeral range.
        int n = d(azar);
        if (libre(n) && libre(n + 1) && libre(n + 2)) return n;
    }
    throw std::runtime_error("No hay puertos libres");
}

Programa::Programa() : numero_(puertos_libres()) {
    // The binary and its data are copied side by side, so that what the program writes next to
    // itself, such as its log, stays in this test's folder.
    std::filesystem::copy_file(KESTRIN_BINARIO, carpeta_ / "kestrin");
    std::filesystem::copy(KESTRIN_DATOS, carpeta_.ruta(), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(carpeta_ / "casa");
    std::filesystem::create_directories(carpeta_ / "falsa");
}

Programa::~Programa() {
    // Runs before the members are destroyed, so the process has ended by the time its folder is
    // removed.
    if (pid_ > 0) parar();
}

Entorno::Entorno(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> e;
    for (char** p = environ; *p; ++p) {
        std::string s = *p;
        auto i = s.find('=');
        if (i != std::string::npos) e[s.substr(0, i)] = s.substr(i + 1);
    }
    // Applied after the inherited variables, so an entry in `extra` replaces one of the same name.
    for (const auto& [k, v] : extra) e[k] = v;
    for (const auto& [k, v] : e) textos_.push_back(k + "=" + v);
    // Pointers are taken only once all the texts are in place, since a growing vector would move
    // the strings and leave them dangling. They stay good only as long as this object.
    for (auto& t : textos_) punteros_.push_back(t.data());
    punteros_.push_back(nullptr);
}

void Programa::arrancar(const std::string& prueba) {
    std::map<std::string, std::string> e;
    e["KESTRIN_PRUEBA"] = prueba.empty() ? std::to_string(numero_) : prueba;
    if (!puertos_fijos) e["KESTRIN_PUERTOS_LIBRES"] = "1";
    e["KESTRIN_PLATAFORMA"] = "falsa";
    e["KESTRIN_PLATAFORMA_FALSA"] = (carpeta_ / "falsa").string();
    e["HOME"] = (carpeta_ / "casa").string();
    e["LOCALAPPDATA"] = (carpeta_ / "casa" / "local").string();
    e["APPDATA"] = (carpeta_ / "casa" / "roaming").string();
    // The test's own `entorno` goes last and can override any of the values above.
    for (const auto& [k, v] : entorno) e[k] = v;
    Entorno env(e);
    // Measured before the start, so later searches skip what earlier runs wrote: after a log of
    // 1200 bytes they begin at 1200.
    inicio_log_ = log().size();
    std::error_code ec;
    // A file left by an earlier run would make `puerto` return the old port before the new process
    // has written its own.
    std::filesystem::remove(carpeta_ / "puertos.json", ec);
    std::string programa = (carpeta_ / "kestrin").string();
    char* argv[] = {programa.data(), nullptr};
    posix_spawn_file_actions_t acc;
    posix_spawn_file_actions_init(&acc);
    if (salida >= 0) posix_spawn_file_actions_adddup2(&acc, salida, 1);
    const int error = posix_spawn(&pid_, programa.c_str(), &acc, nullptr, argv, env.datos());
    posix_spawn_file_actions_destroy(&acc);
    if (error != 0) throw std::runtime_error("No pude arrancar kestrin");
}

namespace {
// The port `clave` of puertos.json, waiting for the program to write it.
int puerto_escrito(const std::filesystem::path& archivo, const char* clave) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < fin) {
        const std::string texto = leer(archivo);
        const auto i = texto.find(std::string("\"") + clave + "\": ");
        if (i != std::string::npos) {
            // The 4 covers two quotes, the colon and the space: for "http" the number starts 8
            // characters after the match. A value of 0 or less counts as not written yet.
            const int n = std::atoi(texto.c_str() + i + std::strlen(clave) + 4);
            if (n > 0) return n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error(std::string("El programa no escribió su puerto ") + clave);
}
}  // namespace

// With fixed ports the number drawn at construction is the answer at once; otherwise this may
// wait, and throws when the program writes none in time.
int Programa::puerto() const { return puertos_fijos ? numero_ : puerto_escrito(carpeta_ / "puertos.json", "http"); }

int Programa::puerto_seguro() const {
    return puertos_fijos ? numero_ + 1 : puerto_escrito(carpeta_ / "puertos.json", "https");
}

std::string Programa::log() const { return leer(carpeta_ / "logs" / "servidor.log"); }

bool Programa::esperar_en_log(const std::string& texto, std::chrono::milliseconds limite) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (log().find(texto, inicio_log_) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Programa::esperar_listo(std::chrono::milliseconds limite) {
    // Both texts must appear, in either order. Each wait gets the whole `limite`, so the call can
    // take about twice that.
    return esperar_en_log("arrancado", limite) && esperar_en_log("Arrancado. Redes:", limite);
}

int Programa::esperar_fin(std::chrono::milliseconds limite) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // Once reaped, the number may be given to another process, so it is forgotten here. On
            // a timeout it is kept, and `parar` can still kill the child.
            pid_ = -1;
            // A death by signal is told as shells do: SIGTERM, 15, gives 143.
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

int Programa::parar() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int r = esperar_fin();
    // Exit codes are never negative, so this means the wait ran out. The -1 is still returned
    // after the kill, which lets a test tell a forced end from an orderly one.
    if (r < 0) {
        ::kill(pid_, SIGKILL);
        int st;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    return r;
}

}  // namespace kestrin::pruebas
