/*
 * Simulates the keyboard by writing key presses to the record. Each kind of press has its own
 * fault name, checked before recording, so a press that throws leaves no line.
 */
#include "comun/json.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"
#include "plataforma/teclado.hpp"

namespace kestrin::plataforma::falsa {

namespace {

class Teclado final : public teclado::Escritorio {
public:
    // Read at every call: a test turns the keyboard off while the program runs.
    bool disponible() override { return estado("teclado") != Json(false); }

    void pulsar(const std::string& nombre) override {
        fallar_si_toca("tecla");
        registrar("tecla", {{"tecla", nombre}});
    }

    // The second argument is ignored and does not appear in the record.
    void pulsar_juego(const std::string& tecla, const std::string&) override {
        fallar_si_toca("tecla_juego");
        registrar("tecla_juego", {{"tecla", tecla}});
    }

    void acorde(const std::vector<std::string>& teclas) override {
        fallar_si_toca("atajo");
        // The whole chord is one line, its keys an array in the order given.
        registrar("atajo", {{"teclas", teclas}});
    }
};

}  // namespace

teclado::Escritorio& teclado() {
    static Teclado t;
    return t;
}

}  // namespace kestrin::plataforma::falsa
