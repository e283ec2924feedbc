/*
 * obs() answers true only when the state's "obs_instalado" is a JSON true; null, 1 or "true" reads
 * as not installed.
 */
#include "plataforma/instalados.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

class Instalados final : public instalados::Escritorio {
public:
    bool obs() override { return estado("obs_instalado") == true; }
};

}  // namespace

instalados::Escritorio& instalados() {
    static Instalados i;
    return i;
}

}  // namespace kestrin::plataforma::falsa
