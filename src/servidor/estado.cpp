// Shared state of the server module: the wrong-attempt limiter, the count of
// connected tablets and the last Twitch alerts.
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "servidor/estado.hpp"
#include "comun/reloj.hpp"

namespace kestrin::servidor {

namespace {

std::mutex cerrojo_fallos;
// Address → times of its recent wrong attempts, oldest first, never empty.
std::map<std::string, std::vector<double>> fallos_clave;

std::atomic<std::size_t> conectadas{0};

std::mutex cerrojo_admitidas;
std::map<std::string, std::size_t> sin_emparejar;  // address → its connections not paired
std::size_t sin_emparejar_total = 0;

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
}

std::shared_ptr<Admitida> Admitida::admitir(const std::string& ip) {
    if (ip == "127.0.0.1" || ip == "::1" || ip == "::ffff:127.0.0.1") return std::make_shared<Admitida>("");
    std::lock_guard g(cerrojo_admitidas);
    std::size_t& suyas = sin_emparejar[ip];
    if (suyas >= MAX_POR_DIRECCION || sin_emparejar_total >= MAX_SIN_EMPAREJAR) {
        if (suyas == 0) sin_emparejar.erase(ip);
        return nullptr;
    }
    ++suyas;
    ++sin_emparejar_total;
    return std::make_shared<Admitida>(ip);
}

void Admitida::emparejada() {
    if (ip_.empty()) return;
    std::lock_guard g(cerrojo_admitidas);
    auto it = sin_emparejar.find(ip_);
    if (it != sin_emparejar.end() && --it->second == 0) sin_emparejar.erase(it);
    --sin_emparejar_total;
    ip_.clear();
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
