// The usage page requests without sockets: a browser that cannot be started.
#include "servidor/peticiones_ia.hpp"

#include <gtest/gtest.h>

#include "apoyo/tablet_prueba.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;

namespace {
class PeticionesIa : public pruebas::EscritorioFalso {};
}  // namespace

TEST_F(PeticionesIa, UnNavegadorQueNoArrancaSeAvisaSinCortarLaConexion) {
    estado({{"fallos", {"web"}}});
    pruebas::TabletPrueba t;
    servidor::Resultado r = t.atender({{"tipo", "abrir_uso_claude"}, {"ia", "copilot"}});
    EXPECT_EQ(r.aviso, "Error: Fallo simulado: web");
    EXPECT_TRUE(r.enviar.empty());
    EXPECT_TRUE(acciones().empty());
}
