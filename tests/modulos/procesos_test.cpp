/*
 * Tests the task list and the closing of processes at two levels. The fixture tests load an
 * invented process table with estado(), call procesos::lista() or procesos::cerrar(), and compare
 * the returned value and, for closing, the actions recorded by the fake desktop. The ProcesosLinux
 * tests select the Linux backend instead and work on real processes, users and sockets, so some of
 * their expectations depend on whether the run is root. CPU figures need two listings in a row,
 * because each is a difference from the listing before.
 */
#include "modulos/procesos.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "plataforma/escritorio_falso.hpp"
#include "plataforma/procesos.hpp"

using namespace kestrin;

namespace {

constexpr double MiB = 1024.0 * 1024.0;

class Procesos : public pruebas::EscritorioFalso {
protected:
    // Builds one row of the fake process table. Memory is given in MiB and stored as whole bytes,
    // so 2.5 becomes 2621440 exactly and the rounding tests start from true halves. The pair of
    // pid and inicio identifies a process; a test changes inicio to imitate a reused id.
    static Json proceso(int pid, const char* nombre, double mib, double cpu = 0, int inicio = 1) {
        Json p = {{"pid", pid}, {"memoria", static_cast<std::uint64_t>(mib * MiB)}, {"cpu", cpu}, {"inicio", inicio}};
        // A null name leaves the key out altogether, which is a different input from an empty
        // string; the grouping test feeds both.
        if (nombre) p["nombre"] = nombre;
        return p;
    }
};

}  // namespace

// Groups are keyed by exact name, summed, then sorted by memory from largest to smallest. The
// twelve chrome.exe rows of 100 MiB become one row of 1200, while Chrome.exe stays apart because
// grouping respects case.
TEST_F(Procesos, AgrupaOrdenaYRedondea) {
    Json l = Json::array();
    // The first four rows must not appear in the result: pid 0, pid 4, the program's own pid and a
    // protected name in upper case. Three of them are given large sizes, so a leak would show at
    // the top of the list.
    l.push_back(proceso(0, "System Idle Process", 1));
    l.push_back(proceso(4, "otro", 900));
    l.push_back(proceso(static_cast<int>(procesos::YO()), "kestrin", 800));
    l.push_back(proceso(20, "SVCHOST.EXE", 700));
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Rounding halves upwards
    // would give 3 for the first.
    l.push_back(proceso(21, "media.exe", 2.5));
    l.push_back(proceso(22, "tres.exe", 3.5));
    // The absent name and the empty one fall into the same "?" group, hence its count of 2 and 2
    // MiB.
    l.push_back(proceso(23, nullptr, 1));
    l.push_back(proceso(24, "", 1));
    // Equal sizes keep the order of input: igual_b.exe comes first although the alphabet would put
    // it second.
    l.push_back(proceso(25, "igual_b.exe", 10));
    l.push_back(proceso(26, "igual_a.exe", 10));
    for (int i = 0; i < 12; ++i) l.push_back(proceso(100 + i, "chrome.exe", 100));
    l.push_back(proceso(200, "Chrome.exe", 1));
    estado({{"procesos", l}, {"nucleos", 8}});
    Json r = procesos::lista();
    Json esperado = Json::parse(R"([
        {"nombre": "chrome.exe", "ram": 1200, "cpu": 0.0, "cuantos": 12},
        {"nombre": "igual_b.exe", "ram": 10, "cpu": 0.0, "cuantos": 1},
        {"nombre": "igual_a.exe", "ram": 10, "cpu": 0.0, "cuantos": 1},
        {"nombre": "tres.exe", "ram": 4, "cpu": 0.0, "cuantos": 1},
        {"nombre": "media.exe", "ram": 2, "cpu": 0.0, "cuantos": 1},
        {"nombre": "?", "ram": 2, "cpu": 0.0, "cuantos": 2},
        {"nombre": "Chrome.exe", "ram": 1, "cpu": 0.0, "cuantos": 1}])");
    EXPECT_EQ(r, esperado);
    // The argument caps the number of groups returned, here 3 of the 7.
    EXPECT_EQ(procesos::lista(3).size(), 3u);
}

TEST_F(Procesos, UsoDelProcesadorEntreDosListados) {
    estado({{"procesos", {proceso(30, "ocupado.exe", 5, 10.0, 77), proceso(31, "quieto.exe", 4, 3.0, 77)}},
            {"nucleos", 8},
            {"reloj", 1000.0}});
    Json r = procesos::lista();
    // The first listing has nothing to compare with, so even a process with 10 seconds of
    // accumulated CPU time reports zero.
    EXPECT_EQ(r[0]["cpu"], 0.0);
    // Two seconds later the busy one used two more seconds: one processor of eight.
    estado({{"procesos",
             {proceso(30, "ocupado.exe", 5, 12.0, 77), proceso(31, "quieto.exe", 4, 3.0, 77),
              proceso(32, "nuevo.exe", 1, 50.0, 77)}},
            {"nucleos", 8},
            {"reloj", 1002.0}});
    r = procesos::lista();
    EXPECT_EQ(r[0]["nombre"], "ocupado.exe");
    // (12 - 10) CPU seconds over (1002 - 1000) clock seconds is 1 full processor; divided by 8
    // processors and times 100 that is 12.5.
    EXPECT_DOUBLE_EQ(r[0]["cpu"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(r[1]["cpu"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(r[2]["cpu"].get<double>(), 0.0);  // first seen now
    // A new process under a reused id starts again from zero.
    estado({{"procesos", {proceso(30, "ocupado.exe", 5, 1.0, 78)}}, {"reloj", 1003.0}});
    // Pid 30 returns with inicio 78 instead of 77, so its earlier 12 seconds must not be
    // subtracted from the new 1, which would give a negative figure.
    EXPECT_DOUBLE_EQ(procesos::lista()[0]["cpu"].get<double>(), 0.0);
}

TEST_F(Procesos, Cerrar) {
    Json l = Json::array();
    l.push_back(proceso(40, "juego.exe", 1));
    l.push_back(proceso(41, "juego.exe", 1));
    Json terco = proceso(42, "terco.exe", 1);
    // Makes the fake refuse to end this process, to exercise the failure message.
    terco["niega"] = true;
    l.push_back(terco);
    l.push_back(proceso(static_cast<int>(procesos::YO()), "yo.exe", 1));
    l.push_back(proceso(43, nullptr, 1));
    estado({{"procesos", l}});
    // Protection is decided by name, ignoring case, before any search: no such process is in the
    // table, yet the answer is "protegido" and not "No pude cerrar".
    EXPECT_EQ(procesos::cerrar("SVCHOST.exe"), "SVCHOST.exe está protegido");
    // Closing matches names with exact case, unlike the protection check, so Juego.exe finds
    // nothing.
    EXPECT_EQ(procesos::cerrar("Juego.exe"), "No pude cerrar Juego.exe");
    EXPECT_EQ(procesos::cerrar("terco.exe"), "No pude cerrar terco.exe");
    EXPECT_EQ(procesos::cerrar("yo.exe"), "No pude cerrar yo.exe");
    // "?" is only the label the list gives to nameless processes; it must not work as a name that
    // closes pid 43.
    EXPECT_EQ(procesos::cerrar("?"), "No pude cerrar ?");
    EXPECT_TRUE(acciones().empty());
    // One call ends every process in the group, and the two recorded actions follow table order.
    EXPECT_EQ(procesos::cerrar("juego.exe"), "Cerrado juego.exe");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "cerrar_proceso", "pid": 40, "nombre": "juego.exe"},
        {"que": "cerrar_proceso", "pid": 41, "nombre": "juego.exe"}])"));
}

TEST_F(Procesos, LaSesionYLosProcesosDeOtrosNoSeCierran) {
    // The desktop session's own machinery, by name, whoever runs it.
    const char* maquinaria[] = {
        "Xorg",       "Xwayland",       "gnome-shell", "kwin_wayland", "plasmashell",    "gnome-session-binary",
        "systemd",    "systemd-logind", "dbus-daemon", "pipewire",     "pipewire-pulse", "wireplumber",
        "pulseaudio", "gdm3",           "sddm",        "lightdm",      "login",          "kestrin",
        "KESTRIN"};
    Json l = Json::array();
    int pid = 50;
    // These rows carry no owner, so it is the name alone that protects them.
    for (const char* n : maquinaria) l.push_back(proceso(pid++, n, 1));
    // Processes of other users: root's, another person's, a set-user-id one.
    Json raiz = proceso(90, "editor", 1), otro = proceso(91, "editor", 1), mio = proceso(92, "editor", 1);
    raiz["usuario"] = 0;
    otro["usuario"] = 1001;
    mio["usuario"] = 1000;
    l.push_back(raiz);
    l.push_back(otro);
    l.push_back(mio);
    Json ajeno = proceso(93, "ajeno", 1);
    ajeno["usuario"] = 0;
    l.push_back(ajeno);
    estado({{"procesos", l}, {"usuario", 1000}});
    for (const char* n : maquinaria) EXPECT_EQ(procesos::cerrar(n), std::string(n) + " está protegido");
    // When each match belongs to someone else the answer is "protegido", even though the name
    // itself is not on the protected list.
    EXPECT_EQ(procesos::cerrar("ajeno"), "ajeno está protegido");
    EXPECT_TRUE(acciones().empty());
    // Of a shared name only the user's own process is ended.
    EXPECT_EQ(procesos::cerrar("editor"), "Cerrado editor");
    EXPECT_EQ(acciones(), Json::parse(R"([{"que": "cerrar_proceso", "pid": 92, "nombre": "editor"}])"));
    // The task list still shows what cannot be closed.
    bool xorg = false;
    // The limit of 100 exceeds the 23 rows in the table, so Xorg cannot drop out merely through
    // the cap.
    for (const auto& f : procesos::lista(100)) xorg = xorg || f["nombre"] == "Xorg";
    EXPECT_TRUE(xorg);
}

TEST(ProcesosLinux, SoloLosDelUsuarioPropio) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    namespace pp = plataforma::procesos;
    EXPECT_EQ(pp::usuario(pp::yo()), static_cast<std::uint32_t>(::getuid()));
    // Root is left out because for root the answer may be the desktop session's user rather than
    // the caller.
    if (::getuid() != 0) {
        EXPECT_EQ(pp::usuario_propio(), static_cast<std::uint32_t>(::getuid()));
    }
    EXPECT_EQ(pp::usuario(0), std::nullopt);
    EXPECT_EQ(procesos::cerrar("Xorg"), "Xorg está protegido");
    // A program of the user's own with a name nothing else has: closed for real.
    pruebas::CarpetaTemporal carpeta;
    const std::string nombre = "dormilon_" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", carpeta / nombre);
    const std::string ruta = (carpeta / nombre).string();
    pid_t hijo = ::fork();
    if (hijo == 0) {
        ::execl(ruta.c_str(), nombre.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Must come before any use of the pid: a failed fork gives -1, and kill() with -1 signals
    // every process the caller is allowed to reach.
    ASSERT_GT(hijo, 0);
    // Wait until the child runs the copy (its name in /proc is the copy's).
    for (int i = 0; i < 500 && pp::nombre(static_cast<std::uint32_t>(hijo)) != nombre; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (pp::usuario_propio() == static_cast<std::uint32_t>(::getuid())) {
        EXPECT_EQ(procesos::cerrar(nombre), "Cerrado " + nombre);
    } else {
        // Run as root inside a desktop session: root's own child is not the session user's.
        EXPECT_EQ(procesos::cerrar(nombre), nombre + " está protegido");
        ::kill(hijo, SIGKILL);
    }
    // Reaps the child and proves how it died. A sleep that ran its 30 seconds would exit normally
    // and fail the check, so in the first branch this shows that cerrar() really sent SIGKILL.
    int st = 0;
    ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
}

TEST(ProcesosLinux, ComoRootSirveAlUsuarioDeLaSesion) {
    if (::getuid() != 0) GTEST_SKIP() << "hace falta ser root para dar los archivos de la sesión a otro usuario";
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    namespace pp = plataforma::procesos;
    pruebas::CarpetaTemporal carpeta;
    const auto en_marcha = carpeta / "run";
    std::filesystem::create_directories(en_marcha);
    // The Wayland display's socket, owned by the session's user.
    const auto enchufe = en_marcha / "wayland-9";
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", enchufe.c_str());
    // Binding creates the socket's file, so it has to precede the chown that gives it an owner.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::chown(enchufe.c_str(), 4321, 4321), 0);
    // The folder gets a different owner from the socket, so the result reveals which of the two
    // was consulted.
    ASSERT_EQ(::chown(en_marcha.c_str(), 4322, 4322), 0);
    struct Entorno {
        const char* nombre;
        // Empty means the variable was not set, which must be restored by unsetting it, not by
        // setting an empty string. The value is copied because later setenv calls may invalidate
        // the pointer from getenv.
        std::optional<std::string> antes;
    } guardadas[] = {{"XDG_RUNTIME_DIR", {}}, {"WAYLAND_DISPLAY", {}}, {"DISPLAY", {}}};
    for (auto& g : guardadas)
        if (const char* v = std::getenv(g.nombre)) g.antes = v;
    ::setenv("XDG_RUNTIME_DIR", en_marcha.c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-9", 1);
    ::unsetenv("DISPLAY");
    // From here on the checks are EXPECT, which continue after a failure, so the environment is
    // still restored for later tests.
    EXPECT_EQ(pp::usuario_propio(), 4321u);
    // Without a display socket, the owner of the session's runtime folder.
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(pp::usuario_propio(), 4322u);
    // Nothing that names a user: root's own.
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(pp::usuario_propio(), 0u);
    ::close(s);
    for (const auto& g : guardadas) {
        if (g.antes) ::setenv(g.nombre, g.antes->c_str(), 1);
        else ::unsetenv(g.nombre);
    }
}

TEST(ProcesosLinux, LeeProcDeVerdad) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    auto todos = plataforma::procesos::lista();
    ASSERT_FALSE(todos.empty());
    bool yo = false;
    std::uint32_t previo = 0;
    for (const auto& p : todos) {
        EXPECT_GT(p.pid, 1u);  // never init
        // Starting from 0, this demands strictly ascending pids, which also rules out duplicates.
        EXPECT_GT(p.pid, previo);
        previo = p.pid;
        EXPECT_NE(p.nombre.value_or(""), "kthreadd");
        if (p.pid == plataforma::procesos::yo()) {
            yo = true;
            EXPECT_EQ(p.nombre, "pruebas_unidad");
            // An absent reading counts as 0 and so fails too.
            EXPECT_GT(p.memoria.value_or(0), 0u);
            EXPECT_TRUE(p.cpu_segundos.has_value());
        }
    }
    // The real listing includes the calling process itself; it is procesos::lista() that filters
    // it out.
    EXPECT_TRUE(yo);
    EXPECT_EQ(plataforma::procesos::nombre(plataforma::procesos::yo()), "pruebas_unidad");
    EXPECT_EQ(plataforma::procesos::nombre(0), std::nullopt);
    // Pid 1 is refused, and the refusal is reported as false.
    EXPECT_FALSE(plataforma::procesos::terminar(1));
    EXPECT_FALSE(procesos::lista(1000).empty());
}
