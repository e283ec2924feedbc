// The real program started in a fresh program folder as a test instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>

#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using pruebas::modo;

namespace {

// A pseudo-terminal: the program writes on `esclavo`, the test reads `amo`.
struct Terminal {
    int amo = -1, esclavo = -1;
    Terminal() { ::openpty(&amo, &esclavo, nullptr, nullptr, nullptr); }
    ~Terminal() {
        if (amo >= 0) ::close(amo);
        if (esclavo >= 0) ::close(esclavo);
    }
    // What has come until `hasta` is in it (or 15 s have passed), without
    // the carriage returns the terminal adds.
    std::string leer_hasta(const std::string& hasta) const {
        std::string r;
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (r.find(hasta) == std::string::npos && std::chrono::steady_clock::now() < fin) {
            pollfd p{amo, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(amo, buf, sizeof buf);
            if (n <= 0) break;
            r.append(buf, static_cast<std::size_t>(n));
            std::erase(r, '\r');
        }
        return r;
    }
};

}  // namespace

TEST(Arranque, PrimerArranqueCreaLaConfiguracionYElSegundoNoEscribe) {
    pruebas::Programa p;
    p.arrancar();
    // The tray's set-up step logs the addresses after its first-run work.
    ASSERT_TRUE(p.esperar_en_log("Arrancado. Redes:")) << p.log();
    const std::string texto = pruebas::leer(p / "config.json");
    Json doc = json::leer(texto);
    Json defecto = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    ASSERT_TRUE(doc.contains("clave"));
    EXPECT_TRUE(std::regex_match(doc["clave"].get<std::string>(), std::regex("[0-9A-F]{6}")));
    // The load adds the key at the end; the first run then records that
    // starting with the session was switched on.
    std::vector<std::string> ultimas;
    for (auto it = doc.begin(); it != doc.end(); ++it) ultimas.push_back(it.key());
    ASSERT_GE(ultimas.size(), 2u);
    EXPECT_EQ(ultimas[ultimas.size() - 2], "clave");
    EXPECT_EQ(ultimas.back(), "arranque_preguntado");
    EXPECT_EQ(doc["arranque_preguntado"], true);
    Json solo_defecto = doc;
    solo_defecto.erase("clave");
    solo_defecto.erase("arranque_preguntado");
    EXPECT_EQ(solo_defecto, defecto);
    EXPECT_EQ(texto, json::escribir(doc, 2) + "\n");
    // The program's own files are its user's alone, whatever the umask.
    EXPECT_EQ(modo(p / "config.json"), 0600u);
    EXPECT_EQ(modo(p / "logs"), 0700u);
    EXPECT_EQ(modo(p / "logs" / "servidor.log"), 0600u);
    EXPECT_EQ(p.parar(), 0);

    auto antes = std::filesystem::last_write_time(p / "config.json");
    p.arrancar();
    ASSERT_TRUE(p.esperar_en_log("Arrancado. Redes:", std::chrono::seconds(15)));
    EXPECT_EQ(p.parar(), 0);
    EXPECT_EQ(pruebas::leer(p / "config.json"), texto);
    EXPECT_EQ(std::filesystem::last_write_time(p / "config.json"), antes);
}

TEST(Arranque, ConfiguracionRotaQuedaIntactaYElArranqueSigueSinApuntarlo) {
    pruebas::Programa p;
    const std::string roto = "{\"paginas\": [ esto no es JSON";
    pruebas::escribir(p / "config.json", roto);
    p.arrancar();
    // The language cannot be fixed: the tray stays in Spanish, quietly, and
    // the server comes up all the same.
    ASSERT_TRUE(p.esperar_en_log("arrancado en el puerto")) << p.log();
    EXPECT_TRUE(pruebas::escucha(p.puerto()));
    EXPECT_EQ(p.parar(), 0);
    EXPECT_EQ(pruebas::leer(p / "config.json"), roto);
    EXPECT_EQ(p.log().find("No pude leer la configuración"), std::string::npos) << p.log();
    EXPECT_NE(pruebas::leer(p / "falsa" / "menu.json").find("Mostrar código QR para conectar"), std::string::npos);
}

TEST(Arranque, UnArranqueFallidoSaleSiempreConUno) {
    pruebas::Programa p;
    std::filesystem::remove_all(p / "panel");
    pruebas::escribir(p / "config.json", pruebas::leer(p / "config_por_defecto.json"));
    // Threads that start-up began may still run when it fails: none of them
    // may outlive what it uses (a crash at exit showed as status 139).
    for (int i = 0; i < 50; ++i) {
        p.arrancar();
        const int r = p.esperar_fin();
        ASSERT_EQ(r, 1) << "vuelta " << i << "\n" << p.log();
    }
    EXPECT_NE(p.log().find("No puedo arrancar: Falta la carpeta panel junto al programa"), std::string::npos);
}

TEST(Arranque, UnaSenalEnPlenoArranqueLoTerminaBien) {
    pruebas::Programa p;
    for (int i = 0; i < 10; ++i) {
        std::filesystem::remove(p / "config.json");
        p.arrancar();
        // The language step has read (and made) config.json: start-up is half way.
        for (int n = 0; n < 1000 && !std::filesystem::exists(p / "config.json"); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(p.parar(), 0) << "vuelta " << i << "\n" << p.log();
    }
}

TEST(Arranque, UnNumeroDePruebaQueNoEsPuertoNoSeRecorta) {
    Terminal t;
    ASSERT_GE(t.amo, 0);
    pruebas::Programa p;
    p.puertos_fijos = true;  // the test number itself is the port
    p.salida = t.esclavo;
    // 65536 above a free port: cut to 16 bits it would be that port.
    const int numero = p.numero() + 65536;
    p.arrancar(std::to_string(numero));
    ASSERT_TRUE(p.esperar_en_log("No pude abrir el puerto " + std::to_string(numero))) << p.log();
    const std::string aviso = "No pude arrancar en el puerto " + std::to_string(numero) + ". ¿Hay otra copia abierta?";
    bool avisado = false;
    for (int n = 0; n < 400 && !avisado; ++n) {
        avisado = pruebas::leer(p / "falsa" / "acciones.jsonl").find(aviso) != std::string::npos;
        if (!avisado) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(avisado) << pruebas::leer(p / "falsa" / "acciones.jsonl");
    // Started from a terminal, it says so there as well.
    EXPECT_EQ(t.leer_hasta("\n"), aviso + "\n");
    EXPECT_FALSE(pruebas::escucha(p.puerto()));
    EXPECT_EQ(p.parar(), 0);
}

TEST(Arranque, EnUnaTerminalDiceDondeEmparejarYSiYaFunciona) {
    Terminal t;
    ASSERT_GE(t.amo, 0);
    pruebas::Programa p;
    p.puertos_fijos = true;
    p.salida = t.esclavo;
    pruebas::escribir(p / "falsa" / "estado.json",
                      R"({"interfaces": [{"nombre": "wlan0", "arriba": true, "direcciones": ["192.168.1.20"]}]})");
    p.arrancar();
    const std::string puerto = std::to_string(p.puerto());
    const std::string registro = (std::filesystem::canonical(p.carpeta()) / "logs" / "servidor.log").string();
    EXPECT_EQ(t.leer_hasta("servidor.log\n"), "Kestrin: abre http://localhost:" + puerto +
                                                  "/conectar en este PC para emparejar una tablet\n"
                                                  "Tablet: http://192.168.1.20:" +
                                                  puerto + "\nRegistro: " + registro + "\n");
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    // Started again to bind its libraries at load, it is still called by its
    // file's name in ps, top and pgrep.
    EXPECT_EQ(pruebas::leer("/proc/" + std::to_string(p.pid()) + "/comm"), "kestrin\n");

    // A second copy of the same user (the same lock) says where the first one is, and ends.
    pruebas::Programa segunda;
    segunda.puertos_fijos = true;
    segunda.salida = t.esclavo;
    segunda.entorno["LOCALAPPDATA"] = (p / "casa" / "local").string();
    segunda.arrancar(std::to_string(p.numero()));
    EXPECT_EQ(segunda.esperar_fin(), 0) << segunda.log();
    EXPECT_EQ(t.leer_hasta("\n"), "Kestrin ya está funcionando: http://localhost:" + puerto + "/conectar\n");
    EXPECT_EQ(p.parar(), 0);
}

TEST(Arranque, FueraDeUnaTerminalNoDiceNada) {
    int tubo[2];
    ASSERT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
    pruebas::Programa p;
    p.salida = tubo[1];
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    EXPECT_EQ(p.parar(), 0);
    ::close(tubo[1]);
    std::string dicho;
    char buf[256];
    for (pollfd f{tubo[0], POLLIN, 0}; ::poll(&f, 1, 5000) > 0;) {
        const ssize_t n = ::read(tubo[0], buf, sizeof buf);
        if (n <= 0) break;
        dicho.append(buf, static_cast<std::size_t>(n));
    }
    ::close(tubo[0]);
    EXPECT_EQ(dicho, "");
}

TEST(Arranque, NumeroDePruebaQueNoEsEnteroParaElArranque) {
    pruebas::Programa p;
    p.arrancar("nueve mil");
    EXPECT_EQ(p.esperar_fin(), 1);
    EXPECT_NE(p.log().find("KESTRIN_PRUEBA"), std::string::npos) << p.log();
    EXPECT_FALSE(std::filesystem::exists(p / "config.json"));
}

TEST(Arranque, LosSecretosPlanosSeProtegenAlArrancar) {
    pruebas::Programa p;
    Json doc = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    doc["clave"] = "ABC123";
    doc["obs"] = {{"contrasena", "obs-plana-secreta"}};
    doc["twitch"] = {
        {"cuenta", {{"login", "yo"}, {"access", "acceso-plano-secreto"}, {"refresh", "renovar-plano-secreto"}}}};
    doc["cs2"] = {{"claves", {{"steam", "STEAMPLANASECRETA0123"}}},
                  {"servidores",
                   Json::array({{{"nombre", "s"}, {"direccion", "1.2.3.4:27015"}, {"clave", "pase-plano-secreto"}}})}};
    pruebas::escribir(p / "config.json", json::escribir(doc, 2) + "\n");
    ::chmod((p / "config.json").c_str(), 0644);
    // A backup an older version left with the secrets as they were, and one broken beside it.
    std::filesystem::create_directories(p / "copias");
    pruebas::escribir(p / "copias" / "config_2020-01-01_00-00-00_000.json", json::escribir(doc, 2));
    pruebas::escribir(p / "copias" / "config_2020-01-02_00-00-00_000.json",
                      "{\"obs\": {\"contrasena\": \"obs-plana-secreta\"");
    const unsigned modo_leeme = modo(p / "LEEME.txt");
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    const std::string texto = pruebas::leer(p / "config.json");
    const Json guardado = json::leer(texto);
    const std::vector<std::string> secretos = {"obs-plana-secreta", "acceso-plano-secreto", "renovar-plano-secreto",
                                               "STEAMPLANASECRETA0123", "pase-plano-secreto"};
    for (const auto& s : secretos) EXPECT_EQ(texto.find(s), std::string::npos) << s;
    EXPECT_EQ(guardado["twitch"]["cuenta"]["login"], "yo");
    EXPECT_EQ(guardado["clave"], "ABC123");
    EXPECT_EQ(modo(p / "config.json"), 0600u);
    // The backup taken before and the old one hold the document as it was,
    // with no secret in plain text; the broken one is gone.
    std::vector<std::filesystem::path> copias;
    for (const auto& e : std::filesystem::directory_iterator(p / "copias")) copias.push_back(e.path());
    std::sort(copias.begin(), copias.end());
    ASSERT_EQ(copias.size(), 2u);
    EXPECT_EQ(copias[0].filename(), "config_2020-01-01_00-00-00_000.json");
    for (const auto& c : copias) {
        const std::string copia = pruebas::leer(c);
        for (const auto& s : secretos) EXPECT_EQ(copia.find(s), std::string::npos) << c << " " << s;
        EXPECT_EQ(json::leer(copia)["twitch"]["cuenta"]["login"], "yo");
        EXPECT_EQ(modo(c), 0600u);
    }
    EXPECT_EQ(modo(p / "copias"), 0700u);
    // The data files beside the program stay as they were installed.
    EXPECT_EQ(modo(p / "LEEME.txt"), modo_leeme);
    EXPECT_EQ(p.parar(), 0);
    const std::string log = p.log();
    for (const auto& s : secretos) EXPECT_EQ(log.find(s), std::string::npos) << s;
}
