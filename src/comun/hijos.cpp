/*
 * Starts programs with posix_spawn, either waiting for them under a time limit or leaving them
 * detached. Both ways resolve the program in the parent and set up the child's descriptors, signal
 * mask and process group or session before the spawn. While waiting, one poll loop feeds the
 * child's input and gathers its output until the output ends, the child exits or the time runs
 * out. A started child is then reaped, by the caller's own waitpid or by a detached thread.
 */
#include "comun/hijos.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace kestrin::hijos {

namespace {

// Ties both spawn objects to a scope, so that every early return destroys them.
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

// The pointers lead into the strings of `argv`, which must outlive the result. The closing nullptr
// is how the spawned program's argument list ends.
std::vector<char*> argumentos(const std::vector<std::string>& argv) {
    std::vector<char*> r;
    for (const auto& s : argv) r.push_back(const_cast<char*>(s.c_str()));
    r.push_back(nullptr);
    return r;
}

// posix_spawn does not search PATH, so a bare name is looked up here first.
std::string ruta_programa(const std::string& p) {
    if (p.find('/') != std::string::npos) return p;
    auto encontrado = buscar_en_path(p);
    return encontrado ? encontrado->string() : p;
}

// An ended child stays a zombie until somebody waits for it. The thread holds its own copy of
// `pid`, so the caller may return at once.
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
    auto ejecutable = [](const std::filesystem::path& c) {
        std::error_code ec;
        // X_OK also holds for a folder that may be entered, hence the second test; with `ec` it
        // answers false instead of throwing.
        return ::access(c.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(c, ec);
    };
    if (programa.find('/') != std::string::npos) {
        if (ejecutable(programa)) return std::filesystem::path(programa);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string todo = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t i = 0;
    while (i <= todo.size()) {
        auto j = todo.find(':', i);
        if (j == std::string::npos) j = todo.size();
        std::string carpeta = todo.substr(i, j - i);
        // Advanced before the test below, so that a skipped entry cannot repeat. With "/a:/b" `i`
        // goes 0, 3, 6 and the loop ends past size 5.
        i = j + 1;
        // An empty or relative entry would search the working folder, which
        // is the program's own: a name is only ever found in a real folder.
        if (carpeta.empty() || carpeta.front() != '/') continue;
        std::filesystem::path c = std::filesystem::path(carpeta) / programa;
        if (ejecutable(c)) return c;
    }
    return std::nullopt;
}

Resultado ejecutar(const std::vector<std::string>& argv, std::chrono::milliseconds limite) {
    return ejecutar(argv, limite, Opciones{});
}

Resultado ejecutar(const std::vector<std::string>& argv, std::chrono::milliseconds limite, const Opciones& opciones) {
    Resultado r;
    if (argv.empty()) {
        r.error = "Sin programa";
        return r;
    }
    int tubo[2] = {-1, -1};
    int entrada[2] = {-1, -1};
    // The -1 makes a second call harmless and tells the loop below that this end is gone.
    auto cerrar = [](int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; the copies
    // made by dup2 in the child do not carry the flag.
    if (opciones.capturar && ::pipe2(tubo, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        return r;
    }
    if (opciones.entrada && ::pipe2(entrada, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        cerrar(tubo[0]);
        cerrar(tubo[1]);
        return r;
    }
    Acciones ac;
    if (opciones.entrada) posix_spawn_file_actions_adddup2(&ac.a, entrada[0], 0);
    else posix_spawn_file_actions_addopen(&ac.a, 0, "/dev/null", O_RDONLY, 0);
    if (opciones.capturar) posix_spawn_file_actions_adddup2(&ac.a, tubo[1], 1);
    else posix_spawn_file_actions_addopen(&ac.a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&ac.a, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added: the pipe ends must already be copied to 0 and 1 when
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&ac.a, 3);
    // Group 0 makes the child leader of a new group, so the kill at the time-out also reaches the
    // helpers that stayed in it.
    posix_spawnattr_setpgroup(&ac.at, 0);
    sigset_t vacio;
    sigemptyset(&vacio);
    // A signal mask survives exec; without this the child would start with whatever signals the
    // calling thread had blocked.
    posix_spawnattr_setsigmask(&ac.at, &vacio);
    posix_spawnattr_setflags(&ac.at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    auto args = argumentos(argv);
    const std::string programa = ruta_programa(argv[0]);
    pid_t pid;
    int e = posix_spawn(&pid, programa.c_str(), &ac.a, &ac.at, args.data(), environ);
    // The parent must give up its copy of the write end, or reading the output would never meet
    // end of file.
    cerrar(tubo[1]);
    cerrar(entrada[0]);
    if (e != 0) {
        cerrar(tubo[0]);
        cerrar(entrada[1]);
        r.error = std::strerror(e);
        return r;
    }
    r.lanzado = true;
    // The input goes in pieces as the child takes it, so that a child that
    // writes while it reads cannot block both ends.
    std::string_view por_escribir = opciones.entrada ? std::string_view(*opciones.entrada) : std::string_view();
    if (entrada[1] >= 0) {
        ::fcntl(entrada[1], F_SETFL, O_NONBLOCK);
        // With nothing to send, closing now gives the child end of file instead of a wait.
        if (por_escribir.empty()) cerrar(entrada[1]);
    }
    // Without captured output, the child's end is seen through a pidfd.
    int fin_hijo = opciones.capturar ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto fin = std::chrono::steady_clock::now() + limite;
    char buf[8192];
    for (;;) {
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        // Fractions of a millisecond are cut off, so 0.4 ms left counts as expired. Past this test
        // poll gets a positive time, never a negative one, which would mean no limit.
        if (resta.count() <= 0) {
            r.agotado = true;
            break;
        }
        pollfd p[2];
        int n_fd = 0;
        int i_salida = -1, i_entrada = -1;
        if (tubo[0] >= 0) {
            p[n_fd] = {tubo[0], POLLIN, 0};
            i_salida = n_fd++;
        } else if (fin_hijo >= 0) {
            p[n_fd] = {fin_hijo, POLLIN, 0};
            i_salida = n_fd++;
        }
        if (entrada[1] >= 0) {
            p[n_fd] = {entrada[1], POLLOUT, 0};
            i_entrada = n_fd++;
        }
        if (n_fd == 0) {
            // No pidfd on this kernel: poll the child's state.
            int st = 0;
            pid_t w = ::waitpid(pid, &st, WNOHANG);
            // This waitpid has already reaped the child, so the function returns here and must not
            // reach the waitpid at the end.
            if (w == pid) {
                if (WIFEXITED(st)) r.codigo = WEXITSTATUS(st);
                cerrar(entrada[1]);
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        int n = ::poll(p, static_cast<nfds_t>(n_fd), static_cast<int>(resta.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            r.agotado = true;
            break;
        }
        if (i_entrada >= 0 && p[i_entrada].revents) {
            // The pipe may take only part of the text: the rest stays in `por_escribir` for the
            // next round, as it does after EAGAIN or EINTR. Once all is sent, closing tells the
            // child that its input is complete.
            ssize_t w = ::write(entrada[1], por_escribir.data(), por_escribir.size());
            if (w > 0) por_escribir.remove_prefix(static_cast<std::size_t>(w));
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || por_escribir.empty()) cerrar(entrada[1]);
        }
        if (i_salida >= 0 && p[i_salida].revents) {
            if (tubo[0] < 0) break;  // the pidfd: the child has ended
            ssize_t leidos = ::read(tubo[0], buf, sizeof buf);
            if (leidos < 0 && errno == EINTR) continue;
            // Zero means that every holder of the write end has closed it, including helpers that
            // inherited it from the child.
            if (leidos <= 0) break;
            r.salida.append(buf, static_cast<std::size_t>(leidos));
        }
    }
    cerrar(tubo[0]);
    cerrar(entrada[1]);
    if (fin_hijo >= 0) ::close(fin_hijo);
    // The child runs on and the thread takes over the reaping; `codigo` stays -1, as its exit
    // status is not known.
    if (r.agotado && opciones.dejar_al_agotar) {
        cosechar(pid);
        return r;
    }
    if (r.agotado) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A child killed here or ended by a signal has no exit status, so `codigo` keeps its -1.
    if (!r.agotado && WIFEXITED(st)) r.codigo = WEXITSTATUS(st);
    return r;
}

// True means only that the program started; its exit status is dropped by the reaping thread. The
// folder change happens in the child before exec, so the caller's working folder is untouched.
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
    // A new session has no controlling terminal, so a hangup of the caller's terminal does not
    // reach the child.
    posix_spawnattr_setflags(&ac.at, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    auto args = argumentos(argv);
    const std::string programa = ruta_programa(argv[0]);
    pid_t pid;
    if (posix_spawn(&pid, programa.c_str(), &ac.a, &ac.at, args.data(), environ) != 0) return false;
    cosechar(pid);
    return true;
}

// The line travels as one argument, leaving quotes, variables and pipes to the shell. The result
// tells whether the shell started, even when the command inside it is not found.
bool lanzar_linea(const std::string& linea) { return lanzar_separado({"/bin/sh", "-c", linea}); }

}  // namespace kestrin::hijos
