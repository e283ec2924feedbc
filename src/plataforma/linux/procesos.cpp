/*
 * Reads processes from /proc and ends or starts them on request. The listing collects the numeric
 * folder names, sorts them and builds one entry per pid from its stat, exe and statm files.
 * Nothing is cached between calls, and a process may vanish between two reads, so each reader
 * reports a missing file as an empty result instead of throwing. leer_stat is the common base: the
 * listing, the name lookup and the kill go through it, and the last relies on its flags to leave
 * kernel threads alone.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "comun/hijos.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/procesos.hpp"

namespace kestrin::plataforma::en_linux {

namespace fs = std::filesystem;
using procesos::Proceso;

namespace {

constexpr unsigned long HILO_DEL_NUCLEO = 0x00200000;  // PF_KTHREAD

// /proc also holds folders such as "self" and "sys", which the digit test drops. Nine digits at
// most keep the value, up to 999999999, within 32 bits and std::stoul from throwing.
std::optional<std::uint32_t> pid_de_carpeta(const std::string& n) {
    if (n.empty() || n.size() > 9 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(n));
}

// Reads up to the first NUL byte or the end of the file, not up to a line break.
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
    // The short name sits in parentheses and may itself contain spaces or parentheses, so it runs
    // from the first "(" to the last ")". For "42 (a) b) S 1" the name is "a) b" and the fields
    // start at "S".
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
        // Start time in clock ticks since boot, field 22, so index 19: this is why at least 20
        // fields are required above.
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
    // The kernel adds this suffix to the link when the file was removed or replaced while the
    // program runs. It is cut so that the path and the name stay the same as before.
    const std::string borrado = " (deleted)";
    if (exe.size() > borrado.size() && exe.compare(exe.size() - borrado.size(), borrado.size(), borrado) == 0)
        exe.resize(exe.size() - borrado.size());
    return exe;
}

// The executable's file name is preferred because the kernel cuts the short name to 15 characters.
// The short name serves when the link cannot be read, as is common for other users' processes.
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
        // User and system time are both in ticks: 250 + 50 at 100 ticks per second gives 3.0
        // seconds, summed since the process began.
        p.cpu_segundos = static_cast<double>(st->utime + st->stime) / tic;
        std::ifstream m(fs::path("/proc") / std::to_string(pid) / "statm");
        unsigned long long total = 0, residente = 0;
        // statm counts in pages and its second number is the resident part: 1000 pages of 4096
        // bytes give 4096000. When it cannot be read, memoria keeps its default and the process is
        // still listed.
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
        // The line gives the real id first and the effective one second. When they differ, as in a
        // setuid program, no single user is reported.
        if (!(campos >> real >> efectivo) || real != efectivo) return std::nullopt;
        return static_cast<std::uint32_t>(real);
    }
    return std::nullopt;
}

class Procesos final : public procesos::Escritorio {
public:
    std::vector<Proceso> lista() override { return lista_linux(); }

    std::optional<std::string> nombre(std::uint32_t pid) override {
        if (pid == 0) return std::nullopt;
        auto st = leer_stat(pid);
        if (!st) return std::nullopt;
        return nombre_linux(pid, st->corto);
    }

    std::optional<std::string> ruta(std::uint32_t pid) override {
        if (pid == 0) return std::nullopt;
        return exe_linux(pid);
    }

    std::optional<int> nucleos() override {
        long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (n > 0) return static_cast<int>(n);
        return std::nullopt;
    }

    std::optional<std::uint32_t> usuario(std::uint32_t pid) override { return usuario_linux(pid); }

    bool terminar(std::uint32_t pid) override {
        // Besides sparing init, this keeps 0 away from kill, where it would mean the caller's
        // whole process group.
        if (pid <= 1) return false;
        auto st = leer_stat(pid);
        if (!st || (st->banderas & HILO_DEL_NUCLEO)) return false;
        return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    }

    void lanzar_linea(const std::string& linea) override {
        if (!hijos::lanzar_linea(linea)) throw std::runtime_error("No pude lanzar el comando");
    }
};

}  // namespace

procesos::Escritorio& procesos() {
    static Procesos p;
    return p;
}

}  // namespace kestrin::plataforma::en_linux
