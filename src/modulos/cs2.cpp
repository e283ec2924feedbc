#include "modulos/cs2.hpp"

#include <set>

#include "comun/valores.hpp"

namespace kestrin::cs2 {

// Only what the button road needs is read here: the command switch (on by
// default) and the bound key (F13 when the stored one is not allowed).
Json ajustes(const Json& config) {
    static const std::set<std::string> teclas = {"F13", "F14", "F15", "F16", "F17", "F18", "F19",
                                                 "F20", "F21", "F22", "F23", "F24", "SCROLLLOCK", "PAUSE"};
    const Json& seccion = valores::miembro(config, "cs2");
    const Json& comandos = valores::miembro(seccion, "comandos");
    const Json& tecla = valores::miembro(seccion, "tecla");
    Json r = Json::object();
    r["comandos"] = comandos.is_null() ? true : valores::verdad(comandos);
    r["tecla"] = tecla.is_string() && teclas.count(tecla.get<std::string>()) ? tecla.get<std::string>() : "F13";
    return r;
}

// No game-state feed reaches this build yet.
std::optional<Json> ultimo() { return std::nullopt; }

// The game's config folder cannot be found from this build yet.
std::string ejecutar(const std::string&, const std::string&, const std::string&) {
    return "No encuentro CS2 en este PC";
}

}  // namespace kestrin::cs2
