/*
 * Sends icon requests through a test tablet and checks the reply, the notice and the files left in
 * the iconos folder. A preview draws the program's icon from the fake desktop and keeps it as a
 * PNG, which later requests and the buttons' own lookup then find. An upload answers with a notice
 * alone and leaves one file named after the button's id.
 */
#include "servidor/peticiones_iconos.hpp"

#include <gtest/gtest.h>

#include "apoyo/png_prueba.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "comun/imagen.hpp"
#include "comun/base64.hpp"
#include "modulos/iconos.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {
class PeticionesIconos : public pruebas::EscritorioFalso {
protected:
    pruebas::TabletPrueba t;
};
}  // namespace

TEST_F(PeticionesIconos, VistaPreviaDesdeLaCacheDeLosBotones) {
    auto r = t.atender({{"tipo", "icono_previa"}, {"accion", "zzz"}, {"valor", "nada"}});
    ASSERT_EQ(r.enviar.size(), 1u);
    // An action without an icon is still answered, with null datos, and leaves a .fallo file in
    // the cache folder.
    EXPECT_EQ(json::escribir_compacto(r.enviar[0]), R"({"tipo":"icono_previa","datos":null})");
    EXPECT_TRUE(fs::exists(carpeta / "iconos" / "auto_1b0f122daf9a85e4.fallo"));

    const std::string programa = (carpeta / "editor").string();
    pruebas::escribir(programa, "x");
    // One pixel, four bytes in blue, green, red, alpha order; _png_de_mapa below gets the same
    // four.
    estado({{"iconos_programa",
             {{programa, {{"ancho", 1}, {"alto", 1}, {"bgra", base64::codificar("\x10\x20\x30\xFF")}}}}}});
    const Json pide = {{"tipo", "icono_previa"}, {"accion", "enfocar"}, {"valor", programa}};
    r = t.atender(pide);
    ASSERT_EQ(r.enviar.size(), 1u);
    const std::string esperado = *iconos::detalle::_png_de_mapa(1, 1, "\x10\x20\x30\xFF");
    EXPECT_EQ(r.enviar[0]["datos"], "data:image/png;base64," + base64::codificar(esperado));
    // The same action again comes from the cache the buttons share.
    EXPECT_EQ(t.atender(pide).enviar[0], r.enviar[0]);
    // Two previews were asked for, but the desktop was asked for the icon only once.
    EXPECT_EQ(acciones("icono_programa").size(), 1u);
    Json boton = {{"accion", "enfocar"}, {"valor", programa}, {"si_no_esta", ""}};
    EXPECT_EQ(iconos::icono_auto(boton)->filename(), "auto_" + iconos::detalle::_clave(boton) + ".png");
}

TEST_F(PeticionesIconos, SubirUnaImagenAvisaYDejaUnArchivoPorBoton) {
    const std::string png = pruebas::png_en_memoria(pruebas::mitades(4, 3, {0, 200, 0}));
    const std::string jpg = imagen::jpeg(imagen::Rgb{4, 3, std::vector<std::uint8_t>(36, 90)}, 82);
    // The order matters: the 61-letter id comes with bad data too, and its notice shows that the
    // id is checked first. The last b1 upload is a JPG sent without a data URL prefix.
    const std::vector<std::pair<Json, std::string>> casos = {
        {{{"id", std::string(61, 'b')}, {"datos", "basura"}}, "Botón no válido"},
        {{{"datos", "data:image/png;base64," + base64::codificar(png)}}, "Botón no válido"},
        {{{"id", "b1"}, {"datos", "data:image/png;base64,no base64"}}, "La imagen no se pudo leer"},
        {{{"id", "b1"}}, "Solo valen imágenes PNG, JPG o WEBP"},
        {{{"id", "b1"}, {"datos", "data:image/png;base64," + base64::codificar(png)}}, "Imagen guardada"},
        {{{"id", "b1"}, {"datos", base64::codificar(jpg)}}, "Imagen guardada"},
        {{{"id", "b2"}, {"datos", base64::codificar(png)}}, "Imagen guardada"},
    };
    for (auto [mensaje, texto] : casos) {
        mensaje["tipo"] = "subir_icono";
        auto r = t.atender(mensaje);
        EXPECT_EQ(r.aviso, texto) << mensaje;
        EXPECT_TRUE(r.enviar.empty());
        EXPECT_TRUE(r.difundir.empty());
    }
    std::vector<std::string> archivos;
    for (const auto& e : fs::directory_iterator(carpeta / "iconos")) archivos.push_back(e.path().filename().string());
    std::sort(archivos.begin(), archivos.end());
    // The JPG for b1 replaced its earlier PNG, and b2 shows that the extension follows the bytes.
    EXPECT_EQ(archivos, (std::vector<std::string>{"subido_b1.jpg", "subido_b2.png"}));
    EXPECT_EQ(pruebas::leer(carpeta / "iconos" / "subido_b1.jpg"), jpg);
}
