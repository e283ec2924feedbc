// The executable's path of a process.
#include "plataforma/procesos.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
namespace pp = plataforma::procesos;

class RutaDelProceso : public pruebas::EscritorioFalso {};

TEST_F(RutaDelProceso, EnLinuxLaDeProcYEnLaFalsaSuExe) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    const auto propia = pp::ruta(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(propia);
    EXPECT_EQ(*propia, std::filesystem::read_symlink("/proc/self/exe").string());
    // The name is the last component of the executable's path.
    EXPECT_EQ(pp::nombre(static_cast<std::uint32_t>(::getpid())), std::filesystem::path(*propia).filename().string());
    EXPECT_EQ(pp::ruta(0), std::nullopt);
    // Neither 0 nor this number can be a process: Linux pids stop at 4194304 at most.
    EXPECT_EQ(pp::ruta(4'000'000'000u), std::nullopt);

    plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
    // Process 8 is listed without an exe and 9 is not listed. Both give nullopt, so a caller
    // cannot tell the two cases apart.
    estado({{"procesos", {{{"pid", 7}, {"nombre", "a"}, {"exe", "/opt/a"}}, {{"pid", 8}, {"nombre", "b"}}}}});
    EXPECT_EQ(pp::ruta(7), "/opt/a");
    EXPECT_EQ(pp::ruta(8), std::nullopt);
    EXPECT_EQ(pp::ruta(9), std::nullopt);
}
