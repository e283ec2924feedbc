#include "servidor/tablet.hpp"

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
    Json m = Json::object();
    m["tipo"] = "aviso";
    m["texto"] = texto;
    enviar(m);
}

}  // namespace kestrin::servidor
