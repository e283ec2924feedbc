#include "apoyo/dbus_privado.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "comun/hijos.hpp"

extern char** environ;

namespace kestrin::pruebas {

namespace dbus = plataforma::dbus;

BusPrivado::BusPrivado() {
    auto programa = hijos::buscar_en_path("dbus-daemon");
    if (!programa) {
        motivo_ = "dbus-daemon no está instalado";
        return;
    }
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        motivo_ = std::strerror(errno);
        return;
    }
    const std::string socket = "unix:path=" + (carpeta_ / "bus").string();
    std::vector<std::string> argv = {programa->string(), "--session", "--nofork", "--nopidfile", "--nosyslog",
                                     "--address=" + socket, "--print-address=3"};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t acc;
    posix_spawn_file_actions_init(&acc);
    posix_spawn_file_actions_addopen(&acc, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acc, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&acc, tubo[1], 3);
    pid_t pid;
    int e = posix_spawn(&pid, a[0], &acc, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&acc);
    ::close(tubo[1]);
    if (e != 0) {
        ::close(tubo[0]);
        motivo_ = std::string("no pude arrancar dbus-daemon: ") + std::strerror(e);
        return;
    }
    // The daemon prints its address once it listens.
    std::string leido;
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (leido.find('\n') == std::string::npos && std::chrono::steady_clock::now() < fin) {
        pollfd p{tubo[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(tubo[0], buf, sizeof buf);
        if (n <= 0) break;
        leido.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    if (leido.find('\n') == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        motivo_ = "dbus-daemon no dio su dirección";
        return;
    }
    pid_ = pid;
    direccion_ = leido.substr(0, leido.find('\n'));
}

BusPrivado::~BusPrivado() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

ServicioFalso::ServicioFalso(const std::string& direccion, const std::string& nombre)
    : conexion_(dbus::abrir_en(direccion)) {
    conexion_->pedir_nombre(nombre);
}

ServicioFalso::~ServicioFalso() {
    objetos_.clear();
}

void ServicioFalso::servir(const std::string& ruta, std::vector<dbus::Metodo> metodos, std::vector<dbus::Propiedad> propiedades,
                           std::vector<dbus::Senal> senales) {
    for (auto& m : metodos) {
        auto atender = std::move(m.atender);
        auto reg = registro_;
        m.atender = [atender, reg](const dbus::Mensaje& msg) {
            {
                std::lock_guard g(reg->m);
                reg->llamadas.push_back({{"miembro", msg.miembro}, {"ruta", msg.ruta}, {"interfaz", msg.interfaz},
                                         {"argumentos", msg.argumentos}, {"remitente", msg.remitente}});
                reg->cv.notify_all();
            }
            return atender ? atender(msg) : Json::array();
        };
    }
    objetos_[ruta] = conexion_->servir(ruta, std::move(metodos), std::move(propiedades), std::move(senales));
}

Json ServicioFalso::llamadas() const {
    std::lock_guard g(registro_->m);
    return registro_->llamadas;
}

Json ServicioFalso::llamadas(const std::string& miembro) const {
    Json r = Json::array();
    for (const auto& l : llamadas())
        if (l["miembro"] == miembro) r.push_back(l);
    return r;
}

bool ServicioFalso::esperar(const std::string& miembro, std::size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock g(registro_->m);
    return registro_->cv.wait_for(g, limite, [&] {
        std::size_t k = 0;
        for (const auto& l : registro_->llamadas)
            if (l["miembro"] == miembro) ++k;
        return k >= n;
    });
}

void ConBusPrivado::arrancar_buses(bool con_sistema) {
    sesion = std::make_unique<BusPrivado>();
    if (!sesion->listo()) GTEST_SKIP() << "Sin bus de sesión privado: " << sesion->motivo();
    variables.push_back(std::make_unique<VariableTemporal>("DBUS_SESSION_BUS_ADDRESS", sesion->direccion()));
    if (!con_sistema) return;
    sistema = std::make_unique<BusPrivado>();
    if (!sistema->listo()) GTEST_SKIP() << "Sin bus del sistema privado: " << sistema->motivo();
    variables.push_back(std::make_unique<VariableTemporal>("KESTRIN_BUS_SISTEMA", sistema->direccion()));
}

}  // namespace kestrin::pruebas
