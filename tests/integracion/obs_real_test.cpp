// A smoke test against the real OBS Studio (its WebSocket server built in),
// on a private Xvfb display with a seeded settings folder of its own: the
// identification with the right and a wrong password, the editor's lists,
// one page snapshot and a scene button. The fake server in the other tests
// encodes our reading of the protocol; this checks it against OBS itself.
// Skipped, saying why, when obs or Xvfb is missing or OBS does not listen.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "comun/hijos.hpp"
#include "comun/programa.hpp"
#include "modulos/obs.hpp"
#include "plataforma/plataforma.hpp"

extern char** environ;

using namespace kestrin;
using namespace kestrin::pruebas;
using namespace std::chrono_literals;

namespace {

// Starts `argv` with `entorno` as its whole environment, its output into
// `salida`; `heredado` (when >= 0) becomes its descriptor 3.
pid_t lanzar(const std::vector<std::string>& argv, const std::map<std::string, std::string>& entorno,
             const std::filesystem::path& salida, int heredado = -1) {
    std::vector<std::string> textos;
    for (const auto& [k, v] : entorno) textos.push_back(k + "=" + v);
    std::vector<char*> env, args;
    for (auto& t : textos) env.push_back(t.data());
    env.push_back(nullptr);
    std::vector<std::string> copia = argv;
    for (auto& a : copia) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    if (heredado >= 0) posix_spawn_file_actions_adddup2(&acciones, heredado, 3);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &acciones, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acciones);
    return pid;
}

void parar(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

class ObsReal : public ::testing::Test {
protected:
    void SetUp() override {
        const auto obs = hijos::buscar_en_path("obs");
        const auto xvfb = hijos::buscar_en_path("Xvfb");
        if (!obs || !xvfb) GTEST_SKIP() << "Sin obs o Xvfb (scripts/dependencias.sh --obs los instala)";

        // Xvfb picks a free display and writes its number to the pipe.
        int tubo[2];
        ASSERT_EQ(::pipe(tubo), 0);
        xvfb_ = lanzar({xvfb->string(), "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
                       {{"PATH", "/usr/bin:/bin"}}, carpeta_ / "xvfb.log", tubo[1]);
        ::close(tubo[1]);
        std::string pantalla;
        char c;
        while (::read(tubo[0], &c, 1) == 1 && c != '\n') pantalla.push_back(c);
        ::close(tubo[0]);
        if (xvfb_ <= 0 || pantalla.empty()) GTEST_SKIP() << "Xvfb no arranca: " << leer(carpeta_ / "xvfb.log");

        // OBS's own settings: its WebSocket server on, with a password, no
        // first-run wizard. OBS 29 keeps them in global.ini, later ones in
        // the plugin's config.json: both are written.
        puerto_ = puertos_libres();
        const auto ajustes = carpeta_ / "cfg" / "obs-studio";
        escribir(ajustes / "global.ini",
                 "[General]\nFirstRun=true\nEnableAutoUpdates=false\n\n[BasicWindow]\nSysTrayEnabled=false\n\n"
                 "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\nServerPort=" +
                     std::to_string(puerto_) + "\nAlertsEnabled=false\nAuthRequired=true\nServerPassword=" + CLAVE +
                     "\n");
        escribir(
            ajustes / "plugin_config" / "obs-websocket" / "config.json",
            R"({"first_load": false, "server_enabled": true, "alerts_enabled": false, "auth_required": true, "server_port": )" +
                std::to_string(puerto_) + R"(, "server_password": ")" + CLAVE + "\"}");
        std::filesystem::create_directories(carpeta_ / "casa");
        obs_ = lanzar({obs->string(), "--disable-shutdown-check", "--multi"},
                      {{"PATH", "/usr/bin:/bin"},
                       {"HOME", (carpeta_ / "casa").string()},
                       {"XDG_CONFIG_HOME", (carpeta_ / "cfg").string()},
                       {"DISPLAY", ":" + pantalla},
                       {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                      carpeta_ / "obs.log");
        const auto fin = std::chrono::steady_clock::now() + 40s;
        while (std::chrono::steady_clock::now() < fin && !escucha(puerto_)) std::this_thread::sleep_for(100ms);
        if (!escucha(puerto_)) GTEST_SKIP() << "OBS no escucha en 40 s: " << leer(carpeta_ / "obs.log").substr(0, 2000);

        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        programa::fijar_prueba_para_tests(1);
        obs::detalle::_olvidar_ahora();
    }
    void TearDown() override {
        obs::detalle::_olvidar_ahora();
        programa::fijar_prueba_para_tests(0);
        parar(obs_);
        parar(xvfb_);
    }
    Json seccion(const std::string& clave) const {
        return {{"host", "127.0.0.1"}, {"puerto", puerto_}, {"contrasena", clave}};
    }

    static constexpr const char* CLAVE = "clave-de-prueba";
    CarpetaTemporal carpeta_;
    pid_t xvfb_ = -1, obs_ = -1;
    int puerto_ = 0;
};

}  // namespace

TEST_F(ObsReal, IdentifiesListsAndSwitchesScenes) {
    ASSERT_TRUE(obs::obs_abierto());
    EXPECT_EQ(obs::ejecutar("obs_escena", "Scene", seccion("mala")), "OBS no deja entrar: revisa la contraseña");

    const Json l = obs::listas(seccion(CLAVE));
    EXPECT_TRUE(l["error"].is_null()) << l.dump();
    ASSERT_FALSE(l["escenas"].empty()) << l.dump();
    const std::string escena = l["escenas"][0].get<std::string>();

    const Json f = obs::foto(seccion(CLAVE), obs::OPCIONES());
    ASSERT_TRUE(f["conectado"].get<bool>()) << f.dump();
    EXPECT_EQ(f["actual"], escena);
    EXPECT_TRUE(f["previa"].is_null());
    EXPECT_FALSE(f["estudio"].get<bool>());
    EXPECT_FALSE(f["grabar"]["activo"].get<bool>());
    EXPECT_TRUE(f["audio"].is_array());
    EXPECT_TRUE(f["estado"]["fps"].is_number()) << f.dump();

    EXPECT_EQ(obs::ejecutar("obs_escena", escena, seccion(CLAVE)), "Escena: " + escena);
    EXPECT_EQ(obs::ejecutar("obs_escena", "No existe", seccion(CLAVE)), "No hay ninguna escena 'No existe' en OBS");
    const Json e = obs::estado(seccion(CLAVE), Json::array({"No existe"}));
    EXPECT_EQ(e.dump(), R"({"grabando":false,"directo":false,"silenciados":[]})");
}
