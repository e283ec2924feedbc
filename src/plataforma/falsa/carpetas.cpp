/*
 * Reads the known folders and the drives from the fake state, on each call. Entries without a
 * usable path are treated as absent, so callers receive no empty path from here.
 */
#include "comun/json.hpp"
#include "plataforma/carpetas.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

using carpetas::Disco;

namespace {

std::string texto_de(const Json& v) { return v.is_string() ? v.get<std::string>() : ""; }

class Carpetas final : public carpetas::Escritorio {
public:
    std::optional<std::string> conocida(std::string_view clave) override {
        const Json t = estado("carpetas_conocidas");
        // The key is checked before indexing because t is const, and indexing a const object with
        // a missing key is undefined. A missing key, a non-string and an empty string all give
        // none.
        const std::string r = t.is_object() && t.contains(clave) ? texto_de(t[std::string(clave)]) : "";
        if (r.empty()) return std::nullopt;
        return r;
    }

    std::vector<Disco> discos() override {
        std::vector<Disco> r;
        const Json l = estado("discos");
        // A drive needs a non-empty "ruta"; without a "nombre" it is kept with an empty name.
        if (l.is_array())
            for (const auto& d : l)
                if (d.is_object() && !texto_de(d.value("ruta", Json())).empty())
                    r.push_back({texto_de(d.value("nombre", Json())), texto_de(d["ruta"])});
        return r;
    }
};

}  // namespace

carpetas::Escritorio& carpetas() {
    static Carpetas c;
    return c;
}

}  // namespace kestrin::plataforma::falsa
