#include "servidor/peticiones_iconos.hpp"

#include "modulos/iconos.hpp"
#include "modulos/mensajes.hpp"
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_iconos {

using peticiones_config::campo_texto;

Resultado icono_previa(Tablet&, const Json& mensaje) {
    Json registro = Json::object();
    for (const char* clave : {"accion", "valor", "si_no_esta"}) registro[clave] = campo_texto(mensaje, clave, "");
    // Making the icon may read program files or go to the web.
    Json datos = nullptr;
    if (auto archivo = iconos::icono_auto(registro)) datos = iconos::como_data_url(*archivo);
    return respuesta(mensajes::icono_previa(std::move(datos)));
}

Resultado subir_icono(Tablet&, const Json& mensaje) {
    return solo_aviso(iconos::guardar_subida(campo_texto(mensaje, "id", ""), campo_texto(mensaje, "datos", "")));
}

}  // namespace kestrin::servidor::peticiones_iconos
