/*
 * Stands in for opening files and web pages: nothing is launched here, the request only goes to
 * the fake desktop's record. The simulated failure is checked first, so a call that fails leaves
 * no entry.
 */
#include "plataforma/abrir.hpp"

#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

class Abrir final : public abrir::Escritorio {
public:
    void abrir(const std::string& destino) override {
        fallar_si_toca("abrir");
        registrar("abrir", {{"valor", destino}});
    }
    void web(const std::string& url) override {
        fallar_si_toca("web");
        registrar("web", {{"url", url}});
    }
};

}  // namespace

abrir::Escritorio& abrir() {
    static Abrir a;
    return a;
}

}  // namespace kestrin::plataforma::falsa
