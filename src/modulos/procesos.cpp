/*
 * Builds the tablet's task list from a snapshot of the running processes, and ends by force the
 * processes of one name. A listing compares each process's processor time with the reading an
 * earlier listing saved, adds the result to the group of its name, then sorts, cuts and rounds the
 * groups into JSON rows. Closing takes a snapshot of its own, so it needs no listing before it.
 * The listing hides only the system names, while closing also refuses the session's names. The
 * saved readings are the changing state that calls share, and a mutex guards them.
 */
#include "modulos/procesos.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "comun/valores.hpp"
#include "plataforma/procesos.hpp"

namespace kestrin::procesos {

namespace pp = plataforma::procesos;

namespace {

// Processor time of each process at its previous reading, shared by every
// caller: a process is told apart by its id and its start time.
struct Lectura {
    // Processor seconds the process had used in total at the moment `cuando`; a percentage needs
    // the difference between two readings.
    double cpu = 0;
    double cuando = 0;
    // Cleared on every entry when a listing starts and set again for each process it measures;
    // entries still false at the end are erased.
    bool vista = false;
};
std::mutex cerrojo_lecturas;
// The start time is part of the key because systems reuse process ids: a new process with an old
// id gets its own entry and is not measured against the dead one.
std::map<std::pair<std::uint32_t, std::uint64_t>, Lectura> lecturas;

// Running totals of one executable name. `cpu` adds up percentages of a single core, so it can
// pass 100 until the listing divides it by the number of cores.
struct Grupo {
    std::string nombre;
    double bytes = 0;
    double cpu = 0;
    std::int64_t cuantos = 0;
};

}  // namespace

const std::set<std::string>& PROTEGIDOS() {
    static const std::set<std::string> t = {
        "system idle process", "system",          "secure system", "registry",     "memory compression", "smss.exe",
        "csrss.exe",           "wininit.exe",     "winlogon.exe",  "services.exe", "lsass.exe",          "lsaiso.exe",
        "svchost.exe",         "fontdrvhost.exe", "dwm.exe",       "sihost.exe",   "ctfmon.exe",         "audiodg.exe",
    };
    return t;
}

const std::set<std::string>& PROTEGIDOS_SESION() {
    static const std::set<std::string> t = {
        // display servers
        "xorg",
        "x",
        "xwayland",
        "xvfb",
        "xinit",
        // compositors and desktop shells
        "gnome-shell",
        "mutter",
        "kwin",
        "kwin_x11",
        "kwin_wayland",
        "plasmashell",
        "weston",
        "sway",
        "hyprland",
        "wayfire",
        "labwc",
        "xfwm4",
        "xfdesktop",
        "openbox",
        "marco",
        "muffin",
        "cinnamon",
        "budgie-wm",
        "enlightenment",
        "i3",
        // session managers
        "gnome-session",
        "gnome-session-binary",
        "gnome-session-ctl",
        "ksmserver",
        "plasma_session",
        "startplasma-x11",
        "startplasma-wayland",
        "xfce4-session",
        "lxsession",
        "lxqt-session",
        "mate-session",
        "cinnamon-session",
        "budgie-session",
        // the service manager, the message bus, the sound server
        "systemd",
        "(sd-pam)",
        "dbus-daemon",
        "dbus-broker",
        "dbus-broker-launch",
        "dbus-launch",
        "pipewire",
        "pipewire-pulse",
        "wireplumber",
        "pipewire-media-session",
        "pulseaudio",
        // login and display managers
        "login",
        "agetty",
        "gdm",
        "gdm3",
        "gdm-session-worker",
        "gdm-x-session",
        "gdm-wayland-session",
        "sddm",
        "sddm-helper",
        "lightdm",
        "lxdm",
        "xdm",
        "slim",
        "greetd",
        // this program
        "kestrin",
    };
    return t;
}

// The name is lowered first because both sets hold lower-case names. The prefix test covers
// helpers such as "systemd-logind"; plain "systemd" is found in the session set.
bool protegido(const std::string& nombre) {
    const std::string n = valores::minusculas(nombre);
    return PROTEGIDOS().count(n) || PROTEGIDOS_SESION().count(n) || n.rfind("systemd-", 0) == 0;
}

std::uint32_t YO() {
    static const std::uint32_t yo = pp::yo();
    return yo;
}

Json lista(int limite) {
    const auto procesos = pp::lista();
    const double ahora = pp::reloj();
    std::vector<Grupo> grupos;
    std::map<std::string, std::size_t> indice;
    {
        std::lock_guard g(cerrojo_lecturas);
        for (auto& [clave, l] : lecturas) l.vista = false;
        for (const auto& p : procesos) {
            // Processes whose name is missing or empty share one group, "?".
            const std::string nombre = p.nombre && !p.nombre->empty() ? *p.nombre : std::string(1, '?');
            // Ids 0 and 4 are the idle and System processes on Windows, skipped by id in case
            // their names cannot be read. Skipped processes leave no reading behind.
            if (PROTEGIDOS().count(valores::minusculas(nombre)) || p.pid == 0 || p.pid == 4 || p.pid == YO()) continue;
            double uso = 0;
            if (p.cpu_segundos) {
                auto [it, nueva] = lecturas.try_emplace({p.pid, p.inicio});
                Lectura& l = it->second;
                // From 3.0 to 4.0 processor seconds over 2 seconds of clock gives 50. The clock is
                // read before the lock is taken, so another listing may already have stored an
                // equal or later time; the comparison then avoids dividing by zero or by a
                // negative span.
                if (!nueva && ahora > l.cuando) uso = (*p.cpu_segundos - l.cpu) / (ahora - l.cuando) * 100.0;
                if (uso < 0) uso = 0;
                l.cpu = *p.cpu_segundos;
                l.cuando = ahora;
                l.vista = true;
            }
            // Maps a name to its position in `grupos`; a position stays valid when the vector
            // grows, which a pointer would not. Names differing in letter case form separate
            // groups.
            auto [it, nuevo] = indice.try_emplace(nombre, grupos.size());
            if (nuevo) grupos.push_back({nombre, 0, 0, 0});
            Grupo& g = grupos[it->second];
            g.bytes += static_cast<double>(p.memoria.value_or(0));
            g.cpu += uso;
            g.cuantos += 1;
        }
        // Processes that ended take their readings with them.
        std::erase_if(lecturas, [](const auto& e) { return !e.second.vista; });
    }
    const double nucleos = pp::nucleos().value_or(1);
    std::stable_sort(grupos.begin(), grupos.end(), [](const Grupo& a, const Grupo& b) { return a.bytes > b.bytes; });
    // Must come before the cast below: a negative number turned into size_t becomes huge and would
    // let the whole list through.
    if (limite < 0) limite = 0;
    if (grupos.size() > static_cast<std::size_t>(limite)) grupos.resize(static_cast<std::size_t>(limite));
    Json r = Json::array();
    for (const auto& g : grupos) {
        Json fila = Json::object();
        fila["nombre"] = g.nombre;
        fila["ram"] = static_cast<std::int64_t>(valores::redondear(g.bytes / 1024 / 1024));
        // A group adding up to 300 on 8 cores shows 37.5; an unknown number of cores counts as 1.
        fila["cpu"] = valores::redondear(g.cpu / nucleos, 1);
        fila["cuantos"] = g.cuantos;
        r.push_back(std::move(fila));
    }
    return r;
}

// Protection ignores letter case, but the processes to end must match the name exactly. One
// process ended is enough to answer "Cerrado", even if others of that name resisted.
std::string cerrar(const std::string& nombre) {
    const std::string protegido_ = nombre + " está protegido";
    if (protegido(nombre)) return protegido_;
    // Only the processes of the user the program serves: never those of
    // other users, even when the program could end them (as root).
    const std::uint32_t mio = pp::usuario_propio();
    int cerrados = 0;
    bool de_otros = false, mios = false;
    for (const auto& p : pp::lista()) {
        if (!p.nombre || *p.nombre != nombre || p.pid == YO()) continue;
        if (pp::usuario(p.pid) != mio) {
            de_otros = true;
            continue;
        }
        mios = true;
        if (pp::terminar(p.pid)) ++cerrados;
    }
    if (cerrados > 0) return "Cerrado " + nombre;
    // When no process has the name, both flags are false and the answer is "No pude cerrar"; the
    // same holds when at least one was the user's own but none could be ended.
    return de_otros && !mios ? protegido_ : "No pude cerrar " + nombre;
}

}  // namespace kestrin::procesos
