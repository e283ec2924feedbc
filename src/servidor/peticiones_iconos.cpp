/*
 * Hands two icon requests to a worker: one works out the automatic icon from three text fields,
 * the other stores an uploaded image and returns the storing call's text as a notice.
 */
#include "servidor/peticiones_iconos.hpp"

#include "modulos/iconos.hpp"
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_iconos {

using peticiones_config::campo_texto;

Resultado icono_previa(Tablet&, const Json& mensaje) {
    // Filled here and then moved into the job, which so owns its fields.
    Json registro = Json::object();
    for (const char* clave : {"accion", "valor", "si_no_esta"}) registro[clave] = campo_texto(mensaje, clave, "");
    // Making the icon may read program files or go to the web.
    Resultado previa = en_trabajador([registro = std::move(registro)] {
        Json r = Json::object();
        r["tipo"] = "icono_previa";
        // Set first, so the key is in the reply even when no icon is found.
        r["datos"] = nullptr;
        if (auto archivo = iconos::icono_auto(registro)) r["datos"] = iconos::como_data_url(*archivo);
        return respuesta(std::move(r));
    });
    previa.descarga = true;
    return previa;
}

Resultado subir_icono(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] {
        return solo_aviso(iconos::guardar_subida(campo_texto(mensaje, "id", ""), campo_texto(mensaje, "datos", "")));
    });
}

}  // namespace kestrin::servidor::peticiones_iconos
