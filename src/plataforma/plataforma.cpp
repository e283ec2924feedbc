#include "plataforma/plataforma.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "comun/archivos.hpp"
#include "comun/programa.hpp"

namespace kestrin::plataforma {

namespace {
std::atomic<int> elegido{-1};
std::mutex cerrojo_acciones;

Backend leer_backend() {
    if (!programa::es_prueba()) return Backend::LINUX;
    const char* v = std::getenv("KESTRIN_PLATAFORMA");
    std::string s = v ? v : "";
    if (s == "falsa") return Backend::FALSA;
    if (s == "ninguna") return Backend::NINGUNA;
    return Backend::LINUX;
}
}  // namespace

Backend backend() {
    int e = elegido.load();
    if (e < 0) {
        e = static_cast<int>(leer_backend());
        elegido = e;
    }
    return static_cast<Backend>(e);
}

std::string_view nombre(Backend b) {
    switch (b) {
        case Backend::LINUX:
            return "linux";
        case Backend::NINGUNA:
            return "ninguna";
        case Backend::FALSA:
            return "falsa";
    }
    return "linux";
}

void fijar_backend_para_tests(Backend b) { elegido = static_cast<int>(b); }

namespace falsa {

std::filesystem::path carpeta() {
    const char* v = std::getenv("KESTRIN_PLATAFORMA_FALSA");
    return v && *v ? std::filesystem::path(v) : std::filesystem::current_path() / "plataforma_falsa";
}

namespace {

bool mismo(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A file of the fake desktop kept open between calls: opened again only
// when its path changed or the file was removed or replaced (a test rewrites
// the state and empties the record while the program runs).
struct Abierto {
    std::string ruta;
    int fd = -1;
    // The descriptor still names the file at `ruta`; `st` gets its details.
    bool vigente(const std::string& r, struct stat& st) {
        if (fd >= 0 && ruta == r && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return true;
        cerrar();
        return false;
    }
    void cerrar() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::mutex cerrojo_estado;
Abierto estado_abierto;
struct stat estado_identidad {};
std::shared_ptr<const Json> estado_leido;

// The state as it stands in the file, read again only when the file changed.
std::shared_ptr<const Json> estado_actual() {
    static const auto vacio = std::make_shared<const Json>(Json::object());
    const std::string ruta = (carpeta() / "estado.json").string();
    std::lock_guard g(cerrojo_estado);
    struct stat st {};
    if (!estado_abierto.vigente(ruta, st)) {
        estado_leido.reset();
        const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return vacio;
        estado_abierto.ruta = ruta;
        estado_abierto.fd = fd;
        if (::fstat(fd, &st) != 0) return vacio;
    }
    if (estado_leido && mismo(estado_identidad, st)) return estado_leido;
    std::string texto(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = ::pread(estado_abierto.fd, texto.data(), texto.size(), 0);
    struct stat despues {};
    if (n != static_cast<ssize_t>(texto.size()) || ::fstat(estado_abierto.fd, &despues) != 0) return vacio;
    Json e;
    try {
        e = json::leer(texto);
    } catch (...) {
        return vacio;
    }
    auto nuevo = std::make_shared<const Json>(e.is_object() ? std::move(e) : Json::object());
    // Kept only when the file did not change while it was read.
    if (mismo(st, despues)) {
        estado_identidad = st;
        estado_leido = nuevo;
    }
    return nuevo;
}

Abierto acciones_abierto;

}  // namespace

Json estado() { return *estado_actual(); }

Json estado(std::string_view clave) {
    const auto e = estado_actual();
    auto it = e->find(clave);
    return it == e->end() ? Json() : *it;
}

void registrar(std::string_view que, const Json& argumentos) {
    Json linea = Json::object();
    linea["que"] = std::string(que);
    if (argumentos.is_object())
        for (auto it = argumentos.begin(); it != argumentos.end(); ++it) linea[it.key()] = it.value();
    const std::string texto = json::escribir_compacto(linea) + "\n";
    const std::filesystem::path dir = carpeta();
    const std::string ruta = (dir / "acciones.jsonl").string();
    std::lock_guard g(cerrojo_acciones);
    struct stat st {};
    if (!acciones_abierto.vigente(ruta, st)) {
        int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        }
        if (fd < 0) return;
        acciones_abierto.ruta = ruta;
        acciones_abierto.fd = fd;
    }
    // One write per line: a reader never sees two lines mixed.
    const ssize_t n = ::write(acciones_abierto.fd, texto.data(), texto.size());
    (void)n;
}

Json acciones() {
    Json r = Json::array();
    std::ifstream f(carpeta() / "acciones.jsonl", std::ios::binary);
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.empty()) continue;
        try {
            r.push_back(json::leer(linea));
        } catch (...) {
        }
    }
    return r;
}

}  // namespace falsa
}  // namespace kestrin::plataforma
