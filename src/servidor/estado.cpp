// Shared state of the server module: the wrong-attempt limiter, the count of
// connected tablets and the last Twitch alerts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "servidor/estado.hpp"
#include "comun/registro.hpp"
#include "comun/reloj.hpp"

namespace kestrin::servidor {

namespace {

std::mutex cerrojo_fallos;
// Address → times of its recent wrong attempts, oldest first, never empty.
std::map<std::string, std::vector<double>> fallos_clave;

// The times of the network's last wrong keys, oldest first, at most
// PRESUPUESTO_FALLOS of them.
std::deque<double> fallos_de_la_red;
// The log's window: when it began, the attempts that failed in it, and the
// addresses already written down.
double ventana_desde = 0;
std::size_t ventana_fallos = 0;
std::set<std::string> ventana_anotadas;

constexpr double VENTANA = 300;

std::atomic<std::size_t> conectadas{0};

std::mutex cerrojo_admitidas;
std::map<std::string, std::size_t> sin_emparejar;  // address → its connections not paired
std::size_t sin_emparejar_total = 0;
// The counted connections, oldest first.
std::map<std::uint64_t, Admitida*> en_espera;
std::uint64_t ultimo_orden = 0;

std::mutex cerrojo_eventos;
std::deque<Json> twitch_eventos_guardados;

}  // namespace

bool demasiados_fallos(const std::string& ip, bool sumar) {
    // Called on the loop only; the lock keeps tests and odd callers safe.
    std::lock_guard g(cerrojo_fallos);
    const double ahora = reloj::ahora();
    for (auto it = fallos_clave.begin(); it != fallos_clave.end();) {
        if (it->second.back() < ahora - 300) it = fallos_clave.erase(it);
        else ++it;
    }
    std::vector<double> recientes;
    if (auto it = fallos_clave.find(ip); it != fallos_clave.end())
        for (double t : it->second)
            if (t > ahora - 300) recientes.push_back(t);
    if (sumar) {
        std::vector<double> nueva(recientes.size() > 10 ? recientes.end() - 10 : recientes.begin(), recientes.end());
        nueva.push_back(ahora);
        // An entry keeps at most 10 times: a further attempt pushes the oldest out.
        if (nueva.size() > 10) nueva.erase(nueva.begin(), nueva.end() - 10);
        fallos_clave[ip] = std::move(nueva);
    }
    return recientes.size() >= 10;
}

void olvidar_fallos() {
    std::lock_guard g(cerrojo_fallos);
    fallos_clave.clear();
    fallos_de_la_red.clear();
    ventana_desde = 0;
    ventana_fallos = 0;
    ventana_anotadas.clear();
}

bool es_del_pc(const Peticion& p) { return p.cliente == "127.0.0.1" || p.cliente == "::1"; }

bool direccion_del_pc(const std::string& ip) { return ip == "127.0.0.1" || ip == "::1" || ip == "::ffff:127.0.0.1"; }

namespace {

// Under cerrojo_fallos: the network's wrong keys older than the window go.
bool agotado(double ahora) {
    while (!fallos_de_la_red.empty() && fallos_de_la_red.front() <= ahora - VENTANA) fallos_de_la_red.pop_front();
    return fallos_de_la_red.size() >= PRESUPUESTO_FALLOS;
}

}  // namespace

bool presupuesto_agotado() {
    std::lock_guard g(cerrojo_fallos);
    return agotado(reloj::ahora());
}

void fallo_de_emparejado(const std::string& ip, bool clave_errada) {
    if (clave_errada) demasiados_fallos(ip, true);
    std::string linea;
    {
        std::lock_guard g(cerrojo_fallos);
        const double ahora = reloj::ahora();
        if (clave_errada && !direccion_del_pc(ip)) {
            agotado(ahora);
            fallos_de_la_red.push_back(ahora);
            if (fallos_de_la_red.size() > PRESUPUESTO_FALLOS) fallos_de_la_red.pop_front();
        }
        if (ventana_fallos == 0 || ahora - ventana_desde >= VENTANA) {
            ventana_desde = ahora;
            ventana_fallos = 0;
            ventana_anotadas.clear();
        }
        ++ventana_fallos;
        if (ventana_anotadas.insert(ip).second)
            linea = "Intento de emparejar fallido desde " +
                    (ip.empty() ? std::string("una dirección desconocida") : ip) + " (" +
                    std::to_string(ventana_fallos) + " en estos 5 minutos)";
    }
    if (!linea.empty()) registro::aviso(linea);
}

std::shared_ptr<Admitida> Admitida::admitir(const std::string& ip) {
    if (direccion_del_pc(ip)) return std::make_shared<Admitida>("", 0);
    std::function<void()> echar;
    std::shared_ptr<Admitida> nueva;
    {
        std::lock_guard g(cerrojo_admitidas);
        auto suya = sin_emparejar.find(ip);
        const std::size_t suyas = suya == sin_emparejar.end() ? 0 : suya->second;
        if (suyas >= MAX_POR_DIRECCION) return nullptr;
        if (sin_emparejar_total >= MAX_SIN_EMPAREJAR) {
            // Full: an address with fewer than its share of the places takes
            // the place of the oldest connection that has not greeted, so
            // that a flood from other addresses cannot keep a tablet out.
            const std::size_t direcciones = sin_emparejar.size() + (suyas == 0 ? 1 : 0);
            const std::size_t parte = std::max<std::size_t>(1, MAX_SIN_EMPAREJAR / direcciones);
            if (suyas >= parte) return nullptr;
            Admitida* vieja = nullptr;
            for (const auto& [orden, a] : en_espera)
                if (!a->saludada_) {
                    vieja = a;
                    break;
                }
            if (vieja == nullptr) return nullptr;
            echar = std::move(vieja->al_echar);
            vieja->al_echar = nullptr;
            vieja->soltar();
        }
        nueva = std::make_shared<Admitida>(ip, ++ultimo_orden);
        ++sin_emparejar[ip];
        ++sin_emparejar_total;
        en_espera[nueva->orden_] = nueva.get();
    }
    if (echar) echar();
    return nueva;
}

void Admitida::soltar() {
    if (ip_.empty()) return;
    auto it = sin_emparejar.find(ip_);
    if (it != sin_emparejar.end() && --it->second == 0) sin_emparejar.erase(it);
    --sin_emparejar_total;
    en_espera.erase(orden_);
    ip_.clear();
}

void Admitida::saludada() {
    std::lock_guard g(cerrojo_admitidas);
    saludada_ = true;
}

void Admitida::emparejada() {
    std::lock_guard g(cerrojo_admitidas);
    soltar();
    al_echar = nullptr;
}

Admitida::~Admitida() { emparejada(); }

std::size_t numero_conectadas() { return conectadas.load(); }
void fijar_numero_conectadas(std::size_t n) { conectadas = n; }

void anotar_evento_twitch(double n, const std::string& texto) {
    std::lock_guard g(cerrojo_eventos);
    twitch_eventos_guardados.push_back(Json{{"n", n}, {"texto", texto}});
    while (twitch_eventos_guardados.size() > 30) twitch_eventos_guardados.pop_front();
}

Json eventos_twitch_desde(double desde) {
    std::lock_guard g(cerrojo_eventos);
    Json r = Json::array();
    for (const auto& e : twitch_eventos_guardados)
        if (e["n"].get<double>() > desde) r.push_back(e);
    return r;
}

}  // namespace kestrin::servidor
