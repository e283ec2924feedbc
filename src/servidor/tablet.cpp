#include "servidor/tablet.hpp"

namespace kestrin::servidor {

Resultado en_trabajador(std::function<Resultado()> trabajo) {
    Resultado r;
    r.en_trabajador = std::move(trabajo);
    return r;
}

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
