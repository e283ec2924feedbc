/*
 * Serves the statistics from the "estadisticas" object of the fake state, read again on each call.
 * falso() fetches one key, falso_real() accepts it only if it is a number, and the class adds the
 * checks each reading needs. A value of the wrong kind mostly reads as unavailable, or as 0 for
 * the two usages.
 */
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/estadisticas.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

using estadisticas::Bateria;
using estadisticas::BytesRed;
using estadisticas::Grafica;

namespace {

Json falso(std::string_view clave) {
    Json e = estado("estadisticas");
    if (!e.is_object()) return Json();
    auto it = e.find(clave);
    // Returned as a copy, since e and all it holds end with this call.
    return it == e.end() ? Json() : *it;
}

std::optional<double> falso_real(std::string_view clave) {
    Json v = falso(clave);
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

class Estadisticas final : public estadisticas::Escritorio {
public:
    double uso_cpu() override { return falso_real("cpu").value_or(0.0); }
    double uso_memoria() override { return falso_real("ram").value_or(0.0); }

    std::optional<std::uint64_t> disco_libre(std::string_view letra) override {
        Json d = falso("discos");
        if (!d.is_object()) return std::nullopt;
        auto it = d.find(std::string(letra));
        // Negative values are refused before the conversion, because -1 would turn into a huge
        // unsigned count. A fraction is cut: 1500.7 gives 1500 bytes.
        if (it == d.end() || !it->is_number() || it->get<double>() < 0) return std::nullopt;
        return it->get<std::uint64_t>();
    }

    std::optional<BytesRed> bytes_red() override {
        // Kept in a named variable because a and b may refer into it.
        Json r = falso("red");
        const Json& a = valores::miembro(r, "recibidos");
        const Json& b = valores::miembro(r, "enviados");
        // Both totals are needed; one alone gives none.
        if (!a.is_number() || !b.is_number()) return std::nullopt;
        return BytesRed{a.get<std::uint64_t>(), b.get<std::uint64_t>()};
    }

    std::optional<Bateria> bateria() override {
        Json b = falso("bateria");
        const Json& p = valores::miembro(b, "porcentaje");
        // A null battery and a missing key both end here as no battery.
        if (!p.is_number()) return std::nullopt;
        return Bateria{p.get<double>(), valores::verdad(b, "enchufada")};
    }

    std::optional<double> segundos_encendido() override { return falso_real("encendido"); }

    std::optional<std::size_t> numero_procesos() override {
        Json n = falso("procesos");
        // Only an unsigned integer counts as a number of processes; -3 or 12.5 reads as none.
        if (!n.is_number_unsigned()) return std::nullopt;
        return n.get<std::size_t>();
    }

    // The two values are independent, so a card can report its use without a temperature.
    Grafica nvidia() override { return {falso_real("gpu"), falso_real("temp_gpu")}; }
    std::optional<double> uso_grafica() override { return falso_real("gpu_contador"); }

    std::optional<std::int64_t> temperatura_cpu() override {
        auto t = falso_real("temp_cpu");
        if (!t) return std::nullopt;
        // Rounding has to come before the cast, which alone would cut 54.9 to 54.
        return static_cast<std::int64_t>(valores::redondear(*t));
    }
};

}  // namespace

estadisticas::Escritorio& estadisticas() {
    static Estadisticas e;
    return e;
}

}  // namespace kestrin::plataforma::falsa
