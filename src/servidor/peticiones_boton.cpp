#include "servidor/peticiones_boton.hpp"

#include "comun/documento.hpp"
#include "servidor/acciones.hpp"

namespace kestrin::servidor::peticiones_boton {

Resultado boton(Tablet&, const Json& mensaje) {
    // The lookup on the loop (a snapshot read and the button index); the
    // action there too when it only records, else once on a worker.
    Pulsacion p = preparar_boton(*documento::instantanea(), mensaje);
    if (p.confirmar) return solo_aviso(CONFIRMALO);
    if (!p.registro) return {};
    if (es_rapida(*p.registro)) return solo_aviso(correr_boton(*p.registro));
    return en_trabajador([r = std::move(*p.registro)] { return solo_aviso(correr_boton(r)); });
}

}  // namespace kestrin::servidor::peticiones_boton
