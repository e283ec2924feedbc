/*
 * Passes each free statistics function on to the backend that escritorio() returns, asked for
 * again on every call, so this layer keeps no sample or cache of its own. Empty optionals and
 * exceptions reach the caller unchanged.
 */
#include "plataforma/estadisticas.hpp"

namespace kestrin::plataforma::estadisticas {

double uso_cpu() { return escritorio().uso_cpu(); }
double uso_memoria() { return escritorio().uso_memoria(); }
std::optional<std::uint64_t> disco_libre(std::string_view letra) { return escritorio().disco_libre(letra); }
std::optional<BytesRed> bytes_red() { return escritorio().bytes_red(); }
std::optional<Bateria> bateria() { return escritorio().bateria(); }
std::optional<double> segundos_encendido() { return escritorio().segundos_encendido(); }
std::optional<std::size_t> numero_procesos() { return escritorio().numero_procesos(); }
Grafica nvidia() { return escritorio().nvidia(); }
std::optional<double> uso_grafica() { return escritorio().uso_grafica(); }
std::optional<std::int64_t> temperatura_cpu() { return escritorio().temperatura_cpu(); }

}  // namespace kestrin::plataforma::estadisticas
