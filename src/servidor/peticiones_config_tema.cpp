// The `tema` request lives apart from the others: it is the only one that
// needs the theme catalogue.
#include "comun/valores.hpp"
#include "modulos/temas.hpp"
#include "comun/documento.hpp"
#include "servidor/peticiones_config.hpp"
#include "servidor/peticiones_config_campos.hpp"

namespace kestrin::servidor::peticiones_config {

Resultado tema(const Json& mensaje) {
    Resultado r;
    auto guardar = [&] {
        temas::guardar(documento::ARCHIVO_CONFIG(), campo_texto(mensaje, "id", ""),
                       valores::verdad(mensaje, "mis_colores"), campo_texto(mensaje, "iconos", "normal"));
    };
    if (auto fallo = fallo_de(guardar)) {
        r.aviso = *fallo;
        return r;
    }
    r.difundir_config = true;
    return r;
}

}  // namespace kestrin::servidor::peticiones_config
