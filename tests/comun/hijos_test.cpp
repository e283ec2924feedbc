/*
 * Checks how child processes are run: their output and exit code, arguments passed without a
 * shell, time limits, input, and detached launches. The tests use small system commands and
 * measure elapsed time where the risk is a wait that never ends.
 */
#include "comun/hijos.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/apoyo.hpp"

using namespace kestrin;
using namespace std::chrono_literals;

TEST(Hijos, SalidaYCodigo) {
    // The exit code 3 is a result, not a failure to launch, so `lanzado` stays true.
    auto r = hijos::ejecutar({"sh", "-c", "printf 'uno dos'; exit 3"}, 5s);
    EXPECT_TRUE(r.lanzado);
    EXPECT_FALSE(r.agotado);
    EXPECT_EQ(r.salida, "uno dos");
    EXPECT_EQ(r.codigo, 3);
}

TEST(Hijos, ArgumentosSinShell) {
    // A hostile argument stays one argument: nothing is interpreted.
    auto r = hijos::ejecutar({"printf", "%s", "a; echo inyectado $(id)"}, 5s);
    EXPECT_EQ(r.salida, "a; echo inyectado $(id)");
}

TEST(Hijos, TiempoAgotadoMataYCosecha) {
    auto inicio = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe. Killing only the shell would leave that pipe
    // open for 30 seconds, so the limit has to reach the grandchild too.
    auto r = hijos::ejecutar({"sh", "-c", "sleep 30 & sleep 30"}, 200ms);
    EXPECT_TRUE(r.agotado);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
}

TEST(Hijos, ProgramaQueNoExiste) {
    auto r = hijos::ejecutar({"kestrin-no-existe-nunca"}, 1s);
    EXPECT_FALSE(r.lanzado);
    EXPECT_FALSE(hijos::buscar_en_path("kestrin-no-existe-nunca"));
    EXPECT_TRUE(hijos::buscar_en_path("sh"));
}

TEST(Hijos, LanzarSeparado) {
    pruebas::CarpetaTemporal c;
    auto marca = c / "hecho";
    ASSERT_TRUE(hijos::lanzar_linea("echo listo > '" + marca.string() + "'"));
    // The launch does not wait for the command, so the file is polled for at least two seconds,
    // 200 times 10 ms.
    for (int i = 0; i < 200 && !std::filesystem::exists(marca); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(marca));
    // A program that cannot be started is reported to the caller, even though the child is
    // detached.
    EXPECT_FALSE(hijos::lanzar_separado({"/no/existe"}));
}

TEST(Hijos, EntradaYSalidaSinEsperarAQuienSeQueda) {
    hijos::Opciones o;
    // Larger than a pipe's buffer, with the child writing while it reads.
    o.entrada = std::string(300000, 'x') + "fin";
    auto r = hijos::ejecutar({"cat"}, std::chrono::milliseconds(5000), o);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida.size(), 300003u);
    EXPECT_EQ(r.salida.substr(r.salida.size() - 3), "fin");

    // A child that leaves a helper behind holding its output (as a clipboard
    // owner does): only the child's own end is waited for.
    hijos::Opciones sin_salida;
    sin_salida.entrada = "hola";
    sin_salida.capturar = false;
    const auto inicio = std::chrono::steady_clock::now();
    // The shell leaves with 3 at once while its sleep lives on for 5 seconds; finishing in under 3
    // proves that the sleep was not waited for.
    r = hijos::ejecutar({"sh", "-c", "cat >/dev/null; sleep 5 & exit 3"}, std::chrono::milliseconds(4000), sin_salida);
    EXPECT_FALSE(r.agotado);
    EXPECT_EQ(r.codigo, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
    // With capture off there is no output to watch, and the time limit must still work.
    r = hijos::ejecutar({"sleep", "5"}, 200ms, sin_salida);
    EXPECT_TRUE(r.agotado);
}
