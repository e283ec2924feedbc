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
    double cpu = 0;
    double cuando = 0;
    bool vista = false;
};
std::mutex cerrojo_lecturas;
std::map<std::pair<std::uint32_t, std::uint64_t>, Lectura> lecturas;

struct Grupo {
    std::string nombre;
    double bytes = 0;
    double cpu = 0;
    std::int64_t cuantos = 0;
};

}  // namespace

const std::set<std::string>& PROTEGIDOS() {
    static const std::set<std::string> t = {
        "system idle process", "system",    "secure system", "registry",     "memory compression",
        "smss.exe",            "csrss.exe", "wininit.exe",   "winlogon.exe", "services.exe",
        "lsass.exe",           "lsaiso.exe", "svchost.exe",  "fontdrvhost.exe", "dwm.exe",
        "sihost.exe",          "ctfmon.exe", "audiodg.exe",
    };
    return t;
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
            const std::string nombre = p.nombre && !p.nombre->empty() ? *p.nombre : std::string(1, '?');
            if (PROTEGIDOS().count(valores::minusculas(nombre)) || p.pid == 0 || p.pid == 4 || p.pid == YO())
                continue;
            double uso = 0;
            if (p.cpu_segundos) {
                auto [it, nueva] = lecturas.try_emplace({p.pid, p.inicio});
                Lectura& l = it->second;
                if (!nueva && ahora > l.cuando) uso = (*p.cpu_segundos - l.cpu) / (ahora - l.cuando) * 100.0;
                if (uso < 0) uso = 0;
                l.cpu = *p.cpu_segundos;
                l.cuando = ahora;
                l.vista = true;
            }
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
    if (limite < 0) limite = 0;
    if (grupos.size() > static_cast<std::size_t>(limite)) grupos.resize(static_cast<std::size_t>(limite));
    Json r = Json::array();
    for (const auto& g : grupos) {
        Json fila = Json::object();
        fila["nombre"] = g.nombre;
        fila["ram"] = static_cast<std::int64_t>(valores::redondear(g.bytes / 1024 / 1024));
        fila["cpu"] = valores::redondear(g.cpu / nucleos, 1);
        fila["cuantos"] = g.cuantos;
        r.push_back(std::move(fila));
    }
    return r;
}

std::string cerrar(const std::string& nombre) {
    if (PROTEGIDOS().count(valores::minusculas(nombre))) return nombre + " está protegido";
    int cerrados = 0;
    for (const auto& p : pp::lista()) {
        if (!p.nombre || *p.nombre != nombre || p.pid == YO()) continue;
        if (pp::terminar(p.pid)) ++cerrados;
    }
    return cerrados > 0 ? "Cerrado " + nombre : "No pude cerrar " + nombre;
}

}  // namespace kestrin::procesos
