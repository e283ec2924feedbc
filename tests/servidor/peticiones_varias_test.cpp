/*
 * Asks for the download page twice, first with a working fake browser and then with a failing one,
 * and expects the same notice both times, with the failure told only in the log.
 */
#include "servidor/peticiones_varias.hpp"

#include <gtest/gtest.h>

#include "apoyo/tablet_prueba.hpp"
#include "comun/registro.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;

namespace {
class PeticionesVarias : public pruebas::EscritorioFalso {};
}  // namespace

TEST_F(PeticionesVarias, LaDescargaSinNavegadorContestaIgualYLoApunta) {
    registro::abrir(carpeta / "logs" / "servidor.log");
    pruebas::TabletPrueba t;
    for (bool falla : {false, true}) {
        olvidar_acciones();
        estado(falla ? Json{{"fallos", {"web"}}} : Json::object());
        servidor::Resultado r;
        ASSERT_NO_THROW(r = t.atender({{"tipo", "descargar_version"}})) << falla;
        EXPECT_EQ(r.aviso, "Te la he abierto en el PC");
        EXPECT_EQ(acciones("web").size(), falla ? 0u : 1u);
    }
    // Closed before the log is read back, so that everything written is in the file.
    registro::cerrar();
    EXPECT_NE(pruebas::leer(carpeta / "logs" / "servidor.log")
                  .find("No pude abrir la página de descarga: Fallo simulado: web"),
              std::string::npos);
}
