#include "comun/hijos.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kestrin::hijos {

namespace {

struct Acciones {
    posix_spawn_file_actions_t a;
    posix_spawnattr_t at;
    Acciones() {
        posix_spawn_file_actions_init(&a);
        posix_spawnattr_init(&at);
    }
    ~Acciones() {
        posix_spawn_file_actions_destroy(&a);
        posix_spawnattr_destroy(&at);
    }
};

std::vector<char*> argumentos(const std::vector<std::string>& argv) {
    std::vector<char*> r;
    for (const auto& s : argv) r.push_back(const_cast<char*>(s.c_str()));
    r.push_back(nullptr);
    return r;
}

std::string ruta_programa(const std::string& p) {
    if (p.find('/') != std::string::npos) return p;
    auto encontrado = buscar_en_path(p);
    return encontrado ? encontrado->string() : p;
}

void cosechar(pid_t pid) {
    std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

std::optional<std::filesystem::path> buscar_en_path(const std::string& programa) {
    if (programa.empty()) return std::nullopt;
    if (programa.find('/') != std::string::npos) {
        if (::access(programa.c_str(), X_OK) == 0) return std::filesystem::path(programa);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string todo = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t i = 0;
    while (i <= todo.size()) {
        auto j = todo.find(':', i);
        if (j == std::string::npos) j = todo.size();
        std::string carpeta = todo.substr(i, j - i);
        if (carpeta.empty()) carpeta = ".";
        std::filesystem::path c = std::filesystem::path(carpeta) / programa;
        std::error_code ec;
        if (::access(c.c_str(), X_OK) == 0 && !std::filesystem::is_directory(c, ec)) return c;
        i = j + 1;
    }
    return std::nullopt;
}

Resultado ejecutar(const std::vector<std::string>& argv, std::chrono::milliseconds limite) {
    Resultado r;
    if (argv.empty()) {
        r.error = "Sin programa";
        return r;
    }
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    Acciones ac;
    posix_spawn_file_actions_addopen(&ac.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&ac.a, tubo[1], 1);
    posix_spawn_file_actions_addopen(&ac.a, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&ac.a, 3);
    posix_spawnattr_setpgroup(&ac.at, 0);
    sigset_t vacio;
    sigemptyset(&vacio);
    posix_spawnattr_setsigmask(&ac.at, &vacio);
    posix_spawnattr_setflags(&ac.at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    auto args = argumentos(argv);
    const std::string programa = ruta_programa(argv[0]);
    pid_t pid;
    int e = posix_spawn(&pid, programa.c_str(), &ac.a, &ac.at, args.data(), environ);
    ::close(tubo[1]);
    if (e != 0) {
        ::close(tubo[0]);
        r.error = std::strerror(e);
        return r;
    }
    r.lanzado = true;
    const auto fin = std::chrono::steady_clock::now() + limite;
    char buf[8192];
    for (;;) {
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            r.agotado = true;
            break;
        }
        pollfd p{tubo[0], POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(resta.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            r.agotado = true;
            break;
        }
        ssize_t leidos = ::read(tubo[0], buf, sizeof buf);
        if (leidos < 0 && errno == EINTR) continue;
        if (leidos <= 0) break;
        r.salida.append(buf, static_cast<std::size_t>(leidos));
    }
    ::close(tubo[0]);
    if (r.agotado) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (!r.agotado && WIFEXITED(st)) r.codigo = WEXITSTATUS(st);
    return r;
}

bool lanzar_separado(const std::vector<std::string>& argv, const std::filesystem::path& carpeta) {
    if (argv.empty()) return false;
    Acciones ac;
    posix_spawn_file_actions_addopen(&ac.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&ac.a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&ac.a, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&ac.a, 3);
    if (!carpeta.empty()) posix_spawn_file_actions_addchdir_np(&ac.a, carpeta.c_str());
    sigset_t vacio;
    sigemptyset(&vacio);
    posix_spawnattr_setsigmask(&ac.at, &vacio);
    posix_spawnattr_setflags(&ac.at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    auto args = argumentos(argv);
    const std::string programa = ruta_programa(argv[0]);
    pid_t pid;
    if (posix_spawn(&pid, programa.c_str(), &ac.a, &ac.at, args.data(), environ) != 0) return false;
    cosechar(pid);
    return true;
}

bool lanzar_linea(const std::string& linea) { return lanzar_separado({"/bin/sh", "-c", linea}); }

}  // namespace kestrin::hijos
