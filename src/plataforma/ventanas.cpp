#include "plataforma/ventanas.hpp"

#include "comun/json.hpp"
#include "comun/valores.hpp"
#include "plataforma/falsa_fallos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::ventanas {

namespace {

bool falsa() { return backend() == Backend::FALSA; }

Json ventana_falsa(std::int64_t id) {
    Json l = falsa::estado("ventanas");
    if (l.is_array())
        for (const auto& v : l)
            if (v.is_object() && v.value("id", Json()) == Json(id)) return v;
    return Json();
}

}  // namespace

bool disponible() { return falsa(); }

std::int64_t delante() {
    if (!falsa()) return 0;
    Json d = falsa::estado("delante");
    return d.is_number_integer() ? d.get<std::int64_t>() : 0;
}

std::string clase(std::int64_t ventana) {
    if (!falsa()) return "";
    Json v = ventana_falsa(ventana);
    Json c = valores::miembro(v, "clase");
    return c.is_string() ? valores::cortar(c.get<std::string>(), 63) : "";
}

std::uint32_t pid_de(std::int64_t ventana) {
    if (!falsa() || ventana == 0) return 0;
    Json p = valores::miembro(ventana_falsa(ventana), "pid");
    return p.is_number_unsigned() ? p.get<std::uint32_t>() : 0;
}

std::vector<Ventana> todas() {
    std::vector<Ventana> r;
    if (!falsa()) return r;
    Json l = falsa::estado("ventanas");
    if (!l.is_array()) return r;
    for (const auto& v : l) {
        if (!v.is_object() || !v.value("id", Json()).is_number_integer()) continue;
        Ventana w;
        w.id = v["id"].get<std::int64_t>();
        Json p = valores::miembro(v, "pid");
        w.pid = p.is_number_unsigned() ? p.get<std::uint32_t>() : 0;
        w.visible = valores::verdad(v, "visible");
        Json t = valores::miembro(v, "titulo");
        w.con_titulo = t.is_string() && !t.get<std::string>().empty();
        w.minimizada = valores::verdad(v, "minimizada");
        r.push_back(w);
    }
    return r;
}

void enfocar(std::int64_t ventana, bool restaurar) {
    if (!falsa()) return;
    falsa::fallar_si_toca("enfocar");
    falsa::registrar("enfocar", {{"ventana", ventana}, {"restaurar", restaurar}});
}

}  // namespace kestrin::plataforma::ventanas
