/*
 * Answers questions about processes from the state's "procesos" array, and takes the core count,
 * own pid, clock and user from keys of their own. The state is asked again at each call and
 * nothing is kept in between. Ending a process therefore only adds a line to the record: the
 * process stays listed until the state itself is rewritten. Missing or mistyped values give a
 * default, no value or the base class's answer.
 */
#include <algorithm>

#include "comun/json.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/procesos.hpp"

namespace kestrin::plataforma::falsa {

using procesos::Proceso;

namespace {

// This is also the owner of a listed process that names no "usuario", so such processes count as
// the user's own.
std::uint32_t usuario_falso() {
    Json u = estado("usuario");
    return u.is_number_unsigned() ? u.get<std::uint32_t>() : 1000;
}

std::vector<Proceso> lista_falsa() {
    std::vector<Proceso> r;
    Json l = estado("procesos");
    if (!l.is_array()) return r;
    for (const auto& e : l) {
        // The contains test must come first: reading a missing key of a const Json with [] is
        // undefined.
        if (!e.is_object() || !e.contains("pid") || !e["pid"].is_number_unsigned()) continue;
        Proceso p;
        p.pid = e["pid"].get<std::uint32_t>();
        // Each optional field is copied only when its type fits; otherwise the Proceso keeps its
        // default.
        if (e.contains("nombre") && e["nombre"].is_string()) p.nombre = e["nombre"].get<std::string>();
        if (e.contains("memoria") && e["memoria"].is_number()) p.memoria = e["memoria"].get<std::uint64_t>();
        if (e.contains("cpu") && e["cpu"].is_number()) p.cpu_segundos = e["cpu"].get<double>();
        if (e.contains("inicio") && e["inicio"].is_number()) p.inicio = e["inicio"].get<std::uint64_t>();
        r.push_back(std::move(p));
    }
    // Stable, so entries that repeat a pid keep the state's order and nombre finds the first of
    // them.
    std::stable_sort(r.begin(), r.end(), [](const Proceso& a, const Proceso& b) { return a.pid < b.pid; });
    return r;
}

class Procesos final : public procesos::Escritorio {
public:
    std::vector<Proceso> lista() override { return lista_falsa(); }

    std::optional<std::string> nombre(std::uint32_t pid) override {
        for (const auto& p : lista_falsa())
            if (p.pid == pid) return p.nombre;
        return std::nullopt;
    }

    std::optional<std::string> ruta(std::uint32_t pid) override {
        // Reads the raw state because lista_falsa does not carry "exe" over.
        Json l = estado("procesos");
        if (l.is_array())
            for (const auto& e : l)
                if (e.is_object() && e.value("pid", Json()) == Json(pid)) {
                    const Json x = e.value("exe", Json());
                    if (x.is_string()) return x.get<std::string>();
                    return std::nullopt;
                }
        return std::nullopt;
    }

    std::optional<int> nucleos() override {
        Json n = estado("nucleos");
        // Zero or a negative count is treated as unknown.
        if (n.is_number_integer() && n.get<int>() > 0) return n.get<int>();
        return std::nullopt;
    }

    std::uint32_t yo() override {
        Json y = estado("yo");
        if (y.is_number_unsigned()) return y.get<std::uint32_t>();
        return Escritorio::yo();
    }

    double reloj() override {
        Json r = estado("reloj");
        if (r.is_number()) return r.get<double>();
        return Escritorio::reloj();
    }

    std::optional<std::uint32_t> usuario(std::uint32_t pid) override {
        Json l = estado("procesos");
        if (l.is_array())
            for (const auto& e : l) {
                if (!e.is_object() || e.value("pid", Json()) != Json(pid)) continue;
                const Json u = e.value("usuario", Json());
                if (u.is_number_unsigned()) return u.get<std::uint32_t>();
                // No value is returned only for a pid that is not listed.
                return usuario_falso();
            }
        return std::nullopt;
    }

    std::uint32_t usuario_propio() override { return usuario_falso(); }

    bool terminar(std::uint32_t pid) override {
        Json l = estado("procesos");
        if (!l.is_array()) return false;
        for (const auto& e : l) {
            if (!e.is_object() || e.value("pid", Json()) != Json(pid)) continue;
            // An entry with "niega" true refuses to end: the caller gets the same false as for an
            // unlisted pid, and nothing is recorded.
            if (e.value("niega", false)) return false;
            registrar("cerrar_proceso", {{"pid", pid}, {"nombre", e.value("nombre", Json())}});
            return true;
        }
        return false;
    }

    void lanzar_linea(const std::string& linea) override {
        // The fault is checked first, so a command that fails never reaches the record.
        fallar_si_toca("comando");
        registrar("comando", {{"linea", linea}});
    }
};

}  // namespace

procesos::Escritorio& procesos() {
    static Procesos p;
    return p;
}

}  // namespace kestrin::plataforma::falsa
