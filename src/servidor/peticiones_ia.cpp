/*
 * Filters the usage summary down to the cards whose ids are not hidden, and opens a provider's
 * usage page in two steps. The first step turns the message into an address taken from the
 * provider table, and the second hands that address to the browser. The tablet only names a
 * provider; its text is not used as the address.
 */
#include "servidor/peticiones_ia.hpp"

#include "comun/documento.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/mensajes.hpp"
#include "modulos/uso_ia.hpp"
#include "plataforma/abrir.hpp"

namespace kestrin::servidor::peticiones_ia {

Resultado uso_claude(Tablet&, const Json&) {
    const Json resumen = uso_ia::resumen();
    const Json ocultas = ajustes::leer(documento::instantanea()->doc())["uso_ia"]["ocultas"];
    Json tarjetas = Json::array();
    for (const auto& c : resumen.at("tarjetas")) {
        bool oculta = false;
        // With hidden ids "a" and "b", card "b" stays false at "a", turns true at "b" and is left
        // out.
        for (const auto& o : ocultas) oculta = oculta || o == c.at("id");
        if (!oculta) tarjetas.push_back(c);
    }
    return respuesta(mensajes::uso_claude(Json{{"tarjetas", std::move(tarjetas)}}));
}

Paso<std::string> preparar_abrir_uso_claude(Tablet&, const Json& mensaje) {
    const Json& ia = valores::miembro(mensaje, "ia");
    const std::string id = valores::verdad(ia) ? valores::texto_de(ia) : "claude";
    const uso_ia::Proveedor* p = uso_ia::proveedor(id);
    // An unknown id gives a null pointer, so this is tested before `web` is read.
    if (p == nullptr || !p->web) return {};
    return std::string(*p->web);
}

Resultado abrir_uso_claude(Tablet&, const Json&, const std::string& url) {
    // Starting the browser is a child process.
    try {
        plataforma::abrir::web(url);
    } catch (const std::exception& e) {
        return solo_aviso(std::string("Error: ") + e.what());
    }
    return solo_aviso("Abierto en el navegador del PC");
}

}  // namespace kestrin::servidor::peticiones_ia
