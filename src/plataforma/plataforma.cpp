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
        case Backend::LINUX: return "linux";
        case Backend::NINGUNA: return "ninguna";
        case Backend::FALSA: return "falsa";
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
// The state as last read, with the file it came from: read again only when
// the file changed (tests rewrite it while the program runs).
struct EstadoLeido {
    std::string ruta;
    struct stat identidad {};
    Json datos;
};
std::mutex cerrojo_estado;
std::shared_ptr<const EstadoLeido> estado_leido;

bool mismo(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}
}  // namespace

Json estado() {
    const std::string ruta = (carpeta() / "estado.json").string();
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return Json::object();
    {
        std::lock_guard g(cerrojo_estado);
        if (estado_leido && estado_leido->ruta == ruta && mismo(estado_leido->identidad, st)) return estado_leido->datos;
    }
    Json e;
    try {
        e = json::leer_archivo(ruta);
    } catch (...) {
        return Json::object();
    }
    if (!e.is_object()) e = Json::object();
    struct stat despues {};
    // Kept only when the file did not change while it was read.
    if (::stat(ruta.c_str(), &despues) == 0 && mismo(st, despues)) {
        auto nuevo = std::make_shared<EstadoLeido>();
        nuevo->ruta = ruta;
        nuevo->identidad = st;
        nuevo->datos = e;
        std::lock_guard g(cerrojo_estado);
        estado_leido = std::move(nuevo);
    }
    return e;
}

Json estado(std::string_view clave) {
    Json e = estado();
    auto it = e.find(clave);
    return it == e.end() ? Json() : *it;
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
    int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) return;
    // One write per line: a reader never sees two lines mixed.
    const ssize_t n = ::write(fd, texto.data(), texto.size());
    (void)n;
    ::close(fd);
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
