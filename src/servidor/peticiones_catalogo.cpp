/*
 * Serves the button editor's two requests by wrapping what the catalogue module returns in a
 * message for the asking tablet.
 */
#include "servidor/peticiones_catalogo.hpp"

#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/mensajes.hpp"

namespace kestrin::servidor::peticiones_catalogo {

Resultado catalogo(Tablet&, const Json& mensaje) {
    // Steam's and the launcher's files, the Start menu and the windows.
    return respuesta(mensajes::catalogo(catalogo::para_tablet(catalogo::lista(valores::verdad(mensaje, "refrescar")))));
}

Resultado carpeta(Tablet&, const Json& mensaje) {
    const Json& ruta = valores::miembro(mensaje, "ruta");
    Json listado;
    try {
        // A false `ruta` is passed on as ""; a value that is no string goes in as its text form.
        listado = catalogo::listar_carpeta(valores::verdad(ruta) ? valores::texto_de(ruta) : "");
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    }
    return respuesta(mensajes::carpeta(std::move(listado)));
}

}  // namespace kestrin::servidor::peticiones_catalogo
