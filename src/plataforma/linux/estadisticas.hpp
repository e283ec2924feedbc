#pragma once
// What the Linux backend of the statistics reads beyond the interface: how
// nvidia-smi's answer reads, and where /proc, /sys and drive C are found.
#include <filesystem>
#include <string_view>

#include "plataforma/estadisticas.hpp"

namespace kestrin::plataforma::estadisticas {

// nvidia-smi's output to the pair: the first line, exactly two numbers
// separated by ",", blanks allowed around each; anything else gives both none.
Grafica interpretar_nvidia(std::string_view salida);
// For tests: read /proc, /sys and drive C from other folders (empty: the real ones).
void fijar_raices_para_tests(const std::filesystem::path& proc, const std::filesystem::path& sys,
                             const std::filesystem::path& disco_c = {});

}  // namespace kestrin::plataforma::estadisticas
