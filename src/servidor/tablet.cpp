/*
 * Builds results that hold just one message or one notice, and sends a notice directly to the
 * tablet unless its text is empty.
 */
#include "servidor/tablet.hpp"

#include "modulos/mensajes.hpp"

namespace kestrin::servidor {

Resultado respuesta(Json mensaje) {
    Resultado r;
    r.enviar.push_back(std::move(mensaje));
    return r;
}

Resultado solo_aviso(std::string texto) {
    Resultado r;
    r.aviso = std::move(texto);
    return r;
}

void Tablet::aviso(const std::string& texto) {
    if (texto.empty()) return;
    enviar(mensajes::aviso(texto));
}

}  // namespace kestrin::servidor
