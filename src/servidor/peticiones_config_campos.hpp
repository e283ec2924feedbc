#pragma once
// Reading the fields of a tablet message, shared by the configuration requests.
#include <optional>
#include <string>

#include "comun/json.hpp"
#include "comun/valores.hpp"

namespace kestrin::servidor::peticiones_config {

// A field read as text: missing gives `defecto`, a value of another kind its text form.
inline std::string campo_texto(const Json& mensaje, const char* clave, const std::string& defecto) {
    if (!mensaje.is_object() || !mensaje.contains(clave)) return defecto;
    const Json& v = mensaje.at(clave);
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

// Runs one change of the document: the message of the value error or the
// document error it raised, or none when it went through.
template <class F>
std::optional<std::string> fallo_de(F&& cambio) {
    try {
        cambio();
    } catch (const ErrorValidacion& e) {
        return e.what();
    } catch (const ErrorJson& e) {
        return e.what();
    }
    return std::nullopt;
}

}  // namespace kestrin::servidor::peticiones_config
