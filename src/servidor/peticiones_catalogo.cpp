#include "servidor/peticiones_catalogo.hpp"

#include "comun/valores.hpp"
#include "modulos/catalogo.hpp"

namespace kestrin::servidor::peticiones_catalogo {

Resultado catalogo(Tablet&, const Json& mensaje) {
    const bool refrescar = valores::verdad(mensaje, "refrescar");
    // Steam's and the launcher's files, the Start menu and the windows: off the loop.
    return en_trabajador([refrescar] {
        Json m = Json::object();
        m["tipo"] = "catalogo";
        m["lista"] = catalogo::para_tablet(catalogo::lista(refrescar));
        return respuesta(std::move(m));
    });
}

Resultado carpeta(Tablet&, const Json& mensaje) {
    const Json& ruta = valores::miembro(mensaje, "ruta");
    std::string texto = valores::verdad(ruta) ? valores::texto_de(ruta) : "";
    return en_trabajador([texto = std::move(texto)] {
        Json listado;
        try {
            listado = catalogo::listar_carpeta(texto);
        } catch (const ErrorValidacion& e) {
            return solo_aviso(e.what());
        }
        Json m = Json::object();
        m["tipo"] = "carpeta";
        for (auto it = listado.begin(); it != listado.end(); ++it) m[it.key()] = std::move(it.value());
        return respuesta(std::move(m));
    });
}

}  // namespace kestrin::servidor::peticiones_catalogo
