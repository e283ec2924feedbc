#include "servidor/peticiones_vistas.hpp"

#include "comun/valores.hpp"
#include "servidor/empuje.hpp"

namespace kestrin::servidor::peticiones_vistas {

Resultado vista(Tablet& tablet, const Json& mensaje) {
    const Json& v = valores::miembro(mensaje, "valor");
    const std::string actual = v.is_null() ? std::string("botones") : valores::texto_de(v);
    tablet.vista->poner(actual);
    // The new view's data at once; the push task keeps it fresh.
    if (actual == "procesos")
        return en_trabajador([] {
            Json m = Json::object();
            m["tipo"] = "procesos";
            m["lista"] = empuje::fuentes().lista_procesos();
            return respuesta(std::move(m));
        });
    if (actual == "musica")
        return en_trabajador([] {
            Json m = Json::object();
            m["tipo"] = "mezclador";
            m["apps"] = empuje::fuentes().mezclador();
            return respuesta(std::move(m));
        });
    if (actual == "mezclador")
        return en_trabajador([] { return respuesta(empuje::mesa_de_mezclas(empuje::fuentes())); });
    return {};
}

}  // namespace kestrin::servidor::peticiones_vistas
