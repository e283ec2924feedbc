#include "servidor/peticiones_boton.hpp"

#include "servidor/acciones.hpp"

namespace kestrin::servidor::peticiones_boton {

Resultado boton(Tablet&, const Json& mensaje) {
    return en_trabajador([&mensaje] { return solo_aviso(servidor::boton(mensaje)); });
}

}  // namespace kestrin::servidor::peticiones_boton
