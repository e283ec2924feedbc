#include "servidor/sincronizar_cs2.hpp"

#include "comun/programa.hpp"

namespace kestrin::servidor {

void sincronizar_cs2() {
    if (programa::es_prueba()) return;
}

}  // namespace kestrin::servidor
