#include "servidor/peticiones_catalogo.hpp"

#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"

namespace kestrin::servidor::peticiones_catalogo {

Resultado catalogo(Tablet&, const Json& mensaje) {
    // Steam's and the launcher's files, the Start menu and the windows.
    Json m = Json::object();
    m["tipo"] = "catalogo";
    m["lista"] = catalogo::para_tablet(catalogo::lista(valores::verdad(mensaje, "refrescar")));
    return respuesta(std::move(m));
}

Resultado carpeta(Tablet&, const Json& mensaje) {
    const Json& ruta = valores::miembro(mensaje, "ruta");
    Json listado;
    try {
        listado = catalogo::listar_carpeta(valores::verdad(ruta) ? valores::texto_de(ruta) : "");
    } catch (const ErrorValidacion& e) {
        return solo_aviso(e.what());
    }
    Json m = Json::object();
    m["tipo"] = "carpeta";
    for (auto it = listado.begin(); it != listado.end(); ++it) m[it.key()] = std::move(it.value());
    return respuesta(std::move(m));
}

}  // namespace kestrin::servidor::peticiones_catalogo
