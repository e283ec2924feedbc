/*
 * Runs a real PulseAudio daemon and pacat streams as child processes of the test, and reads the
 * server's state through pactl. The constructor prepares the folders, then arrancar starts the
 * daemon and polls until pactl gets an answer; PULSE_SERVER changes after that succeeds.
 * reproducir finds the sink input that carries the pid it started and records the pair in flujos_,
 * which pid_de, parar, reiniciar and the destructor rely on. Waiting is done by polling with a
 * limit, so a call can take seconds when the server does not answer.
 */
#include "apoyo/pulse_privado.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "comun/hijos.hpp"
#include "comun/json.hpp"

namespace kestrin::pruebas {

namespace {

using Reloj = std::chrono::steady_clock;

// Starts `argv` with the process's environment plus `extra`, standard input
// from `entrada` and both outputs into `registro`; -1 when it failed.
pid_t lanzar(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
             const std::string& entrada, const std::string& registro) {
    Entorno env(extra);
    // posix_spawnp takes non-const pointers, so `args` points into this copy, which has to stay
    // unchanged until the call returns.
    std::vector<std::string> copia = argv;
    std::vector<char*> args;
    for (auto& a : copia) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, entrada.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, 1, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: descriptor 2 must be duplicated after 1 is
    // opened, or errors would go to the test's own output.
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, copia[0].c_str(), &acciones, nullptr, args.data(), env.datos());
    posix_spawn_file_actions_destroy(&acciones);
    return r == 0 ? pid : -1;
}

// Asks with SIGTERM, polls for up to 3 seconds, then uses SIGKILL, which a process cannot ignore.
// A pid of 0 or less is turned away first, because kill would take it as a process group or as
// every process it may signal.
void terminar(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto fin = Reloj::now() + std::chrono::seconds(3);
    int st = 0;
    while (Reloj::now() < fin) {
        if (::waitpid(pid, &st, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
}

// waitpid gives 0 while the child is still running. A child that has ended is reaped by this very
// call; later calls get -1, so the answer stays false.
bool vivo(pid_t pid) {
    int st = 0;
    return ::waitpid(pid, &st, WNOHANG) == 0;
}

// Average over the channels, with 65536 as 1.0: channels at 32768 and 65536 give 49152 / 65536 =
// 0.75. An empty list gives 0 rather than a division by zero.
double nivel_de(const Json& volumen) {
    double suma = 0;
    int n = 0;
    for (auto it = volumen.begin(); it != volumen.end(); ++it) {
        suma += (*it)["value"].get<double>();
        ++n;
    }
    return n ? suma / n / 65536.0 : 0;
}

std::vector<double> canales_de(const Json& volumen) {
    std::vector<double> r;
    for (auto it = volumen.begin(); it != volumen.end(); ++it) r.push_back((*it)["value"].get<double>() / 65536.0);
    return r;
}

// Polls every 20 ms. The condition is tried once more after the limit, so one that came true
// during the last sleep still counts.
template <class F>
bool esperar(F&& condicion, std::chrono::milliseconds limite = std::chrono::seconds(5)) {
    const auto fin = Reloj::now() + limite;
    while (Reloj::now() < fin) {
        if (condicion()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condicion();
}

}  // namespace

PulsePrivado::PulsePrivado(bool con_micro) {
    if (!hijos::buscar_en_path("pulseaudio") || !hijos::buscar_en_path("pactl") || !hijos::buscar_en_path("pacat")) {
        motivo_ = "pulseaudio, pactl o pacat no están instalados";
        return;
    }
    const auto dir = carpeta_.ruta();
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "config" / "pulse");
    std::filesystem::create_directories(dir / "bin");
    ::chmod((dir / "run").c_str(), 0700);
    // The levels of the tests are the ones set: no volume follows another.
    escribir(dir / "config" / "pulse" / "daemon.conf", "flat-volumes = no\n");
    // Set before arrancar, whose pactl calls already need the address.
    servidor_ = "unix:" + (dir / "nativo").string();
    con_micro_ = con_micro;
    // After a failed start puesto_ stays false and the environment is untouched, so the destructor
    // has nothing to restore.
    if (!arrancar()) return;
    if (const char* a = std::getenv("PULSE_SERVER")) pulse_antes_ = a;
    ::setenv("PULSE_SERVER", servidor_.c_str(), 1);
    puesto_ = true;
}

bool PulsePrivado::arrancar() {
    const auto dir = carpeta_.ruta();
    // With -n the default startup script is not loaded, so the modules named here make up the
    // server's whole setup.
    std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disable-shm=yes",
        "--use-pid-file=no",
        "--log-target=stderr",
        "-L",
        "module-native-protocol-unix socket=" + (dir / "nativo").string() + " auth-anonymous=1",
        "-L",
        std::string("module-null-sink sink_name=") + SALIDA};
    if (con_micro_) {
        argv.push_back("-L");
        argv.push_back(std::string("module-null-source source_name=") + MICRO);
    }
    const std::map<std::string, std::string> entorno = {{"HOME", dir.string()},
                                                        {"XDG_RUNTIME_DIR", (dir / "run").string()},
                                                        {"XDG_CONFIG_HOME", (dir / "config").string()}};
    pid_ = lanzar(argv, entorno, "/dev/null", (dir / "pulseaudio.log").string());
    if (pid_ <= 0) {
        motivo_ = "pulseaudio no arrancó";
        return false;
    }
    // A daemon that dies ends the wait at once instead of using up the limit; the check below
    // tells that case from an answer.
    const bool contesta = esperar([&] { return !vivo(pid_) || pactl({"info"}); });
    if (!contesta || !vivo(pid_)) {
        motivo_ = "pulseaudio no arrancó: " + leer(dir / "pulseaudio.log").substr(0, 600);
        if (vivo(pid_)) terminar(pid_);
        // listo() depends on this pid, so a failed start must not leave the old number here.
        pid_ = -1;
        return false;
    }
    pactl({"set-default-sink", SALIDA});
    if (con_micro_) pactl({"set-default-source", MICRO});
    return true;
}

// Streams end before their server, and their session ids are forgotten because they mean nothing
// to the new one. The address does not change, so PULSE_SERVER stays valid.
void PulsePrivado::reiniciar() {
    for (const auto& [sesion, pid] : flujos_) terminar(pid);
    flujos_.clear();
    terminar(pid_);
    pid_ = -1;
    std::filesystem::remove(carpeta_ / "nativo");
    arrancar();
}

PulsePrivado::~PulsePrivado() {
    for (const auto& [sesion, pid] : flujos_) terminar(pid);
    terminar(pid_);
    // A value from before is put back; without one the variable is removed, since an empty
    // variable is not the same as an unset one.
    if (puesto_) {
        if (pulse_antes_) ::setenv("PULSE_SERVER", pulse_antes_->c_str(), 1);
        else ::unsetenv("PULSE_SERVER");
    }
}

bool PulsePrivado::pactl(const std::vector<std::string>& argumentos, std::string* salida) {
    // Naming the server here keeps these calls independent of PULSE_SERVER, which is not yet set
    // while arrancar waits.
    std::vector<std::string> argv = {"pactl", "--server=" + servidor_};
    argv.insert(argv.end(), argumentos.begin(), argumentos.end());
    auto r = hijos::ejecutar(argv, std::chrono::seconds(5));
    if (salida) *salida = r.salida;
    return r.lanzado && !r.agotado && r.codigo == 0;
}

std::map<std::string, PulsePrivado::Sesion> PulsePrivado::sesiones() {
    std::map<std::string, Sesion> r;
    std::string texto;
    if (!pactl({"-f", "json", "list", "sink-inputs"}, &texto)) return r;
    for (const auto& e : json::leer(texto)) {
        Sesion s;
        const Json& props = e["properties"];
        // A stream without this property keeps pid 0, which reproducir never matches.
        if (props.contains("application.process.id"))
            s.pid = std::stoi(props["application.process.id"].get<std::string>());
        s.nivel = nivel_de(e["volume"]);
        s.canales = canales_de(e["volume"]);
        s.silencio = e["mute"].get<bool>();
        r[std::to_string(e["index"].get<int>())] = s;
    }
    return r;
}

std::optional<std::string> PulsePrivado::reproducir(const std::string& programa, double nivel) {
    const auto bin = carpeta_ / "bin" / programa;
    // The copy is made once for each name; later streams of the same name reuse it.
    if (!std::filesystem::exists(bin)) {
        std::filesystem::copy_file(*hijos::buscar_en_path("pacat"), bin);
        ::chmod(bin.c_str(), 0755);
    }
    // The inverse of nivel_de's scale: 0.5 becomes 32768.
    const long volumen = std::lround(nivel * 65536.0);
    const pid_t pid = lanzar({bin.string(), "--playback", "--volume=" + std::to_string(volumen)},
                             {{"PULSE_SERVER", servidor_}}, "/dev/zero", (carpeta_ / "pacat.log").string());
    if (pid <= 0) return std::nullopt;
    std::optional<std::string> hallada;
    esperar([&] {
        for (const auto& [id, s] : sesiones())
            if (s.pid == pid) hallada = id;
        return hallada.has_value();
    });
    // A stream that was never listed has no session id to stop it by later, so it is ended here.
    if (!hallada) {
        terminar(pid);
        return std::nullopt;
    }
    flujos_[*hallada] = pid;
    return hallada;
}

pid_t PulsePrivado::pid_de(const std::string& sesion) const {
    auto it = flujos_.find(sesion);
    return it == flujos_.end() ? -1 : it->second;
}

void PulsePrivado::parar(const std::string& sesion) {
    auto it = flujos_.find(sesion);
    if (it == flujos_.end()) return;
    terminar(it->second);
    flujos_.erase(it);
    esperar([&] { return sesiones().count(sesion) == 0; });
}

// The pair {0, false} also stands for a failed query or a missing sink.
std::pair<double, bool> PulsePrivado::salida() {
    std::string texto;
    if (!pactl({"-f", "json", "list", "sinks"}, &texto)) return {0, false};
    for (const auto& s : json::leer(texto))
        if (s["name"] == SALIDA) return {nivel_de(s["volume"]), s["mute"].get<bool>()};
    return {0, false};
}

std::vector<double> PulsePrivado::canales_salida() {
    std::string texto;
    if (!pactl({"-f", "json", "list", "sinks"}, &texto)) return {};
    for (const auto& s : json::leer(texto))
        if (s["name"] == SALIDA) return canales_de(s["volume"]);
    return {};
}

bool PulsePrivado::micro_silenciado() {
    std::string texto;
    if (!pactl({"-f", "json", "list", "sources"}, &texto)) return false;
    for (const auto& s : json::leer(texto))
        if (s["name"] == MICRO) return s["mute"].get<bool>();
    return false;
}

}  // namespace kestrin::pruebas
