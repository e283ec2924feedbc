/*
 * Simulates the network from the state: interfaces come from an array of objects, and the adapter
 * descriptions from a value that may be text or any other JSON.
 */
#include "comun/json.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/red.hpp"

namespace kestrin::plataforma::falsa {

using red::Interfaz;

namespace {

class Red final : public red::Escritorio {
public:
    std::vector<Interfaz> interfaces() override {
        std::vector<Interfaz> r;
        Json lista = estado("interfaces");
        if (!lista.is_array()) return r;
        for (const auto& e : lista) {
            // The name is the one required field; an entry without it is skipped whole.
            if (!e.is_object() || !e.contains("nombre") || !e["nombre"].is_string()) continue;
            Interfaz i;
            i.nombre = e["nombre"].get<std::string>();
            if (e.contains("arriba") && e["arriba"].is_boolean()) i.arriba = e["arriba"].get<bool>();
            if (e.contains("direcciones") && e["direcciones"].is_array())
                for (const auto& d : e["direcciones"])
                    if (d.is_string() && d.get<std::string>().find(':') == std::string::npos)
                        i.ipv4.push_back(d.get<std::string>());
            r.push_back(std::move(i));
        }
        return r;
    }

    std::optional<std::string> adaptadores() override {
        // Recorded before the state is read, so the query shows up even when there is no answer.
        registrar("descripciones_red");
        Json v = estado("adaptadores");
        if (v.is_null()) return std::nullopt;
        if (v.is_string()) return v.get<std::string>();
        // Anything but text is handed over as compact JSON, so the state can hold an object
        // directly.
        return json::escribir_compacto(v);
    }
};

}  // namespace

red::Escritorio& red() {
    static Red r;
    return r;
}

}  // namespace kestrin::plataforma::falsa
