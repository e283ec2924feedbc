/*
 * Checks the machine readings in est against known input, on two backends. The Linux tests write
 * /proc and /sys files into a temporary folder, point the backend's roots there, and compare each
 * reading with a figure worked out by hand from those files. CPU use is the one reading with
 * memory: it compares two samples, so the order of writes and calls matters there. The nvidia
 * tests cover the parsing of the tool's output and its lookup through PATH, and the last test
 * takes the readings from the fake backend's estado.json.
 */
#include "plataforma/estadisticas.hpp"
#include "plataforma/linux/estadisticas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "apoyo/apoyo.hpp"
#include "comun/json.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace est = plataforma::estadisticas;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a test can name a deep path such as
// sys/class/thermal/thermal_zone0/type directly. Tests call it again on the same path to replace
// the contents between two readings.
void archivo(const fs::path& ruta, const std::string& contenido) {
    fs::create_directories(ruta.parent_path());
    pruebas::escribir(ruta, contenido);
}

// A machine's /proc and /sys in a temporary folder, read by the linux backend.
class EstadisticasLinux : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal carpeta;
    fs::path proc = carpeta / "proc";
    fs::path sys = carpeta / "sys";
    // The backend is chosen before the roots are set, and both root folders exist but are empty,
    // so each test starts from a machine that reports nothing and adds only the files it needs.
    void SetUp() override {
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        fs::create_directories(proc);
        fs::create_directories(sys);
        est::fijar_raices_para_tests(proc, sys, carpeta.ruta());
    }
    // Empty paths take the place of the three roots, so a later test does not go on reading from
    // the folder of one that has ended.
    void TearDown() override { est::fijar_raices_para_tests({}, {}, {}); }
};

}  // namespace

TEST_F(EstadisticasLinux, ProcesadorMemoriaRedEncendidoYProcesos) {
    // The first sample reads 0; the next covers the time since: 300 busy of 400.
    archivo(proc / "stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4\n");
    EXPECT_EQ(est::uso_cpu(), 0.0);
    // User and system time grow by 150 each and idle by 100, which makes 300 busy ticks out of
    // 400, or 75 %. The cpu0 line of the first sample must not be mixed into the total.
    archivo(proc / "stat", "cpu  250 0 250 900 0 0 0 0 0 0\n");
    EXPECT_DOUBLE_EQ(est::uso_cpu(), 75.0);
    // No time passed: 0, not a division by zero.
    EXPECT_EQ(est::uso_cpu(), 0.0);

    // Use is counted from MemAvailable, not MemFree: (1000 - 250) / 1000 is 75 %, while MemFree
    // would give 90 %.
    archivo(proc / "meminfo", "MemTotal:       1000 kB\nMemFree:         100 kB\nMemAvailable:    250 kB\n");
    EXPECT_DOUBLE_EQ(est::uso_memoria(), 75.0);

    // Two heading lines come before the data and must be passed over. In each row the first number
    // after the colon is bytes received and the ninth is bytes sent.
    archivo(proc / "net" / "dev",
            "Inter-|   Receive                                                |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
            "carrier compressed\n"
            "    lo:    3000      29    0    0    0     0          0         0     3000      29    0    0    0     0   "
            "    0          0\n"
            "  eth0: 1000000 10 0 0 0 0 0 0 20000 5 0 0 0 0 0 0\n");
    auto red = est::bytes_red();
    ASSERT_TRUE(red);
    // The loopback interface is part of the sum: 3000 + 1000000 received and 3000 + 20000 sent.
    EXPECT_EQ(red->recibidos, 1003000u);
    EXPECT_EQ(red->enviados, 23000u);

    archivo(proc / "uptime", "90061.57 17408.17\n");
    EXPECT_DOUBLE_EQ(*est::segundos_encendido(), 90061.57);

    // Only folders whose name is a number are processes, so 1, 42 and 777 count. The names self
    // and sys do not, nor does the net folder made above for the network reading.
    for (auto d : {"1", "42", "self", "sys", "777"}) fs::create_directories(proc / d);
    EXPECT_EQ(est::numero_procesos(), 3u);
}

TEST_F(EstadisticasLinux, FaltanArchivos) {
    // With empty roots, readings that return a plain number fall back to 0, while those that
    // return an optional stay empty, so a caller can tell "not known" from a real zero.
    EXPECT_EQ(est::uso_cpu(), 0.0);
    EXPECT_EQ(est::uso_memoria(), 0.0);
    EXPECT_FALSE(est::bytes_red());
    EXPECT_FALSE(est::segundos_encendido());
    EXPECT_FALSE(est::bateria());
    EXPECT_FALSE(est::temperatura_cpu());
    EXPECT_FALSE(est::uso_grafica());
    // Only drive C exists on Linux, and it is readable.
    EXPECT_TRUE(est::disco_libre("C"));
    EXPECT_FALSE(est::disco_libre("D"));
}

TEST_F(EstadisticasLinux, Bateria) {
    const fs::path ps = sys / "class" / "power_supply";
    archivo(ps / "BAT0" / "type", "Battery\n");
    archivo(ps / "BAT0" / "capacity", "86\n");
    // The energy pair gives a finer charge than capacity does: 43250000 / 50000000 is 86.5 %,
    // against the rounded 86 in the capacity file.
    archivo(ps / "BAT0" / "energy_now", "43250000\n");
    archivo(ps / "BAT0" / "energy_full", "50000000\n");
    archivo(ps / "BAT0" / "status", "Discharging\n");
    archivo(ps / "AC" / "type", "Mains\n");
    archivo(ps / "AC" / "online", "0\n");
    auto b = est::bateria();
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->porcentaje, 86.5);
    // The mains supply decides whether the machine is plugged in, so online going from 0 to 1
    // flips the answer although the battery still says Discharging.
    EXPECT_FALSE(b->enchufada);
    archivo(ps / "AC" / "online", "1\n");
    EXPECT_TRUE(est::bateria()->enchufada);
    // Without a mains supply the battery's own status tells.
    fs::remove_all(ps / "AC");
    // Without energy_now the ratio cannot be formed, and the charge falls back to the 86 in
    // capacity.
    fs::remove(ps / "BAT0" / "energy_now");
    archivo(ps / "BAT0" / "status", "Charging\n");
    b = est::bateria();
    EXPECT_DOUBLE_EQ(b->porcentaje, 86.0);
    EXPECT_TRUE(b->enchufada);
    // A mains supply alone (a desktop PC) is no battery.
    fs::remove_all(ps / "BAT0");
    archivo(ps / "AC" / "type", "Mains\n");
    EXPECT_FALSE(est::bateria());
}

TEST_F(EstadisticasLinux, TemperaturaDelProcesador) {
    const fs::path th = sys / "class" / "thermal";
    archivo(th / "thermal_zone0" / "type", "iwlwifi_1\n");
    archivo(th / "thermal_zone0" / "temp", "61000\n");
    // A sensor of another device is never the processor.
    EXPECT_FALSE(est::temperatura_cpu());
    archivo(th / "thermal_zone1" / "type", "acpitz\n");
    archivo(th / "thermal_zone1" / "temp", "27850\n");
    // Files hold thousandths of a degree: 27850 is 27.85, which rounds to 28.
    EXPECT_EQ(est::temperatura_cpu(), 28);
    archivo(th / "thermal_zone2" / "type", "x86_pkg_temp\n");
    archivo(th / "thermal_zone2" / "temp", "44500\n");
    EXPECT_EQ(est::temperatura_cpu(), 44);  // the processor's zone before ACPI, halves to even

    // hwmon comes first: the package sensor, even when listed after the cores.
    const fs::path hw = sys / "class" / "hwmon";
    archivo(hw / "hwmon0" / "name", "nvme\n");
    archivo(hw / "hwmon0" / "temp1_input", "39000\n");
    archivo(hw / "hwmon1" / "name", "coretemp\n");
    archivo(hw / "hwmon1" / "temp2_input", "41000\n");
    archivo(hw / "hwmon1" / "temp2_label", "Core 0\n");
    archivo(hw / "hwmon1" / "temp1_input", "45500\n");
    archivo(hw / "hwmon1" / "temp1_label", "Package id 0\n");
    // The package sensor reads 45.5 and rounds to the even 46; the nvme drive's 39 is passed over.
    EXPECT_EQ(est::temperatura_cpu(), 46);
    fs::remove(hw / "hwmon1" / "temp1_input");
    // With the package reading gone, the core's 41 answers. It still goes before the thermal zone,
    // which would give 44.
    EXPECT_EQ(est::temperatura_cpu(), 41);
}

TEST_F(EstadisticasLinux, GraficaPorDrm) {
    // This folder belongs to a connector of the card, not to the card itself. Its 99 must be
    // ignored in favour of the 12 under card0.
    archivo(sys / "class" / "drm" / "card0-HDMI-A-1" / "device" / "gpu_busy_percent", "99\n");
    archivo(sys / "class" / "drm" / "card0" / "device" / "gpu_busy_percent", "12\n");
    EXPECT_EQ(est::uso_grafica(), 12.0);
}

TEST(Nvidia, Interpretar) {
    struct Caso {
        const char* salida;
        std::optional<double> uso, temp;
    };
    // The first line must hold exactly two numeric fields. One bad field empties both values, so
    // "[N/A], 55" does not yield a temperature alone.
    const Caso casos[] = {
        {"37, 55\n", 37.0, 55.0},
        {"  12.5 ,61\n80, 70\n", 12.5, 61.0},  // only the first card counts
        {"[N/A], 55\n", std::nullopt, std::nullopt},
        {"37\n", std::nullopt, std::nullopt},
        {"37, 55, 1\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : casos) {
        auto g = est::interpretar_nvidia(c.salida);
        EXPECT_EQ(g.uso, c.uso) << c.salida;
        EXPECT_EQ(g.temperatura, c.temp) << c.salida;
    }
}

TEST(Nvidia, SoloCuandoEstaEnElPath) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::CarpetaTemporal carpeta;
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string viejo = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", carpeta.ruta().c_str(), 1);
    // PATH now holds just an empty folder, so no nvidia-smi can be found even on a machine that
    // has one installed.
    auto g = est::nvidia();
    EXPECT_FALSE(g.uso);
    EXPECT_FALSE(g.temperatura);
    // A stand-in tool that records its arguments.
    const fs::path herramienta = carpeta / "nvidia-smi";
    // The script writes its arguments beside itself and prints a fixed answer. Its folder goes
    // first in PATH to win over an installed tool, and the old PATH stays behind it because the
    // script needs dirname.
    pruebas::escribir(herramienta, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\necho '37, 55'\n");
    ::chmod(herramienta.c_str(), 0755);
    ::setenv("PATH", (carpeta.ruta().string() + ":" + viejo).c_str(), 1);
    g = est::nvidia();
    ::setenv("PATH", viejo.c_str(), 1);
    EXPECT_EQ(g.uso, 37.0);
    EXPECT_EQ(g.temperatura, 55.0);
    // The shell's echo joins the arguments with spaces and ends with a newline, so this comparison
    // fixes the options, their order and their number.
    EXPECT_EQ(pruebas::leer(carpeta / "args"),
              "--query-gpu=utilization.gpu,temperature.gpu --format=csv,noheader,nounits\n");
}

TEST(EstadisticasFalsa, DelEstado) {
    pruebas::CarpetaTemporal carpeta;
    ::setenv("KESTRIN_PLATAFORMA_FALSA", carpeta.ruta().c_str(), 1);
    plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
    // No estado.json exists yet, so the fake backend has nothing to report: numbers read 0 and
    // optionals are empty.
    EXPECT_EQ(est::uso_cpu(), 0.0);
    EXPECT_FALSE(est::bateria());
    EXPECT_FALSE(est::disco_libre("C"));
    pruebas::escribir(carpeta / "estado.json", R"({"estadisticas": {"cpu": 36.5, "ram": 50, "discos": {"D": 1073741824},
        "red": {"recibidos": 10, "enviados": 20}, "bateria": {"porcentaje": 86.5, "enchufada": true},
        "encendido": 3599, "procesos": 7, "gpu": 37, "temp_gpu": null, "gpu_contador": 12.5, "temp_cpu": 44.5}})");
    // The state written after the first readings is seen at once. Two graphics figures are kept
    // apart: gpu feeds nvidia().uso with 37, and gpu_contador feeds uso_grafica() with 12.5. A
    // null, as in temp_gpu, reads as an empty optional, and a drive not listed in discos, such as
    // C, does too.
    EXPECT_EQ(est::uso_cpu(), 36.5);
    EXPECT_EQ(est::uso_memoria(), 50.0);
    EXPECT_EQ(est::disco_libre("D"), 1073741824u);
    EXPECT_FALSE(est::disco_libre("C"));
    EXPECT_EQ(est::bytes_red()->enviados, 20u);
    EXPECT_TRUE(est::bateria()->enchufada);
    EXPECT_EQ(est::segundos_encendido(), 3599.0);
    EXPECT_EQ(est::numero_procesos(), 7u);
    EXPECT_EQ(est::nvidia().uso, 37.0);
    EXPECT_FALSE(est::nvidia().temperatura);
    EXPECT_EQ(est::uso_grafica(), 12.5);
    // Halves go to the even number here as well, so 44.5 reads as 44.
    EXPECT_EQ(est::temperatura_cpu(), 44);
    ::unsetenv("KESTRIN_PLATAFORMA_FALSA");
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
}
