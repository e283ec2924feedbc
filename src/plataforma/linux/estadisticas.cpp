/*
 * Reads the machine's load, memory, network, battery and temperature figures from the text files
 * of /proc and /sys, with statvfs for the disk and nvidia-smi as a second source for graphics
 * cards. Estadisticas forwards to free functions that ask for their root folder at each call, so
 * tests can move the roots. Only the last processor sample is kept between calls: processor use is
 * the difference between two calls, and the first gives 0. A figure that cannot be read is none,
 * or 0 for processor and memory use. Where both locks are held, cerrojo_raices is taken before
 * cerrojo_cpu.
 */
#include "plataforma/linux/estadisticas.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "comun/hijos.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::estadisticas {

namespace fs = std::filesystem;

namespace {

std::mutex cerrojo_raices;
fs::path raiz_proc = "/proc";
fs::path raiz_sys = "/sys";
fs::path raiz_disco_c = "/";

fs::path proc() {
    std::lock_guard g(cerrojo_raices);
    return raiz_proc;
}
fs::path sys() {
    std::lock_guard g(cerrojo_raices);
    return raiz_sys;
}
fs::path disco_c() {
    std::lock_guard g(cerrojo_raices);
    return raiz_disco_c;
}

// The whole of a small file, or none.
std::optional<std::string> leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return s.str();
}

std::string recortar(std::string s) { return valores::quitar_blancos(s); }

std::optional<double> leer_real(const fs::path& ruta) {
    auto t = leer(ruta);
    if (!t) return std::nullopt;
    return valores::real_de_texto(*t);
}

// The entries of a folder, in name order (sysfs lists them unsorted).
std::vector<fs::path> entradas(const fs::path& carpeta) {
    std::vector<fs::path> r;
    std::error_code ec;
    // A folder that is missing or cannot be opened gives an empty list, so callers see no devices
    // instead of an exception. The order is by text: "hwmon10" comes before "hwmon2".
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) r.push_back(it->path());
    std::sort(r.begin(), r.end());
    return r;
}

// ---- processor ----

struct MuestraCpu {
    unsigned long long ocupado = 0, total = 0;
};
std::mutex cerrojo_cpu;
std::optional<MuestraCpu> cpu_antes;

std::optional<MuestraCpu> muestra_cpu() {
    auto t = leer(proc() / "stat");
    if (!t) return std::nullopt;
    std::istringstream s(*t);
    std::string nombre;
    s >> nombre;
    if (nombre != "cpu") return std::nullopt;
    std::array<unsigned long long, 10> c{};
    std::size_t n = 0;
    while (n < c.size() && (s >> c[n])) ++n;
    // Idle time is the fourth number, so fewer than four cannot be used. Later columns that are
    // absent stay zero.
    if (n < 4) return std::nullopt;
    // Guest time is already counted in user and nice time.
    const unsigned long long usuario = c[0] - std::min(c[0], c[8]);
    const unsigned long long amable = c[1] - std::min(c[1], c[9]);
    unsigned long long total = usuario + amable;
    for (std::size_t i = 2; i < 8; ++i) total += c[i];
    // Idle time plus time waiting for input and output. With "cpu 100 0 50 800 50" the total is
    // 1000, this is 850 and the busy part 150.
    const unsigned long long libre = c[3] + c[4];
    return MuestraCpu{total - std::min(total, libre), total};
}

double cpu_linux() {
    // Sampled before cerrojo_cpu is taken, because muestra_cpu locks cerrojo_raices.
    // fijar_raices_para_tests holds cerrojo_raices when it asks for cerrojo_cpu, so taking them
    // here the other way round could deadlock.
    auto ahora = muestra_cpu();
    std::lock_guard g(cerrojo_cpu);
    if (!ahora) return 0.0;
    auto antes = cpu_antes;
    cpu_antes = ahora;
    // Without an earlier sample, or with a total that has not grown, there is no interval to
    // divide by. Going from 150 busy of 1000 to 200 of 1200 gives 50 / 200, or 25 %.
    if (!antes || ahora->total <= antes->total) return 0.0;
    const double total = static_cast<double>(ahora->total - antes->total);
    // A busy count that went down gives 0; the unsigned subtraction would wrap to a huge number.
    const double ocupado =
        ahora->ocupado >= antes->ocupado ? static_cast<double>(ahora->ocupado - antes->ocupado) : 0.0;
    return std::clamp(ocupado / total * 100.0, 0.0, 100.0);
}

double memoria_linux() {
    auto t = leer(proc() / "meminfo");
    if (!t) return 0.0;
    std::istringstream s(*t);
    std::string clave;
    double valor = 0, total = -1, libre = -1;
    std::string unidad;
    std::string linea;
    while (std::getline(s, linea)) {
        std::istringstream l(linea);
        if (!(l >> clave >> valor)) continue;
        if (clave == "MemTotal:") total = valor;
        if (clave == "MemAvailable:") libre = valor;
    }
    // The -1 start values tell a missing line from a real 0. A total of 16000 with 4000 available
    // gives 75.
    if (total <= 0 || libre < 0) return 0.0;
    return std::clamp((total - libre) / total * 100.0, 0.0, 100.0);
}

// ---- network, uptime, processes ----

std::optional<BytesRed> red_linux() {
    auto t = leer(proc() / "net" / "dev");
    if (!t) return std::nullopt;
    std::istringstream s(*t);
    std::string linea;
    BytesRed r;
    bool alguna = false;
    while (std::getline(s, linea)) {
        auto dos_puntos = linea.find(':');
        // The heading lines have no colon. Splitting at it also copes with a counter written right
        // against the interface name.
        if (dos_puntos == std::string::npos) continue;
        std::istringstream campos(linea.substr(dos_puntos + 1));
        std::array<unsigned long long, 9> c{};
        std::size_t n = 0;
        while (n < c.size() && (campos >> c[n])) ++n;
        if (n < c.size()) continue;
        // Column 0 holds received bytes and column 8 sent bytes. Loopback is added like the other
        // interfaces.
        r.recibidos += c[0];
        r.enviados += c[8];
        alguna = true;
    }
    if (!alguna) return std::nullopt;
    return r;
}

std::optional<double> encendido_linux() {
    auto t = leer(proc() / "uptime");
    if (!t) return std::nullopt;
    std::istringstream s(*t);
    std::string primero;
    s >> primero;
    return valores::real_de_texto(primero);
}

std::optional<std::size_t> procesos_linux() {
    std::error_code ec;
    fs::directory_iterator it(proc(), ec), fin;
    if (ec) return std::nullopt;
    std::size_t n = 0;
    for (; it != fin; it.increment(ec)) {
        if (ec) return std::nullopt;
        const std::string nombre = it->path().filename().string();
        if (!nombre.empty() &&
            std::all_of(nombre.begin(), nombre.end(), [](unsigned char c) { return std::isdigit(c); }))
            ++n;
    }
    return n;
}

// ---- battery ----

std::optional<Bateria> bateria_linux() {
    // The charge comes from the first battery with a readable level, the plug from the mains
    // supplies. The loop goes on after a battery is found, since a mains entry may come later in
    // name order.
    const fs::path carpeta = sys() / "class" / "power_supply";
    std::optional<double> porcentaje;
    std::string estado;
    std::optional<bool> red_electrica;
    for (const auto& e : entradas(carpeta)) {
        const std::string tipo = recortar(leer(e / "type").value_or(""));
        if (tipo == "Mains") {
            auto en_linea = leer(e / "online");
            // One connected supply is enough. The value stays none when no mains entry has a
            // readable state, and then the battery's status decides at the end.
            if (en_linea) red_electrica = red_electrica.value_or(false) || recortar(*en_linea) == "1";
            continue;
        }
        if (tipo != "Battery" || porcentaje) continue;
        if (auto presente = leer(e / "present"); presente && recortar(*presente) == "0") continue;
        std::optional<double> p;
        // Both files of a pair must be readable and the full value above zero; otherwise the next
        // pair is tried, then the ready-made percentage in "capacity".
        for (auto [ahora, lleno] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
            auto a = leer_real(e / ahora);
            auto l = leer_real(e / lleno);
            if (a && l && *l > 0) {
                p = *a / *l * 100.0;
                break;
            }
        }
        if (!p) p = leer_real(e / "capacity");
        if (!p) continue;
        porcentaje = std::clamp(*p, 0.0, 100.0);
        estado = recortar(leer(e / "status").value_or(""));
    }
    if (!porcentaje) return std::nullopt;
    bool enchufada = red_electrica ? *red_electrica : (estado == "Charging" || estado == "Full");
    return Bateria{*porcentaje, enchufada};
}

// ---- temperatures and graphics card ----

bool contiene(std::string_view texto, std::string_view trozo) {
    // Only `texto` is lowered, so `trozo` has to be given in lower case.
    return valores::minusculas(texto).find(trozo) != std::string::npos;
}

// Millidegrees in a sysfs file to whole degrees (halves to even).
std::optional<std::int64_t> grados(const fs::path& ruta) {
    auto v = leer_real(ruta);
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(valores::redondear(*v / 1000.0));
}

std::optional<std::int64_t> temp_hwmon() {
    static const std::array<std::string_view, 5> PROCESADORES = {"coretemp", "k10temp", "zenpower", "cpu_thermal",
                                                                 "cpu-thermal"};
    for (const auto& h : entradas(sys() / "class" / "hwmon")) {
        const std::string nombre = recortar(leer(h / "name").value_or(""));
        if (std::find(PROCESADORES.begin(), PROCESADORES.end(), nombre) == PROCESADORES.end()) continue;
        // The package (Intel) or control (AMD) sensor first, then the first one.
        std::optional<std::int64_t> primero;
        // Sensor numbers may have gaps, so an unreadable one does not end the search. With "Core
        // 0" at 45000 and then "Package id 0" at 51000 the result is 51, though the core comes
        // first.
        for (int i = 1; i <= 64; ++i) {
            const std::string base = "temp" + std::to_string(i);
            auto t = grados(h / (base + "_input"));
            if (!t) continue;
            const std::string etiqueta = leer(h / (base + "_label")).value_or("");
            if (contiene(etiqueta, "package") || contiene(etiqueta, "tctl") || contiene(etiqueta, "tdie")) return t;
            if (!primero) primero = t;
        }
        if (primero) return primero;
    }
    return std::nullopt;
}

std::optional<std::int64_t> temp_termica() {
    // The tests form the outer loop below, so a processor zone beats an ACPI zone listed before
    // it. The unary plus turns both lambdas into the same pointer type, which the braced list
    // needs.
    const auto zonas = entradas(sys() / "class" / "thermal");
    // The processor's own zone first, then the ACPI zone of the machine.
    for (auto prueba : {+[](const std::string& t) { return t == "x86_pkg_temp" || contiene(t, "cpu"); },
                        +[](const std::string& t) { return t == "acpitz"; }}) {
        for (const auto& z : zonas) {
            if (z.filename().string().rfind("thermal_zone", 0) != 0) continue;
            if (!prueba(recortar(leer(z / "type").value_or("")))) continue;
            if (auto t = grados(z / "temp")) return t;
        }
    }
    return std::nullopt;
}

std::optional<double> uso_grafica_linux() {
    for (const auto& c : entradas(sys() / "class" / "drm")) {
        const std::string nombre = c.filename().string();
        // Keeps "card0" and leaves out its connectors, such as "card0-HDMI-A-1", and the render
        // nodes.
        if (nombre.rfind("card", 0) != 0 || nombre.find('-') != std::string::npos) continue;
        if (auto v = leer_real(c / "device" / "gpu_busy_percent")) return std::min(100.0, *v);
    }
    return std::nullopt;
}

Grafica nvidia_linux() {
    if (!hijos::buscar_en_path("nvidia-smi")) return {};
    auto r =
        hijos::ejecutar({"nvidia-smi", "--query-gpu=utilization.gpu,temperature.gpu", "--format=csv,noheader,nounits"},
                        std::chrono::seconds(5));
    if (!r.lanzado || r.agotado) return {};
    return interpretar_nvidia(r.salida);
}

class Estadisticas final : public Escritorio {
public:
    double uso_cpu() override { return cpu_linux(); }
    double uso_memoria() override { return memoria_linux(); }

    std::optional<std::uint64_t> disco_libre(std::string_view letra) override {
        // The root file system stands for drive C. The match is exact, so "c" gives none.
        if (letra != "C") return std::nullopt;
        struct statvfs s {};
        if (::statvfs(disco_c().c_str(), &s) != 0) return std::nullopt;
        // Blocks open to ordinary users, counted in f_frsize units. Both factors are widened
        // first, since 2000000 blocks of 4096 bytes already pass 32 bits.
        return static_cast<std::uint64_t>(s.f_bavail) * static_cast<std::uint64_t>(s.f_frsize);
    }

    std::optional<BytesRed> bytes_red() override { return red_linux(); }
    std::optional<Bateria> bateria() override { return bateria_linux(); }
    std::optional<double> segundos_encendido() override { return encendido_linux(); }
    std::optional<std::size_t> numero_procesos() override { return procesos_linux(); }
    Grafica nvidia() override { return nvidia_linux(); }
    std::optional<double> uso_grafica() override { return uso_grafica_linux(); }

    std::optional<std::int64_t> temperatura_cpu() override {
        if (auto t = temp_hwmon()) return t;
        return temp_termica();
    }
};

}  // namespace

Grafica interpretar_nvidia(std::string_view salida) {
    const std::string todo = valores::quitar_blancos(salida);
    // nvidia-smi prints one line per card, so this is the first card. Without a line break find
    // gives npos and substr keeps the whole text.
    const std::string linea = todo.substr(0, todo.find('\n'));
    const auto coma = linea.find(',');
    if (coma == std::string::npos || linea.find(',', coma + 1) != std::string::npos) return {};
    auto uso = valores::real_de_texto(std::string_view(linea).substr(0, coma));
    auto temp = valores::real_de_texto(std::string_view(linea).substr(coma + 1));
    if (!uso || !temp) return {};
    return {uso, temp};
}

void fijar_raices_para_tests(const fs::path& proc, const fs::path& sys, const fs::path& disco_c) {
    std::lock_guard g(cerrojo_raices);
    raiz_proc = proc.empty() ? fs::path("/proc") : proc;
    raiz_sys = sys.empty() ? fs::path("/sys") : sys;
    raiz_disco_c = disco_c.empty() ? fs::path("/") : disco_c;
    // The old sample belongs to the former root; if it were kept, the next call would subtract
    // counters from two different sources.
    std::lock_guard g2(cerrojo_cpu);
    cpu_antes.reset();
}

}  // namespace kestrin::plataforma::estadisticas

namespace kestrin::plataforma::en_linux {

estadisticas::Escritorio& estadisticas() {
    static estadisticas::Estadisticas e;
    return e;
}

}  // namespace kestrin::plataforma::en_linux
