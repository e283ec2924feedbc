// The push loops of the running program under load: kestrin is started as a
// test instance in a temporary program folder, 1, 10 and 50 tablets connect
// over loopback with a page of 12 live tiles each, and the program's own
// processor time and resident memory are read from /proc while they are
// served. Counters: cpu_ms_por_tablet_s (processor milliseconds per tablet per
// second of connection), cpu_pct (share of one core), rss_mb, and the pushes
// each tablet received per second.
#include <utility>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comun/json.hpp"
#include "mosaicos.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace kestrin;

// POSIX leaves this declaration to the program. Programa copies the list up to its closing null
// pointer to build the child's environment.
extern char** environ;

namespace {

// Processor time in /proc moves in whole clock ticks. At 100 ticks a second one tick is 10 ms, so
// over a 10 second window it shifts the result by just 1 ms per second.
constexpr int SEGUNDOS_MEDIDOS = 10;

// Tests a port by listening on it for a moment: the acceptor closes on return, and a failed bind
// throws and counts as taken. Programa also uses it the other way round, where "not free" means
// that kestrin is already listening.
bool libre(int puerto) {
    try {
        asio::io_context io;
        tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(puerto)));
        return true;
    } catch (...) {
        return false;
    }
}

int puertos_libres() {
    // The process id spreads the starting point, so two benchmark processes rarely probe the same
    // ports: pid 12345 starts at 42345, then tries 42352. Three consecutive ports must be free,
    // and the first is returned.
    for (int n = 30000 + (::getpid() % 20000); n < 65000; n += 7)
        if (libre(n) && libre(n + 1) && libre(n + 2)) return n;
    throw std::runtime_error("No hay puertos libres");
}

// Processor time (ms) and resident memory (MB) of a process.
double cpu_ms(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string todo((std::istreambuf_iterator<char>(f)), {});
    // The second field is the program name in parentheses and may itself hold spaces or brackets,
    // so splitting starts after the last ')'. The first word read is then field 3, which is why
    // the loop counts from 3 to reach utime at 14 and stime at 15.
    std::istringstream s(todo.substr(todo.rfind(')') + 2));
    std::string campo;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && (s >> campo); ++i) {
        if (i == 14) utime = std::stod(campo);
        if (i == 15) stime = std::stod(campo);
    }
    return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    // The kernel writes this value in kB and stod stops at the unit, so "VmRSS: 51200 kB" gives
    // 50. A status without that line gives 0.
    while (std::getline(f, linea))
        if (linea.rfind("VmRSS:", 0) == 0) return std::stod(linea.substr(6)) / 1024.0;
    return 0;
}

// The program in its own folder, started once for all the runs.
struct Programa {
    fs::path carpeta;
    int puerto = 0;
    pid_t pid = -1;

    Programa() {
        const fs::path aqui = fs::read_symlink("/proc/self/exe").parent_path();
        carpeta = fs::temp_directory_path() / ("kestrin-carga-" + std::to_string(::getpid()));
        fs::create_directories(carpeta / "casa");
        // The program must sit beside the benchmark executable, or this throws. The resources
        // copied next are optional and skipped when absent.
        fs::copy_file(aqui / "kestrin", carpeta / "kestrin", fs::copy_options::overwrite_existing);
        for (const char* d :
             {"config_por_defecto.json", "panel", "idiomas", "perfiles", "logo", "LEEME.txt", "GUIA_CS2.txt"})
            if (fs::exists(aqui / d)) fs::copy(aqui / d, carpeta / d, fs::copy_options::recursive);
        const Json botones = bancos::botones_en_vivo();
        // The key has to match the one each Tablet sends in its greeting.
        Json doc = {{"clave", "ABCDEF"},
                    {"emparejada", true},
                    {"paginas", Json::array({{{"id", "sistema"}, {"nombre", "Sistema"}, {"botones", botones}}})}};
        std::ofstream(carpeta / "config.json") << json::escribir(doc, 2) << "\n";

        puerto = puertos_libres();
        // A map lets the assignments below replace inherited variables instead of adding
        // duplicates. Splitting at the first '=' keeps any later ones in the value.
        std::map<std::string, std::string> e;
        for (char** p = environ; *p; ++p) {
            std::string s = *p;
            auto i = s.find('=');
            if (i != std::string::npos) e[s.substr(0, i)] = s.substr(i + 1);
        }
        e["KESTRIN_PRUEBA"] = std::to_string(puerto);
        e["KESTRIN_PLATAFORMA"] = "linux";
        e["HOME"] = (carpeta / "casa").string();
        e["LOCALAPPDATA"] = (carpeta / "casa" / "local").string();
        e["APPDATA"] = (carpeta / "casa" / "roaming").string();
        std::vector<std::string> textos;
        for (const auto& [k, v] : e) textos.push_back(k + "=" + v);
        std::vector<char*> entorno;
        // Pointers are taken once textos is complete, because growing the vector could move the
        // strings and leave them dangling.
        for (auto& t : textos) entorno.push_back(t.data());
        entorno.push_back(nullptr);
        std::string ruta = (carpeta / "kestrin").string();
        char* argv[] = {ruta.data(), nullptr};
        if (posix_spawn(&pid, ruta.c_str(), nullptr, nullptr, argv, entorno.data()) != 0) pid = -1;
        // Waits up to 10 seconds (100 turns of 100 ms) for the child to take its port. A failed
        // spawn leaves pid at -1 and skips the wait.
        for (int i = 0; i < 100 && pid > 0 && libre(puerto); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~Programa() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int st;
            ::waitpid(pid, &st, 0);
        }
        std::error_code ec;
        // Runs after waitpid, when the child can no longer write here. The error_code overload
        // keeps a failed removal from throwing out of the destructor.
        fs::remove_all(carpeta, ec);
    }
};

Programa& programa() {
    // Built on the first call and kept until exit, so the runs with 1, 10 and 50 tablets share one
    // process, and rss_mb includes whatever memory earlier runs left in use.
    static Programa p;
    return p;
}

// One tablet: greets with the key and reads until it is closed.
struct Tablet {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    std::atomic<long> pushes{0};
    std::atomic<long> en_vivo{0};
    std::thread lector;

    explicit Tablet(int puerto) {
        tcp::resolver r(io);
        asio::connect(ws.next_layer(), r.resolve("127.0.0.1", std::to_string(puerto)));
        ws.handshake("127.0.0.1:" + std::to_string(puerto), "/ws");
        ws.write(asio::buffer(json::escribir_compacto({{"tipo", "hola"}, {"clave", "ABCDEF"}})));
        // Started last, so an exception while connecting leaves no thread to join. It captures
        // this, so a Tablet must stay at one address; the benchmark holds them by unique_ptr.
        lector = std::thread([this] {
            beast::flat_buffer b;
            beast::error_code ec;
            for (;;) {
                ws.read(b, ec);
                if (ec) return;
                const std::string t = beast::buffers_to_string(b.data());
                b.consume(b.size());
                ++pushes;
                if (t.find("\"en_vivo\"") != std::string::npos) ++en_vivo;
            }
        });
    }
    ~Tablet() {
        beast::error_code ec;
        // Shutting the socket down makes the blocked read return an error, which ends the reader;
        // without it the join could wait forever.
        ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
        if (lector.joinable()) lector.join();
    }
};

void BM_TabletsConectadas(benchmark::State& s) {
    Programa& p = programa();
    if (p.pid <= 0 || libre(p.puerto)) {
        s.SkipWithError("kestrin no escucha en su puerto");
        return;
    }
    const int n = static_cast<int>(s.range(0));
    for (auto _ : s) {
        std::vector<std::unique_ptr<Tablet>> tablets;
        try {
            for (int i = 0; i < n; ++i) tablets.push_back(std::make_unique<Tablet>(p.puerto));
        } catch (const std::exception& e) {
            s.SkipWithError(e.what());
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(3));  // first ticks and caches
        long antes_pushes = 0;
        for (auto& t : tablets) antes_pushes += t->pushes;
        const double c0 = cpu_ms(p.pid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(SEGUNDOS_MEDIDOS));
        const double c1 = cpu_ms(p.pid);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Starting from the negative earlier total leaves just the messages of the measured
        // window. en_vivo counts from the connection onwards, as it merely proves that live values
        // arrived.
        long pushes = -antes_pushes, en_vivo = 0;
        for (auto& t : tablets) {
            pushes += t->pushes;
            en_vivo += t->en_vivo;
        }
        s.SetIterationTime(dt);
        s.counters["cpu_ms_por_tablet_s"] = (c1 - c0) / dt / n;
        // 1000 ms of processor time per second is a full core, hence the division by 10. With 10
        // tablets, 500 ms used in 10 s is 50 ms per second: 5 % of a core and 5 ms per tablet.
        s.counters["cpu_pct"] = (c1 - c0) / dt / 10.0;
        s.counters["rss_mb"] = rss_mb(p.pid);
        s.counters["mensajes_por_tablet_s"] = static_cast<double>(pushes) / dt / n;
        if (en_vivo == 0) s.SkipWithError("ninguna tablet recibió valores en vivo");
    }
}
// Manual time reports the measured window alone, without connecting or the 3 second warm-up.
BENCHMARK(BM_TabletsConectadas)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
