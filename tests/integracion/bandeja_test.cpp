// Start-up and the tray, against the real program with the fake platform.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <sstream>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "apoyo/cliente.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/json.hpp"

using namespace kestrin;
using namespace std::chrono_literals;

namespace {

Json acciones(const pruebas::Programa& p) {
    Json r = Json::array();
    std::istringstream s(pruebas::leer(p / "falsa" / "acciones.jsonl"));
    std::string l;
    // The last line may still be being written.
    while (std::getline(s, l)) try {
            if (!l.empty()) r.push_back(json::leer(l));
        } catch (const std::exception&) {
        }
    return r;
}

// Waits for a recorded action of kind `que` whose `campo` holds `valor`.
bool esperar_accion(const pruebas::Programa& p, const std::string& que, const std::string& campo,
                    const std::string& valor, std::chrono::milliseconds limite = 8s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        for (const auto& a : acciones(p))
            if (a.value("que", "") == que && a.contains(campo) && a[campo] == valor) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void elegir(const pruebas::Programa& p, const std::string& entrada) {
    pruebas::escribir(p / "falsa" / "elegir", entrada);
}

// Waits for menu.json to show the entry `texto` with its mark set or clear.
bool esperar_marca(const pruebas::Programa& p, const std::string& texto, bool marcada,
                   std::chrono::milliseconds limite = 8s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        try {
            for (const auto& e : json::leer(pruebas::leer(p / "falsa" / "menu.json")))
                if (e.value("texto", "") == texto && e.value("marcada", !marcada) == marcada) return true;
        } catch (const std::exception&) {
            // Not written yet.
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(Bandeja, PrimerArranqueAbreLaPaginaDeEmparejarYElSiguienteAvisa) {
    pruebas::Programa p;
    p.entorno["KESTRIN_PRUEBA_BIENVENIDA_MS"] = "200";  // two seconds in a normal copy
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    const std::string qr = "http://localhost:" + std::to_string(p.puerto()) + "/conectar";
    EXPECT_TRUE(esperar_accion(p, "web", "url", qr)) << pruebas::leer(p / "falsa" / "acciones.jsonl");
    EXPECT_TRUE(esperar_accion(p, "bandeja_titulo", "titulo", "Kestrin · Funcionando · sin tablets conectadas"));
    // Starting with the session was switched on once, in the Startup folder,
    // and the menu built before that shows it; each click flips both.
    const auto acceso =
        p / "casa" / "roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup" / "Kestrin.lnk";
    EXPECT_TRUE(std::filesystem::exists(acceso));
    EXPECT_TRUE(esperar_marca(p, "Iniciar con Windows", true)) << pruebas::leer(p / "falsa" / "menu.json");
    for (bool encendido : {false, true}) {
        elegir(p, "Iniciar con Windows");
        EXPECT_TRUE(esperar_marca(p, "Iniciar con Windows", encendido)) << pruebas::leer(p / "falsa" / "menu.json");
        EXPECT_EQ(std::filesystem::exists(acceso), encendido);
    }
    EXPECT_EQ(p.parar(), 0);

    Json config = json::leer(pruebas::leer(p / "config.json"));
    config["emparejada"] = true;
    pruebas::escribir(p / "config.json", json::escribir(config, 2) + "\n");
    std::filesystem::remove(p / "falsa" / "acciones.jsonl");
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    EXPECT_TRUE(esperar_accion(p, "bandeja_aviso", "texto",
                               "Funcionando. Haz clic derecho en este icono para ver el código QR."));
    EXPECT_FALSE(esperar_accion(p, "web", "url", qr, 100ms));
}

TEST(Bandeja, SegundaCopiaAbreLaPaginaDeLaPrimeraYSale) {
    pruebas::Programa p;
    p.puertos_fijos = true;  // the second copy names the first one's port by the test number
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    // A second copy from the same folder, same test number and same user.
    pid_t pid;
    std::string programa = (p / "kestrin").string();
    char* argv[] = {programa.data(), nullptr};
    std::vector<std::string> entorno = {"KESTRIN_PRUEBA=" + std::to_string(p.numero()),
                                        "KESTRIN_PLATAFORMA=falsa",
                                        "KESTRIN_PLATAFORMA_FALSA=" + (p / "falsa").string(),
                                        "HOME=" + (p / "casa").string(),
                                        "LOCALAPPDATA=" + (p / "casa" / "local").string(),
                                        "APPDATA=" + (p / "casa" / "roaming").string(),
                                        "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : entorno) env.push_back(e.data());
    env.push_back(nullptr);
    std::filesystem::remove(p / "falsa" / "acciones.jsonl");
    ASSERT_EQ(posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(esperar_accion(p, "web", "url", "http://localhost:" + std::to_string(p.puerto()) + "/conectar", 1s));
    EXPECT_TRUE(p.vivo());
    EXPECT_EQ(p.parar(), 0);
}

TEST(Bandeja, ReiniciarDesdeElMenuYSalir) {
    pruebas::Programa p;
    p.puertos_fijos = true;  // the new copy starts on the same port
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    const std::size_t antes = p.log().size();
    elegir(p, "Reiniciar");
    // The old copy ends; the new one waits for its lock and starts on the same port.
    EXPECT_EQ(p.esperar_fin(), 0);
    bool de_nuevo = false;
    for (int i = 0; i < 300 && !de_nuevo; ++i) {
        std::this_thread::sleep_for(50ms);
        de_nuevo = p.log().find("Arrancado. Redes:", antes) != std::string::npos;
    }
    ASSERT_TRUE(de_nuevo) << p.log();
    elegir(p, "Salir");
    bool cerrado = false;
    for (int i = 0; i < 200 && !cerrado; ++i) {
        std::this_thread::sleep_for(50ms);
        // The restarted copy is not our child: it is gone when nothing holds the port.
        cerrado = !std::filesystem::exists(p / "falsa" / "elegir") && !pruebas::escucha(p.puerto());
    }
    EXPECT_TRUE(cerrado);
}

TEST(Bandeja, CopiarDireccionYCifradoRespondiendoQueNo) {
    pruebas::Programa p;
    pruebas::escribir(
        p / "falsa" / "estado.json",
        R"({"interfaces": [{"nombre": "wlan0", "arriba": true, "direcciones": ["192.168.1.20"]}], "respuesta": false})");
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    elegir(p, "Copiar dirección");
    const std::string url = "http://192.168.1.20:" + std::to_string(p.puerto());
    EXPECT_TRUE(esperar_accion(p, "portapapeles", "texto", url)) << pruebas::leer(p / "falsa" / "acciones.jsonl");
    EXPECT_TRUE(esperar_accion(p, "bandeja_aviso", "texto", "Copiado: " + url));
    const std::string antes = pruebas::leer(p / "config.json");
    elegir(p, "Conexión cifrada (avanzado)");
    bool preguntado = false;
    for (int i = 0; i < 100 && !preguntado; ++i) {
        std::this_thread::sleep_for(50ms);
        for (const auto& a : acciones(p))
            if (a.value("que", "") == "bandeja_pregunta") preguntado = true;
    }
    EXPECT_TRUE(preguntado);
    EXPECT_EQ(pruebas::leer(p / "config.json"), antes);
    EXPECT_TRUE(p.vivo());
    EXPECT_EQ(p.parar(), 0);
}

TEST(Bandeja, UnaVersionNuevaLlegaALaTabletaYALaBandeja) {
    pruebas::Programa p;
    // The version document of a test instance is asked for at port N + 2.
    pruebas::HttpFalso sitio(
        [](const pruebas::PeticionFalsa& r) {
            pruebas::RespuestaFalsa a;
            a.estado = r.ruta == "/version.json" ? 200 : 404;
            a.cuerpo = R"({"version": "1.2"})";
            return a;
        },
        p.numero() + 2);
    p.entorno["KESTRIN_PRUEBA_VERSION_MS"] = "300";  // fifteen seconds in a normal copy
    p.entorno["KESTRIN_PRUEBA_BANDEJA_MS"] = "300";  // three seconds in a normal copy
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    const std::string clave = json::leer(pruebas::leer(p / "config.json"))["clave"].get<std::string>();
    pruebas::ClienteWs ws(p.puerto());
    ws.enviar({{"clave", clave}});
    // The first check comes a moment after start-up.
    bool llego = false;
    const auto fin = std::chrono::steady_clock::now() + 30s;
    while (!llego && std::chrono::steady_clock::now() < fin) {
        auto m = ws.recibir(2s);
        llego = m && m->value("tipo", "") == "version_nueva";
        if (llego) {
            EXPECT_EQ(m->value("version", ""), "1.2") << json::escribir_compacto(*m);
        }
    }
    EXPECT_TRUE(llego);
    EXPECT_TRUE(esperar_accion(p, "bandeja_aviso", "texto",
                               "Hay una versión nueva. Haz clic derecho en este icono para descargarla."));
    // The tray's loop writes its new menu on its own thread.
    bool en_menu = false;
    for (int i = 0; i < 100 && !en_menu; ++i) {
        en_menu =
            pruebas::leer(p / "falsa" / "menu.json").find("Descargar la versión nueva (1.2)") != std::string::npos;
        if (!en_menu) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(en_menu) << pruebas::leer(p / "falsa" / "menu.json");
    ws.enviar({{"tipo", "descargar_version"}});
    EXPECT_TRUE(esperar_accion(p, "web", "url", "https://kestrin.app/#descargar"));
    EXPECT_EQ(p.parar(), 0);
}

TEST(Bandeja, ConElIdiomaEnIngles) {
    pruebas::Programa p;
    Json config = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    config["ajustes"]["idioma"] = "en";
    config["emparejada"] = true;
    pruebas::escribir(p / "config.json", json::escribir(config, 2) + "\n");
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    EXPECT_TRUE(esperar_accion(p, "bandeja_titulo", "titulo", "Kestrin · Running · no tablets connected"));
    EXPECT_TRUE(esperar_accion(p, "bandeja_aviso", "texto", "Running. Right-click this icon to see the QR code."));
    std::vector<std::string> textos;
    for (const auto& e : json::leer(pruebas::leer(p / "falsa" / "menu.json")))
        if (!e["separador"].get<bool>()) textos.push_back(e["texto"].get<std::string>());
    EXPECT_EQ(textos,
              (std::vector<std::string>{"Show QR code to connect", "Copy address", "Open guide", "Start with Windows",
                                        "Encrypted connection (advanced)", "Restart", "Quit"}));
    EXPECT_EQ(p.parar(), 0);
}

TEST(Bandeja, ElAvisoQuePideUnaTabletSaleEnLaBandejaDeVerdad) {
    pruebas::Programa p;
    // The real desktop backend; already paired, so no browser is started.
    Json config = json::leer(pruebas::leer(p / "config_por_defecto.json"));
    config["emparejada"] = true;
    config["clave"] = "ABC123";
    pruebas::escribir(p / "config.json", json::escribir(config, 2) + "\n");
    p.entorno["KESTRIN_PLATAFORMA"] = "linux";
    p.entorno["DISPLAY"] = "";
    p.entorno["WAYLAND_DISPLAY"] = "";
    p.entorno["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (p / "sin_bus").string();
    p.arrancar();
    ASSERT_TRUE(p.esperar_listo()) << p.log();
    pruebas::ClienteWs ws(p.puerto());
    ws.enviar({{"clave", "ABC123"}});
    ASSERT_TRUE(ws.recibir());
    ws.enviar({{"tipo", "aviso_windows"}, {"titulo", "Desde la tablet"}, {"texto", "Hola, PC"}});
    // Start-up handed the tray icon to the PC notices: the request reaches it.
    EXPECT_TRUE(p.esperar_en_log("Hola, PC", 5s)) << p.log();
    EXPECT_EQ(p.parar(), 0);
}
