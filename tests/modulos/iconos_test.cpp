// Uploaded button images, the automatic-icon cache and line-up photos.
#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "modulos/cs2_lineups.hpp"
#include "modulos/iconos.hpp"
#include "comun/documento.hpp"

using namespace kestrin;

namespace {
class Iconos : public ::testing::Test {
protected:
    void SetUp() override { programa::fijar_carpeta(carpeta.ruta()); }
    void TearDown() override { iconos::fijar_productor(nullptr); }
    pruebas::CarpetaTemporal carpeta;
};
}  // namespace

TEST_F(Iconos, ImagenSubida) {
    EXPECT_FALSE(iconos::icono_subido("b1"));  // no folder yet
    pruebas::escribir(carpeta / "iconos" / "subido_b1.webp", "w");
    pruebas::escribir(carpeta / "iconos" / "subido_b1.png", "p");
    pruebas::escribir(carpeta / "iconos" / "subido_b10.png", "x");
    pruebas::escribir(carpeta / "iconos" / "subido_b2.tar.png", "x");
    EXPECT_EQ(iconos::icono_subido("b1"), carpeta / "iconos" / "subido_b1.png");
    EXPECT_FALSE(iconos::icono_subido("b2"));
    for (const std::string& malo : {std::string(""), std::string(61, 'a'), std::string("../b1"), std::string("b 1")})
        EXPECT_FALSE(iconos::icono_subido(malo)) << malo;
}

TEST_F(Iconos, IconoAutomaticoConMarcaDeFallo) {
    const Json boton = {{"accion", "abrir"}, {"valor", "C:/juego.exe"}};
    EXPECT_FALSE(iconos::icono_auto(boton));  // nothing can draw it yet
    int llamadas = 0;
    iconos::fijar_productor([&](const Json&) -> std::optional<iconos::Imagen> {
        ++llamadas;
        throw std::runtime_error("sin red");
    });
    EXPECT_FALSE(iconos::icono_auto(boton));
    const auto marca = carpeta / "iconos" / ("auto_" + iconos::clave_auto(boton) + ".fallo");
    EXPECT_TRUE(std::filesystem::exists(marca));
    EXPECT_FALSE(iconos::icono_auto(boton));
    EXPECT_EQ(llamadas, 1);  // a young marker answers at once
    std::filesystem::last_write_time(marca, std::filesystem::file_time_type::clock::now() - std::chrono::hours(25));
    iconos::fijar_productor([&](const Json&) -> std::optional<iconos::Imagen> {
        ++llamadas;
        return iconos::Imagen{"PNG", ".png"};
    });
    auto hecho = iconos::icono_auto(boton);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->filename(), "auto_" + iconos::clave_auto(boton) + ".png");
    EXPECT_FALSE(std::filesystem::exists(marca));
    EXPECT_EQ(iconos::icono_auto(boton), hecho);
    EXPECT_EQ(llamadas, 2);
    EXPECT_NE(iconos::clave_auto(boton), iconos::clave_auto(Json{{"accion", "abrir"}, {"valor", "C:/otro.exe"}}));
}

TEST_F(Iconos, FotoDeLineup) {
    pruebas::escribir(carpeta / "cs2_lineups" / "0123456789ab.jpg", "j");
    EXPECT_EQ(cs2_lineups::archivo_foto(Json("0123456789ab")), carpeta / "cs2_lineups" / "0123456789ab.jpg");
    for (const Json& malo : {Json("0123456789AB"), Json("0123456789a"), Json("0123456789abc"), Json("fedcba987654"),
                             Json(123456789012), Json()})
        EXPECT_FALSE(cs2_lineups::archivo_foto(malo)) << malo;
}
