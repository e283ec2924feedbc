#pragma once
// Shared test helpers: temporary folders, free ports, the running program.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::pruebas {

// A fresh folder under the system's temporary folder, removed at the end.
class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::filesystem::path& ruta() const { return ruta_; }
    std::filesystem::path operator/(const std::string& nombre) const { return ruta_ / nombre; }

private:
    std::filesystem::path ruta_;
};

// Sets an environment variable (or removes it, with none) for the life of
// the object, then puts back what was there.
class VariableTemporal {
public:
    VariableTemporal(std::string nombre, const std::optional<std::string>& valor);
    ~VariableTemporal();
    VariableTemporal(const VariableTemporal&) = delete;
    VariableTemporal& operator=(const VariableTemporal&) = delete;

private:
    std::string nombre_;
    std::optional<std::string> antes_;
};

std::string leer(const std::filesystem::path& ruta);
void escribir(const std::filesystem::path& ruta, const std::string& contenido);
// The permission bits of a file or folder (07777 of its mode); 07777 itself
// when it cannot be examined, which no check expects.
unsigned modo(const std::filesystem::path& ruta);

// A TCP connection to 127.0.0.1:puerto without Nagle's delay, or -1; from
// the loopback address `desde` when given, with a receive buffer of
// `buffer` bytes when above 0.
int conectar_loopback(int puerto, const char* desde = nullptr, int buffer = 0);
// Whether something accepts connections on 127.0.0.1:puerto.
bool escucha(int puerto);

// This process's environment with `extra` over it, for a child process.
class Entorno {
public:
    explicit Entorno(const std::map<std::string, std::string>& extra);
    Entorno(const Entorno&) = delete;
    Entorno& operator=(const Entorno&) = delete;
    // The "NAME=value" pointers, ended by a null one.
    char** datos() { return punteros_.data(); }

private:
    std::vector<std::string> textos_;
    std::vector<char*> punteros_;
};

// A listening TCP socket on `ip` (a loopback address) and `puerto` (0: one
// the system picks); gives the socket and sets `elegido` to its port.
int escuchar(const std::string& ip, int puerto, int& elegido);

// The head of an HTTP request (up to its blank line): the method and path of
// its first line, and its headers with their names in lower case.
struct CabezaHttp {
    std::string metodo, ruta;
    std::map<std::string, std::string> cabeceras;
};
CabezaHttp leer_cabeza(const std::string& cabeza);

// A private server process (dbus-daemon, Xvfb) started with a pipe on its
// descriptor 3, where it writes one line once it is ready (its address, its
// display number). pid -1 and the reason in `error` when it did not start.
struct ServidorPrivado {
    pid_t pid = -1;
    std::string linea;
    std::string error;
};
ServidorPrivado arrancar_servidor(const std::vector<std::string>& argv, std::chrono::milliseconds limite);
// SIGTERM, then SIGKILL after three seconds; reaped.
void parar_servidor(pid_t pid);

// A port N such that N, N+1 and N+2 are free on loopback right now, below
// the system's range of ephemeral ports.
int puertos_libres();

// The real kestrin, copied with the data files into a fresh program folder
// and started as a test instance with the fake platform.
class Programa {
public:
    Programa();
    ~Programa();
    const std::filesystem::path& carpeta() const { return carpeta_.ruta(); }
    std::filesystem::path operator/(const std::string& nombre) const { return carpeta_ / nombre; }
    // The test number N (KESTRIN_PRUEBA); the version document is asked for at N+2.
    int numero() const { return numero_; }
    // The HTTP and HTTPS ports of the running copy. The program takes free
    // ports and writes them to puertos.json, which these wait for (the
    // HTTPS one until the twin listens); with `puertos_fijos` they are N
    // and N+1, as a normal test instance has them.
    int puerto() const;
    int puerto_seguro() const;
    bool puertos_fijos = false;
    // Extra environment for the next start (KESTRIN_PRUEBA is set by start()).
    std::map<std::string, std::string> entorno;
    // When 0 or more, the descriptor that the next start gets as its
    // standard output (a pseudo-terminal, a pipe); else it inherits this
    // process's.
    int salida = -1;
    // Starts the program; `prueba` replaces the KESTRIN_PRUEBA value when given.
    void arrancar(const std::string& prueba = "");
    // Waits until the log written since the last start holds `texto`; false at the time-out.
    bool esperar_en_log(const std::string& texto, std::chrono::milliseconds limite = std::chrono::seconds(15));
    // Waits until the server listens and the tray's set-up step has done its
    // first-run work (so that a test's own writes of config.json come after it).
    bool esperar_listo(std::chrono::milliseconds limite = std::chrono::seconds(15));
    // Waits for the program to end by itself; its exit code, or -1 at the time-out.
    int esperar_fin(std::chrono::milliseconds limite = std::chrono::seconds(15));
    // SIGTERM and wait; the exit code.
    int parar();
    std::string log() const;
    bool vivo() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    CarpetaTemporal carpeta_;
    int numero_;
    pid_t pid_ = -1;
    std::size_t inicio_log_ = 0;
};

}  // namespace kestrin::pruebas
