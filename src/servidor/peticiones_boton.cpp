#include "servidor/peticiones_boton.hpp"

#include "comun/documento.hpp"
#include "servidor/acciones.hpp"

namespace kestrin::servidor::peticiones_boton {

Paso<Json> preparar_boton(Tablet&, const Json& mensaje) {
    // The lookup on the loop (a snapshot read and the button index); the
    // action there too when it only records, else once on a worker.
    const auto foto = documento::instantanea();
    Pulsacion p = servidor::preparar_boton(*foto, mensaje);
    if (p.confirmar) return solo_aviso(CONFIRMALO);
    const Json* r = p.registro();
    if (!r) return {};
    if (es_rapida(*r)) return solo_aviso(correr_boton(*r));
    // The worker gets its own copy: the snapshot is let go here.
    return Json(*r);
}

Resultado boton(Tablet&, const Json&, const Json& registro) { return solo_aviso(correr_boton(registro)); }

}  // namespace kestrin::servidor::peticiones_boton
