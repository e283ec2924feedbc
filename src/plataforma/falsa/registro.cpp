#include "plataforma/falsa/registro.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>

namespace kestrin::plataforma {

namespace falsa {

namespace {
std::mutex cerrojo_acciones;
}  // namespace

std::filesystem::path carpeta() {
    const char* v = std::getenv("KESTRIN_PLATAFORMA_FALSA");
    return v && *v ? std::filesystem::path(v) : std::filesystem::current_path() / "plataforma_falsa";
}

namespace {

// A file's path in the folder, worked out again only when the variable
// changed (without it the folder hangs on the working folder: kept never).
struct Ruta {
    std::string variable;
    std::string ruta;
    bool fija = false;  // worked out from a set variable
    const std::string& de(const char* archivo) {
        const char* v = std::getenv("KESTRIN_PLATAFORMA_FALSA");
        if (fija && v && *v && variable == v) return ruta;
        fija = v && *v;
        variable = fija ? v : "";
        ruta = (falsa::carpeta() / archivo).string();
        return ruta;
    }
};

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
Ruta ruta_estado;
Abierto estado_abierto;
struct stat estado_identidad {};
std::shared_ptr<const Json> estado_leido;

// The state as it stands in the file, read again only when the file changed.
std::shared_ptr<const Json> estado_actual() {
    static const auto vacio = std::make_shared<const Json>(Json::object());
    std::lock_guard g(cerrojo_estado);
    const std::string& ruta = ruta_estado.de("estado.json");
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

// The record, kept open for appending. Whether it was removed or replaced
// is told by a watch on its folder: asking the file itself before each
// append would make every append also rewrite the file's times on disk.
struct Registro {
    std::string ruta;
    int fd = -1;
    int vigia = -1;  // inotify; -1 when the system gives none
    int marca = -1;

    bool vigente(const std::string& r) {
        if (fd < 0 || ruta != r) return false;
        if (vigia < 0) {
            struct stat st {};
            return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
        }
        // Any change of the folder's entries (or a full queue) opens it again.
        alignas(struct inotify_event) char buf[4096];
        if (::read(vigia, buf, sizeof buf) < 0 && errno == EAGAIN) return true;
        vaciar();
        return false;
    }
    void vaciar() {
        alignas(struct inotify_event) char buf[4096];
        while (::read(vigia, buf, sizeof buf) > 0) {
        }
    }
    // The watch goes on before the file is opened: a removal in between is seen.
    bool abrir(const std::string& r, const std::string& dir) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (vigia < 0) vigia = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (vigia >= 0) {
            if (marca >= 0) ::inotify_rm_watch(vigia, marca);
            marca = ::inotify_add_watch(
                vigia, dir.c_str(),
                IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
            if (marca < 0) {
                ::close(vigia);
                vigia = -1;
            } else {
                vaciar();
            }
        }
        fd = ::open(r.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        ruta = fd >= 0 ? r : "";
        return fd >= 0;
    }
};

Ruta ruta_acciones;
Registro acciones_abierto;

}  // namespace

Json estado() { return *estado_actual(); }

std::shared_ptr<const Json> estado_compartido() { return estado_actual(); }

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
    std::lock_guard g(cerrojo_acciones);
    const std::string& ruta = ruta_acciones.de("acciones.jsonl");
    if (!acciones_abierto.vigente(ruta)) {
        const std::string dir = std::filesystem::path(ruta).parent_path().string();
        if (!acciones_abierto.abrir(ruta, dir)) {
            if (errno != ENOENT) return;
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (!acciones_abierto.abrir(ruta, dir)) return;
        }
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
