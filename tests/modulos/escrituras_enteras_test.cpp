// A profile install and an edition change are each one change of
// config.json: a process killed at any moment leaves the old document or
// the new one, never a part of each, and no backup cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "apoyo/apoyo.hpp"
#include "comun/archivos.hpp"
#include "comun/documento.hpp"
#include "modulos/perfiles.hpp"
#include "modulos/versiones.hpp"

using namespace kestrin;
using pruebas::CarpetaTemporal;

namespace {

// The document without the fresh button ids an install gives.
Json sin_ids(Json doc) {
    if (doc.contains("paginas") && doc["paginas"].is_array())
        for (auto& p : doc["paginas"])
            if (p.is_object() && p.contains("botones"))
                for (auto& b : p["botones"]) b.erase("id");
    return doc;
}

class EscriturasEnteras : public ::testing::Test {
protected:
    CarpetaTemporal carpeta;
    std::filesystem::path archivo = carpeta / "config.json";
    const Json inicial = Json::parse(R"({
        "clave": "ABC123",
        "paginas": [{"nombre": "Inicio", "botones": [{"id": "b00000001", "texto": "A", "accion": "web",
                                                     "valor": "https://a.org"}]}],
        "ajustes": {"version": "completo", "funciones": {"obs": false}},
        "tema": {"id": "original", "mis_colores": false, "iconos": "normal"},
        "asistente_hecho": false})");

    void SetUp() override { programa::fijar_carpeta(carpeta.ruta()); }

    void reiniciar() {
        std::lock_guard g(archivos::bloqueo_documento());
        documento::escribir_config(archivo, inicial);
    }

    // Runs `cambio` once to learn the new document, then again and again in
    // a child process (from the old document each time) that is killed at a
    // random moment; each time the file must be exactly the old or the new
    // document, and every backup a whole document.
    void matar_durante(const std::function<void()>& cambio) {
        const auto t0 = std::chrono::steady_clock::now();
        reiniciar();
        cambio();
        // One round's time, so that the kills fall anywhere in a round.
        const auto ronda = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        const Json nuevo = sin_ids(json::leer_archivo(archivo));
        ASSERT_NE(nuevo, sin_ids(inicial));
        std::mt19937 azar(12345);
        std::uniform_int_distribution<long> momento(0, std::max<long>(2 * ronda.count(), 1000));
        int viejos = 0, nuevos = 0;
        for (int vez = 0; vez < 25; ++vez) {
            int tubo[2];
            ASSERT_EQ(::pipe(tubo), 0);
            const pid_t hijo = ::fork();
            ASSERT_GE(hijo, 0);
            if (hijo == 0) {
                ::close(tubo[0]);
                for (;;) {
                    reiniciar();
                    cambio();
                    const char uno = 1;
                    if (::write(tubo[1], &uno, 1) < 0) ::_exit(1);
                }
            }
            ::close(tubo[1]);
            char leido = 0;
            // The first round whole, then a random moment of the next ones.
            ASSERT_EQ(::read(tubo[0], &leido, 1), 1);
            std::this_thread::sleep_for(std::chrono::microseconds(momento(azar)));
            ::kill(hijo, SIGKILL);
            int estado = 0;
            ::waitpid(hijo, &estado, 0);
            ::close(tubo[0]);

            const Json doc = sin_ids(json::leer_archivo(archivo));
            if (doc == sin_ids(inicial)) ++viejos;
            else if (doc == nuevo) ++nuevos;
            else FAIL() << "ni el documento de antes ni el de después:\n" << json::escribir(doc, 2);
            for (const auto& e : std::filesystem::directory_iterator(carpeta / "copias")) {
                if (e.path().extension() != ".json") continue;
                EXPECT_NO_THROW(json::leer(pruebas::leer(e.path()))) << e.path();
            }
        }
        // How the kills fell, for whoever reads the test's report.
        RecordProperty("viejos", viejos);
        RecordProperty("nuevos", nuevos);
    }
};

}  // namespace

TEST_F(EscriturasEnteras, InstalarUnPerfil) {
    const Json perfil = Json::parse(R"({"nombre": "Directo", "tema": {"id": "dracula_dev", "mis_colores": true},
        "paginas": [{"nombre": "OBS", "tipo": "obs"},
                    {"nombre": "Botones", "botones": [{"id": "x", "texto": "B", "accion": "web", "valor": "https://b.org"}]}]})");
    // One install changes the pages, the OBS switch and the theme.
    matar_durante([&] { perfiles::aplicar(archivo, perfil, {}, "reemplazar", true); });
}

TEST_F(EscriturasEnteras, CambiarDeEdicion) {
    matar_durante([&] { versiones::poner(archivo, "streamer", false, [](const std::string& t) { return t; }); });
}
