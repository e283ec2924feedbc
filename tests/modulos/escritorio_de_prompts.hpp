#pragma once
// The fake desktop of the prompt tests: a test instance whose waits for a
// window to come to the front and for a web chat to load are short, and no
// catalogue kept from another test.
#include "comun/programa.hpp"
#include "modulos/catalogo.hpp"
#include "plataforma/escritorio_falso.hpp"

namespace kestrin::pruebas {

class EscritorioDePrompts : public EscritorioFalso {
protected:
    VariableTemporal delante{"KESTRIN_PRUEBA_DELANTE_MS", "600"};
    VariableTemporal carga_web{"KESTRIN_PRUEBA_CARGA_WEB_MS", "300"};
    void SetUp() override {
        EscritorioFalso::SetUp();
        catalogo::olvidar_cache();
        programa::fijar_prueba_para_tests(43210);
    }
    void TearDown() override {
        catalogo::olvidar_cache();
        programa::fijar_prueba_para_tests(0);
        EscritorioFalso::TearDown();
    }
};

}  // namespace kestrin::pruebas
