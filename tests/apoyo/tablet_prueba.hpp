#pragma once
// A tablet without a socket for tests of the request handlers: a request
// runs through the protocol's table on the calling thread, its work too.
#include <stdexcept>
#include <string>
#include <vector>

#include "servidor/protocolo.hpp"

namespace kestrin::pruebas {

class TabletPrueba : public servidor::Tablet {
public:
    void enviar(const Json& mensaje) override { enviados.push_back(mensaje); }
    const std::string& ip() const override { return ip_; }
    // What the handlers sent straight to the tablet, in order.
    std::vector<Json> enviados;

    // The whole request: the results of the handler and of each piece of
    // work after it, merged in the order the connection applies them.
    // Throws std::logic_error when no handler serves the message's type.
    servidor::Resultado atender(const Json& mensaje) {
        const servidor::Entrada* e = servidor::elegir(mensaje);
        if (e == nullptr || !e->manejador) throw std::logic_error("tipo no atendido");
        servidor::Resultado total;
        servidor::Resultado r = e->manejador(*this, mensaje);
        for (;;) {
            total.sincronizar_cs2 = total.sincronizar_cs2 || r.sincronizar_cs2;
            total.difundir_config = total.difundir_config || r.difundir_config;
            if (r.config) total.config = r.config;
            for (auto& m : r.difundir) total.difundir.push_back(std::move(m));
            for (auto& m : r.enviar) total.enviar.push_back(std::move(m));
            if (!r.aviso.empty()) total.aviso = r.aviso;
            if (!r.en_trabajador) break;
            auto siguiente = std::move(r.en_trabajador);
            r = siguiente();
        }
        return total;
    }

private:
    std::string ip_ = "127.0.0.1";
};

}  // namespace kestrin::pruebas
