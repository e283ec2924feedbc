#pragma once
// Process and system statistics: processor and memory use, free disk space,
// network byte totals, battery, uptime, process count and the slow sensors
// (graphics card, temperatures).
//  - linux:   /proc, /sys (hwmon, thermal, power_supply, drm), statvfs and
//             nvidia-smi when it is on PATH;
//  - ninguna: nothing can be read (0 for the two usages, none for the rest);
//  - falsa:   the object "estadisticas" of the fake desktop's state, keys
//             "cpu", "ram", "discos" {letter: free bytes}, "red" {"recibidos",
//             "enviados"}, "bateria" {"porcentaje", "enchufada"} or null,
//             "encendido" (seconds), "procesos" (count), "gpu", "temp_gpu",
//             "gpu_contador", "temp_cpu"; a missing key reads as unavailable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::plataforma::estadisticas {

// System-wide processor use in percent since the previous sample taken by any
// caller of the process; the very first sample reads 0. Never waits.
double uso_cpu();
// Physical memory in use, in percent.
double uso_memoria();

// Free bytes of a drive given by its upper-case letter; none when the drive
// does not exist. On Linux drive C is the root file system.
std::optional<std::uint64_t> disco_libre(std::string_view letra);

struct BytesRed {
    std::uint64_t recibidos = 0;
    std::uint64_t enviados = 0;
};
// Bytes received and sent since boot over every network interface.
std::optional<BytesRed> bytes_red();

struct Bateria {
    double porcentaje = 0;
    bool enchufada = false;  // runs on mains power
};
// The battery, or none on a PC without one.
std::optional<Bateria> bateria();

// Seconds since the PC started.
std::optional<double> segundos_encendido();
// Number of processes running on the PC.
std::optional<std::size_t> numero_procesos();

// ---- Slow sensors: may start a child process, never on the event loop ----

struct Grafica {
    std::optional<double> uso;          // percent
    std::optional<double> temperatura;  // degrees Celsius
};
// nvidia-smi's first card; both none when the tool is not on PATH (then it is
// not started) or fails in any way.
Grafica nvidia();
// Use of any graphics card, without temperature (linux: the first card's
// gpu_busy_percent), or none.
std::optional<double> uso_grafica();
// Processor temperature in whole degrees Celsius (halves to even), or none.
std::optional<std::int64_t> temperatura_cpu();

// What a desktop answers; the defaults are a system where nothing can be read.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual double uso_cpu() { return 0.0; }
    virtual double uso_memoria() { return 0.0; }
    virtual std::optional<std::uint64_t> disco_libre(std::string_view) { return std::nullopt; }
    virtual std::optional<BytesRed> bytes_red() { return std::nullopt; }
    virtual std::optional<Bateria> bateria() { return std::nullopt; }
    virtual std::optional<double> segundos_encendido() { return std::nullopt; }
    virtual std::optional<std::size_t> numero_procesos() { return std::nullopt; }
    virtual Grafica nvidia() { return {}; }
    virtual std::optional<double> uso_grafica() { return std::nullopt; }
    virtual std::optional<std::int64_t> temperatura_cpu() { return std::nullopt; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::estadisticas
