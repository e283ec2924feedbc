#include "plataforma/procesos.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "comun/hijos.hpp"
#include "comun/json.hpp"
#include "plataforma/falsa_fallos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::procesos {

namespace fs = std::filesystem;

namespace {

constexpr unsigned long HILO_DEL_NUCLEO = 0x00200000;  // PF_KTHREAD

std::optional<std::uint32_t> pid_de_carpeta(const std::string& n) {
    if (n.empty() || n.size() > 9 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(n));
}

std::string leer_linea(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::string s;
    std::getline(f, s, '\0');
    return s;
}

struct Stat {
    std::string corto;
    unsigned long banderas = 0;
    unsigned long long utime = 0, stime = 0, inicio = 0;
};

std::optional<Stat> leer_stat(std::uint32_t pid) {
    std::string s = leer_linea(fs::path("/proc") / std::to_string(pid) / "stat");
    auto a = s.find('('), b = s.rfind(')');
    if (a == std::string::npos || b == std::string::npos || b < a) return std::nullopt;
    Stat r;
    r.corto = s.substr(a + 1, b - a - 1);
    std::istringstream resto(s.substr(b + 1));
    std::vector<std::string> campos;
    std::string c;
    while (resto >> c) campos.push_back(c);
    // campos[0] is field 3 (state): field n is campos[n - 3].
    if (campos.size() < 20) return std::nullopt;
    try {
        r.banderas = std::stoul(campos[9 - 3]);
        r.utime = std::stoull(campos[14 - 3]);
        r.stime = std::stoull(campos[15 - 3]);
        r.inicio = std::stoull(campos[22 - 3]);
    } catch (...) {
        return std::nullopt;
    }
    return r;
}

// The executable behind /proc/<pid>/exe; none when the link cannot be read.
std::optional<std::string> exe_linux(std::uint32_t pid) {
    std::error_code ec;
    std::string exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).string();
    if (ec || exe.empty()) return std::nullopt;
    const std::string borrado = " (deleted)";
    if (exe.size() > borrado.size() && exe.compare(exe.size() - borrado.size(), borrado.size(), borrado) == 0)
        exe.resize(exe.size() - borrado.size());
    return exe;
}

std::optional<std::string> nombre_linux(std::uint32_t pid, const std::string& corto) {
    if (auto exe = exe_linux(pid)) {
        std::string n = fs::path(*exe).filename().string();
        if (!n.empty()) return n;
    }
    if (!corto.empty()) return corto;
    return std::nullopt;
}

std::vector<Proceso> lista_linux() {
    std::vector<std::uint32_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec))
        if (auto p = pid_de_carpeta(e.path().filename().string())) pids.push_back(*p);
    std::sort(pids.begin(), pids.end());
    const double tic = static_cast<double>(::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100);
    const long pagina = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    std::vector<Proceso> r;
    for (auto pid : pids) {
        if (pid <= 1) continue;
        auto st = leer_stat(pid);
        if (!st) continue;  // gone meanwhile
        if (st->banderas & HILO_DEL_NUCLEO) continue;
        Proceso p;
        p.pid = pid;
        p.inicio = st->inicio;
        p.nombre = nombre_linux(pid, st->corto);
        p.cpu_segundos = static_cast<double>(st->utime + st->stime) / tic;
        std::ifstream m(fs::path("/proc") / std::to_string(pid) / "statm");
        unsigned long long total = 0, residente = 0;
        if (m >> total >> residente) p.memoria = residente * static_cast<unsigned long long>(pagina);
        r.push_back(std::move(p));
    }
    return r;
}

std::optional<std::uint32_t> usuario_linux(std::uint32_t pid) {
    std::ifstream f(fs::path("/proc") / std::to_string(pid) / "status");
    std::string linea;
    while (std::getline(f, linea)) {
        if (linea.rfind("Uid:", 0) != 0) continue;
        std::istringstream campos(linea.substr(4));
        unsigned long real = 0, efectivo = 0;
        if (!(campos >> real >> efectivo) || real != efectivo) return std::nullopt;
        return static_cast<std::uint32_t>(real);
    }
    return std::nullopt;
}

// The owner of a socket (or folder) that is not root's.
std::optional<std::uint32_t> dueno_no_root(const fs::path& ruta, bool socket) {
    struct stat st {};
    if (ruta.empty() || ::stat(ruta.c_str(), &st) != 0 || st.st_uid == 0) return std::nullopt;
    if (socket ? !S_ISSOCK(st.st_mode) : !S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint32_t>(st.st_uid);
}

std::string variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v ? v : "";
}

// The user of the graphical session this program runs in, as root sees it.
std::optional<std::uint32_t> usuario_de_la_sesion() {
    const fs::path en_marcha = variable("XDG_RUNTIME_DIR");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (!wayland.empty()) {
        const fs::path ruta = wayland.front() == '/' ? fs::path(wayland)
                              : en_marcha.empty()    ? fs::path()
                                                     : en_marcha / wayland;
        if (auto u = dueno_no_root(ruta, true)) return u;
    }
    // A local X display ":N" or ":N.M" has its socket in /tmp/.X11-unix.
    const std::string x = variable("DISPLAY");
    if (auto dos = x.find(':'); dos != std::string::npos && (dos == 0 || x.compare(0, dos, "unix") == 0)) {
        std::string n = x.substr(dos + 1);
        n = n.substr(0, n.find('.'));
        if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            if (auto u = dueno_no_root(fs::path("/tmp/.X11-unix") / ("X" + n), true)) return u;
    }
    return dueno_no_root(en_marcha, false);
}

std::uint32_t usuario_falso() {
    Json u = falsa::estado("usuario");
    return u.is_number_unsigned() ? u.get<std::uint32_t>() : 1000;
}

std::vector<Proceso> lista_falsa() {
    std::vector<Proceso> r;
    Json l = falsa::estado("procesos");
    if (!l.is_array()) return r;
    for (const auto& e : l) {
        if (!e.is_object() || !e.contains("pid") || !e["pid"].is_number_unsigned()) continue;
        Proceso p;
        p.pid = e["pid"].get<std::uint32_t>();
        if (e.contains("nombre") && e["nombre"].is_string()) p.nombre = e["nombre"].get<std::string>();
        if (e.contains("memoria") && e["memoria"].is_number()) p.memoria = e["memoria"].get<std::uint64_t>();
        if (e.contains("cpu") && e["cpu"].is_number()) p.cpu_segundos = e["cpu"].get<double>();
        if (e.contains("inicio") && e["inicio"].is_number()) p.inicio = e["inicio"].get<std::uint64_t>();
        r.push_back(std::move(p));
    }
    std::stable_sort(r.begin(), r.end(), [](const Proceso& a, const Proceso& b) { return a.pid < b.pid; });
    return r;
}

}  // namespace

std::vector<Proceso> lista() {
    switch (backend()) {
        case Backend::FALSA:
            return lista_falsa();
        case Backend::NINGUNA:
            return {};
        case Backend::LINUX:
            break;
    }
    return lista_linux();
}

std::optional<std::string> nombre(std::uint32_t pid) {
    switch (backend()) {
        case Backend::FALSA:
            for (const auto& p : lista_falsa())
                if (p.pid == pid) return p.nombre;
            return std::nullopt;
        case Backend::NINGUNA:
            return std::nullopt;
        case Backend::LINUX:
            break;
    }
    if (pid == 0) return std::nullopt;
    auto st = leer_stat(pid);
    if (!st) return std::nullopt;
    return nombre_linux(pid, st->corto);
}

std::optional<std::string> ruta(std::uint32_t pid) {
    switch (backend()) {
        case Backend::FALSA: {
            Json l = falsa::estado("procesos");
            if (l.is_array())
                for (const auto& e : l)
                    if (e.is_object() && e.value("pid", Json()) == Json(pid)) {
                        const Json x = e.value("exe", Json());
                        if (x.is_string()) return x.get<std::string>();
                        return std::nullopt;
                    }
            return std::nullopt;
        }
        case Backend::NINGUNA:
            return std::nullopt;
        case Backend::LINUX:
            break;
    }
    if (pid == 0) return std::nullopt;
    return exe_linux(pid);
}

std::optional<int> nucleos() {
    switch (backend()) {
        case Backend::FALSA: {
            Json n = falsa::estado("nucleos");
            if (n.is_number_integer() && n.get<int>() > 0) return n.get<int>();
            return std::nullopt;
        }
        case Backend::NINGUNA:
            return std::nullopt;
        case Backend::LINUX:
            break;
    }
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0) return static_cast<int>(n);
    return std::nullopt;
}

std::uint32_t yo() {
    if (backend() == Backend::FALSA) {
        Json y = falsa::estado("yo");
        if (y.is_number_unsigned()) return y.get<std::uint32_t>();
    }
    return static_cast<std::uint32_t>(::getpid());
}

double reloj() {
    if (backend() == Backend::FALSA) {
        Json r = falsa::estado("reloj");
        if (r.is_number()) return r.get<double>();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::uint32_t> usuario(std::uint32_t pid) {
    switch (backend()) {
        case Backend::FALSA: {
            Json l = falsa::estado("procesos");
            if (l.is_array())
                for (const auto& e : l) {
                    if (!e.is_object() || e.value("pid", Json()) != Json(pid)) continue;
                    const Json u = e.value("usuario", Json());
                    if (u.is_number_unsigned()) return u.get<std::uint32_t>();
                    return usuario_falso();
                }
            return std::nullopt;
        }
        case Backend::NINGUNA:
            return std::nullopt;
        case Backend::LINUX:
            break;
    }
    return usuario_linux(pid);
}

std::uint32_t usuario_propio() {
    switch (backend()) {
        case Backend::FALSA:
            return usuario_falso();
        case Backend::NINGUNA:
        case Backend::LINUX:
            break;
    }
    const auto yo = static_cast<std::uint32_t>(::getuid());
    if (yo != 0) return yo;
    return usuario_de_la_sesion().value_or(0);
}

bool terminar(std::uint32_t pid) {
    switch (backend()) {
        case Backend::FALSA: {
            Json l = falsa::estado("procesos");
            if (!l.is_array()) return false;
            for (const auto& e : l) {
                if (!e.is_object() || e.value("pid", Json()) != Json(pid)) continue;
                if (e.value("niega", false)) return false;
                falsa::registrar("cerrar_proceso", {{"pid", pid}, {"nombre", e.value("nombre", Json())}});
                return true;
            }
            return false;
        }
        case Backend::NINGUNA:
            return false;
        case Backend::LINUX:
            break;
    }
    if (pid <= 1) return false;
    auto st = leer_stat(pid);
    if (!st || (st->banderas & HILO_DEL_NUCLEO)) return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void lanzar_linea(const std::string& linea) {
    switch (backend()) {
        case Backend::FALSA:
            falsa::fallar_si_toca("comando");
            falsa::registrar("comando", {{"linea", linea}});
            return;
        case Backend::NINGUNA:
            throw std::runtime_error("No pude lanzar el comando");
        case Backend::LINUX:
            break;
    }
    if (!hijos::lanzar_linea(linea)) throw std::runtime_error("No pude lanzar el comando");
}

}  // namespace kestrin::plataforma::procesos
