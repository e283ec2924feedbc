/*
 * Simulates the window list from the state: the "ventanas" array describes the windows and
 * "delante" names the one in front. Lookups go by id through ventana_falsa, while todas converts
 * the whole array. Focusing a window only records the request, so "delante" stays as it was until
 * the state is rewritten.
 */
#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/ventanas.hpp"

namespace kestrin::plataforma::falsa {

using ventanas::Ventana;

namespace {

// The first entry with the id wins. An unknown id gives null, which the callers turn into an empty
// class or pid 0.
Json ventana_falsa(std::int64_t id) {
    Json l = estado("ventanas");
    if (l.is_array())
        for (const auto& v : l)
            if (v.is_object() && v.value("id", Json()) == Json(id)) return v;
    return Json();
}

class Ventanas final : public ventanas::Escritorio {
public:
    bool disponible() override { return true; }

    std::int64_t delante() override {
        Json d = estado("delante");
        // 0 means that no window is in front.
        return d.is_number_integer() ? d.get<std::int64_t>() : 0;
    }

    std::string clase(std::int64_t ventana) override {
        Json v = ventana_falsa(ventana);
        Json c = valores::miembro(v, "clase");
        return c.is_string() ? valores::cortar(c.get<std::string>(), 63) : "";
    }

    std::uint32_t pid_de(std::int64_t ventana) override {
        Json p = valores::miembro(ventana_falsa(ventana), "pid");
        return p.is_number_unsigned() ? p.get<std::uint32_t>() : 0;
    }

    std::vector<Ventana> todas() override {
        std::vector<Ventana> r;
        Json l = estado("ventanas");
        if (!l.is_array()) return r;
        for (const auto& v : l) {
            // value gives null for a missing id, so this one test drops both missing and
            // non-integer ids and makes v["id"] below valid.
            if (!v.is_object() || !v.value("id", Json()).is_number_integer()) continue;
            Ventana w;
            w.id = v["id"].get<std::int64_t>();
            Json p = valores::miembro(v, "pid");
            // 0 stands for an unknown pid, the same answer as pid_de gives.
            w.pid = p.is_number_unsigned() ? p.get<std::uint32_t>() : 0;
            w.visible = valores::verdad(v, "visible");
            Json t = valores::miembro(v, "titulo");
            // Only whether there is a title is kept; an empty one counts as none.
            w.con_titulo = t.is_string() && !t.get<std::string>().empty();
            w.minimizada = valores::verdad(v, "minimizada");
            Json d = valores::miembro(v, "dueno");
            w.dueno = d.is_number_integer() ? d.get<std::int64_t>() : 0;
            r.push_back(w);
        }
        return r;
    }

    void enfocar(std::int64_t ventana, bool restaurar) override {
        // Throws before recording, so the record holds only focus requests that went through.
        fallar_si_toca("enfocar");
        registrar("enfocar", {{"ventana", ventana}, {"restaurar", restaurar}});
    }
};

}  // namespace

ventanas::Escritorio& ventanas() {
    static Ventanas v;
    return v;
}

}  // namespace kestrin::plataforma::falsa
