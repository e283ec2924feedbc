#include "comun/hijos.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/apoyo.hpp"

using namespace kestrin;
using namespace std::chrono_literals;

TEST(Hijos, SalidaYCodigo) {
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
    for (int i = 0; i < 200 && !std::filesystem::exists(marca); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(marca));
    EXPECT_FALSE(hijos::lanzar_separado({"/no/existe"}));
}
