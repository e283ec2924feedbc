/*
 * Answers which program is in front and finds, raises or waits for a program's window by joining
 * the platform's window list with its process list. The searching functions compare names through
 * es_de and fall back on programa_de, so finding a window and waiting for it follow the same
 * naming rule. Apart from two constant sets nothing is kept between calls: the desktop is asked
 * afresh.
 */
#include "modulos/ventanas.hpp"

#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "comun/valores.hpp"
#include "plataforma/procesos.hpp"
#include "plataforma/ventanas.hpp"

namespace kestrin::ventanas {

namespace pv = plataforma::ventanas;
namespace pp = plataforma::procesos;

// Entries must be lower case, because app_delante lowers the name before looking it up.
const std::set<std::string>& IGNORAR() {
    static const std::set<std::string> t = [] {
        std::set<std::string> s = {
            "cmd.exe",     "conhost.exe",    "openconsole.exe",         "windowsterminal.exe",
            "lockapp.exe", "searchhost.exe", "shellexperiencehost.exe", "startmenuexperiencehost.exe",
            "kestrin.exe", "kestrinw.exe"};
        // This program's own process, whatever its executable is called here.
        if (auto propio = pp::nombre(pp::yo())) s.insert(valores::minusculas(*propio));
        return s;
    }();
    return t;
}

const std::set<std::string>& CLASES_IGNORAR() {
    static const std::set<std::string> t = {"Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd"};
    return t;
}

namespace {

// The program a window belongs to: its process's name, else (a window whose
// process cannot be told) its class, which X11 programs name after themselves.
std::optional<std::string> programa_de(std::int64_t ventana) {
    // A pid of 0 means the process cannot be told. With a known pid whose name cannot be read the
    // answer is none, not the class.
    if (const auto pid = pv::pid_de(ventana)) return pp::nombre(pid);
    auto c = pv::clase(ventana);
    if (c.empty()) return std::nullopt;
    return c;
}

}  // namespace

std::optional<std::string> app_delante() {
    if (!pv::disponible()) return std::nullopt;
    std::int64_t h = pv::delante();
    if (h == 0) return std::nullopt;
    // The desktop and the taskbars are dropped by class, since on Windows their process also owns
    // ordinary folder windows that must still count.
    if (CLASES_IGNORAR().count(pv::clase(h))) return std::nullopt;
    auto nombre = programa_de(h);
    if (!nombre) return std::nullopt;
    if (IGNORAR().count(valores::minusculas(*nombre))) return std::nullopt;
    return nombre;
}

bool es_de(const std::optional<std::string>& proceso, const std::string& exe) {
    if (!proceso || exe.empty()) return false;
    const std::string p = valores::minusculas(*proceso);
    const std::string e = valores::minusculas(exe);
    if (p == e) return true;
    // A Linux build of a Windows program is the same name without ".exe".
    constexpr std::string_view EXE = ".exe";
    // With exe "obs64.exe" a process "obs64" matches; exe "obs64" does not match a process
    // "obs64.exe". The size test keeps a bare ".exe" from matching an empty name.
    return e.size() > EXE.size() && e.compare(e.size() - EXE.size(), EXE.size(), EXE) == 0 &&
           p == std::string_view(e).substr(0, e.size() - EXE.size());
}

std::optional<std::int64_t> buscar_ventana(const std::string& exe) {
    if (!pv::disponible()) return std::nullopt;
    // A program may run several processes with only one owning the window, so all their pids are
    // gathered first.
    std::unordered_set<std::uint32_t> pids;
    for (const auto& p : pp::lista())
        if (es_de(p.nombre, exe)) pids.insert(p.pid);
    for (const auto& v : pv::todas()) {
        if (!v.visible || !v.con_titulo) continue;
        const auto pid = pv::pid_de(v.id);
        // A known pid decides alone; the class is compared only when the pid is 0.
        if (pid != 0 ? pids.count(pid) > 0 : es_de(programa_de(v.id), exe)) return v.id;
    }
    return std::nullopt;
}

bool enfocar(const std::string& exe) {
    auto h = buscar_ventana(exe);
    if (!h) return false;
    // Stays false if the window has left the list since the search; the request to come forward is
    // still made.
    bool minimizada = false;
    for (const auto& v : pv::todas())
        if (v.id == *h) minimizada = v.minimizada;
    pv::enfocar(*h, minimizada);
    return true;
}

bool esperar_delante(const std::string& exe, double segundos) {
    // Written as a negation so that NaN is refused too.
    if (!(segundos > 0)) return false;
    if (segundos > 86400) segundos = 86400;  // keeps the deadline representable
    using reloj = std::chrono::steady_clock;
    const auto final =
        reloj::now() + std::chrono::duration_cast<reloj::duration>(std::chrono::duration<double>(segundos));
    // Checking before sleeping gives an immediate true when the window is already in front. The
    // last sleep can overrun the deadline by about 0.1 s.
    while (reloj::now() < final) {
        if (pv::disponible() && es_de(programa_de(pv::delante()), exe)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace kestrin::ventanas
