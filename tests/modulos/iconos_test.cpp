// Automatic icons on the fake desktop, program and link-handler lookups,
// uploaded button images and line-up photos.
#include "modulos/iconos.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include "apoyo/png_prueba.hpp"
#include "comun/base64.hpp"
#include "comun/imagen.hpp"
#include "modulos/catalogo.hpp"
#include "modulos/cs2_lineups.hpp"
#include "plataforma/escritorio_falso.hpp"

using namespace kestrin;
namespace fs = std::filesystem;
using namespace iconos::detalle;

namespace {

// A 3 × 2 bitmap as the desktop gives it: premultiplied BGRA with an
// invisible column on the left.
const std::string MAPA = [] {
    std::string b;
    for (int y = 0; y < 2; ++y) {
        b += std::string(4, '\0');
        b += std::string("\x20\x10\x00\x40", 4);
        b += std::string("\x01\x02\x03\xFF", 4);
    }
    return b;
}();

class Iconos : public pruebas::EscritorioFalso {
protected:
    void SetUp() override {
        EscritorioFalso::SetUp();
        catalogo::olvidar_cache();
        pruebas::escribir(carpeta / "prog" / "editor", "#!/bin/sh\n");
        pruebas::escribir(carpeta / "prog" / "otro", "#!/bin/sh\n");
    }
    void TearDown() override {
        catalogo::olvidar_cache();
        EscritorioFalso::TearDown();
    }
    std::string ruta(const std::string& n) const { return (carpeta / "prog" / n).string(); }
    static Json icono(const std::string& bgra = MAPA, int ancho = 3, int alto = 2) {
        return {{"ancho", ancho}, {"alto", alto}, {"bgra", base64::codificar(bgra)}};
    }
    // The paths the desktop was asked to draw, in order.
    std::vector<std::string> pedidos() {
        std::vector<std::string> r;
        for (const auto& a : acciones("icono_programa")) r.push_back(a["ruta"].get<std::string>());
        return r;
    }
    std::vector<std::string> en_carpeta() {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(carpeta / "iconos")) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

}  // namespace

TEST(IconosClave, DieciseisCifrasDelSha1DeLasTresCosas) {
    EXPECT_EQ(_clave(Json::object()), "c65f37b2cb1ae26c");  // "||"
    EXPECT_EQ(_clave(Json{{"accion", "zzz"}, {"valor", "nada"}}), "1b0f122daf9a85e4");
    EXPECT_EQ(_clave(Json{{"accion", "abrir"}, {"valor", "/opt/Música/reproductor"}}), "57fe5b5f5ee11a2d");
    const Json a = {{"id", "b1"}, {"texto", "Uno"}, {"accion", "enfocar"}, {"valor", "x"}, {"si_no_esta", "y"}};
    const Json b = {{"id", "b2"},          {"texto", "Dos"}, {"color", "#fff"},
                    {"accion", "enfocar"}, {"valor", "x"},   {"si_no_esta", "y"}};
    EXPECT_EQ(_clave(a), _clave(b));
    EXPECT_NE(_clave(a), _clave(Json{{"accion", "enfocar"}, {"valor", "x"}, {"si_no_esta", "z"}}));
    // A value that is there is taken by its text form, an absent one as "".
    EXPECT_EQ(_clave(Json{{"accion", "abrir"}, {"valor", 5}}), _clave(Json{{"accion", "abrir"}, {"valor", "5"}}));
    EXPECT_NE(_clave(Json{{"accion", "abrir"}, {"valor", nullptr}}), _clave(Json{{"accion", "abrir"}}));
    EXPECT_EQ(_clave(Json{{"accion", "abrir"}, {"valor", nullptr}}),
              _clave(Json{{"accion", "abrir"}, {"valor", "None"}}));
}

TEST_F(Iconos, SinIconoQuedaUnaMarcaVaciaDeUnDia) {
    EXPECT_FALSE(iconos::icono_auto(Json{{"accion", "zzz"}, {"valor", "nada"}}));
    const fs::path marca = carpeta / "iconos" / "auto_1b0f122daf9a85e4.fallo";
    ASSERT_TRUE(fs::exists(marca));
    EXPECT_EQ(fs::file_size(marca), 0u);

    // A failing source is logged and marked; no source is asked while the marker is young.
    const Json boton = {{"accion", "abrir"}, {"valor", ruta("editor")}};
    estado({{"iconos_programa", {{ruta("editor"), {{"error", "el escritorio se cayó"}}}}}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(iconos::icono_auto(boton));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No pude sacar el icono: el escritorio se cayó\n");
    const fs::path fallo = carpeta / "iconos" / ("auto_" + _clave(boton) + ".fallo");
    ASSERT_TRUE(fs::exists(fallo));
    estado({{"iconos_programa", {{ruta("editor"), icono()}}}});
    fs::last_write_time(fallo, fs::file_time_type::clock::now() - std::chrono::seconds(86399));
    EXPECT_FALSE(iconos::icono_auto(boton));
    EXPECT_EQ(pedidos().size(), 1u);
    // A day old: removed, and the sources are asked again.
    fs::last_write_time(fallo, fs::file_time_type::clock::now() - std::chrono::seconds(86400));
    auto hecho = iconos::icono_auto(boton);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(hecho->filename(), "auto_" + _clave(boton) + ".png");
    EXPECT_FALSE(fs::exists(fallo));
    EXPECT_EQ(pedidos().size(), 2u);
}

TEST_F(Iconos, UnaRutaEntreComillasDaElPngDelMapaYQuedaParaSiempre) {
    estado({{"iconos_programa", {{ruta("editor"), icono()}}}});
    const Json boton = {{"accion", "abrir"}, {"valor", "  \"" + ruta("editor") + "\" "}};
    auto archivo = iconos::icono_auto(boton);
    ASSERT_TRUE(archivo);
    EXPECT_EQ(pedidos(), std::vector<std::string>{ruta("editor")});
    EXPECT_EQ(pruebas::leer(*archivo), *_png_de_mapa(3, 2, MAPA));
    // Written whole under its own name: no temporary file is left beside it.
    EXPECT_EQ(en_carpeta(), std::vector<std::string>{archivo->filename().string()});
    // Another button with the same action shares it, and a new icon of the
    // program is never looked at again.
    estado({{"iconos_programa", {{ruta("editor"), icono(std::string(4, '\x7F'), 1, 1)}}}});
    EXPECT_EQ(iconos::icono_auto(Json{{"id", "otro"}, {"texto", "X"}, {"accion", "abrir"}, {"valor", boton["valor"]}}),
              archivo);
    EXPECT_EQ(pedidos().size(), 1u);
}

TEST_F(Iconos, ElProgramaDeUnValor) {
    ::chmod(ruta("editor").c_str(), 0755);
    estado({{"procesos", Json::array({Json{{"pid", 30}, {"nombre", "Editor.BIN"}, {"exe", "/opt/b/editor.bin"}},
                                      Json{{"pid", 5}, {"nombre", "editor.bin"}},
                                      Json{{"pid", 12}, {"nombre", "editor.bin"}, {"exe", "/opt/a/editor.bin"}}})}});
    pruebas::VariableTemporal path("PATH", ruta("") + ":/bin");
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"  \"" + ruta("otro") + "\"  ", ruta("otro")},
        {ruta(""), ruta("")},  // a folder
        {"SHELL:AppsFolder\\org.ejemplo.Notas", "SHELL:AppsFolder\\org.ejemplo.Notas"},
        {"shell:appsfolder\\no-hace-falta-que-exista", "shell:appsfolder\\no-hace-falta-que-exista"},
        // Missing, but a running program has its file name: the lowest pid that shows its executable.
        {"/no/existe/EDITOR.bin", "/opt/a/editor.bin"},
        {"editor.bin", "/opt/a/editor.bin"},
        // The executable search: PATH only, an executable regular file.
        {"editor", ruta("editor")},
        {"otro", std::nullopt},  // not executable
        {"prog", std::nullopt},
        {"sh", "/bin/sh"},
        {"\"" + ruta("editor") + "\" --nuevo", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\"\"", std::nullopt},
    };
    for (const auto& [valor, esperado] : casos) EXPECT_EQ(_ruta_programa(valor), esperado) << valor;
}

TEST_F(Iconos, LaBusquedaNuncaMiraLaCarpetaDeTrabajo) {
    pruebas::escribir(carpeta / "trabajo" / "solo-aqui", "#!/bin/sh\n");
    pruebas::escribir(carpeta / "trabajo" / "rel" / "solo-aqui", "#!/bin/sh\n");
    ::chmod((carpeta / "trabajo" / "solo-aqui").c_str(), 0755);
    ::chmod((carpeta / "trabajo" / "rel" / "solo-aqui").c_str(), 0755);
    const fs::path antes = fs::current_path();
    fs::current_path(carpeta / "trabajo");
    pruebas::VariableTemporal path("PATH", ":.:rel:/bin");
    EXPECT_FALSE(_ruta_programa("solo-aqui"));
    EXPECT_EQ(_ruta_programa("./solo-aqui"), "./solo-aqui");  // a text with a folder part, as given
    fs::current_path(antes);
}

TEST_F(Iconos, ElProgramaDeUnEsquema) {
    estado({{"manejadores",
             {{"mailto", "\"/opt/correo/correo\" %u"},
              {"irc", "  chat --url %u"},
              {"tabulado", "\t\"/opt/con espacios/x\"\t%1"},
              {"vacio", ""},
              {"blanco", "   "}}}});
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"mailto", "/opt/correo/correo"}, {"irc", "chat"},          {"tabulado", "/opt/con espacios/x"},
        {"vacio", std::nullopt},          {"blanco", std::nullopt}, {"nada", std::nullopt},
    };
    for (const auto& [esquema, esperado] : casos) EXPECT_EQ(_programa_de_protocolo(esquema), esperado) << esquema;
}

TEST_F(Iconos, DeDondeSaleElIconoSegunLaAccion) {
    pruebas::escribir(carpeta / "prog" / "tercero", "x");
    estado({{"iconos_programa",
             {{ruta("editor"), icono()},
              {ruta("otro"), icono()},
              {"/opt/correo/correo", icono()},
              {"shell:AppsFolder\\Anthropic.Claude", icono()}}},
            {"manejadores", {{"mailto", "\"/opt/correo/correo\" %u"}}},
            {"apps_inicio", Json::array({Json{{"Name", "claude"}, {"AppID", "Anthropic.Claude"}}})}});
    struct Caso {
        Json boton;
        std::vector<std::string> pedidos;
        bool icono;
    } casos[] = {
        {{{"accion", "web"}, {"valor", "mailto:yo@ejemplo.org"}}, {"/opt/correo/correo"}, true},
        {{{"accion", "web"}, {"valor", "sin-esquema"}}, {}, false},
        {{{"accion", "web"}, {"valor", "1abc:no-es-esquema"}}, {}, false},
        {{{"accion", "enfocar"}, {"valor", ruta("otro")}, {"si_no_esta", ruta("editor")}}, {ruta("editor")}, true},
        {{{"accion", "enfocar"}, {"valor", ruta("otro")}, {"si_no_esta", ""}}, {ruta("otro")}, true},
        {{{"accion", "enfocar"}, {"valor", ruta("otro")}, {"si_no_esta", "/no/existe/zz"}}, {ruta("otro")}, true},
        {{{"accion", "abrir"}, {"valor", ruta("tercero")}}, {ruta("tercero")}, false},  // the desktop has none
        {{{"accion", "claude"}}, {"shell:AppsFolder\\Anthropic.Claude"}, true},
        {{{"accion", "tecla"}, {"valor", ruta("editor")}}, {}, false},
        {{{"valor", ruta("editor")}}, {}, false},
    };
    for (const auto& c : casos) {
        olvidar_acciones();
        auto img = _crear_auto(c.boton);
        EXPECT_EQ(pedidos(), c.pedidos) << c.boton;
        EXPECT_EQ(img.has_value(), c.icono) << c.boton;
        if (img) {
            EXPECT_EQ(img->extension, "png");
            EXPECT_EQ(img->bytes, *_png_de_mapa(3, 2, MAPA));
        }
    }
}

TEST_F(Iconos, SubidasDeImagenes) {
    const std::string png = pruebas::png_en_memoria(pruebas::mitades(4, 3, {0, 200, 0}));
    const std::string jpg = imagen::jpeg(imagen::Rgb{4, 3, std::vector<std::uint8_t>(36, 90)}, 82);
    const std::string webp = pruebas::webp_en_memoria(imagen::Rgb{4, 3, std::vector<std::uint8_t>(36, 90)});
    auto url = [](const std::string& bytes) { return "data:image/gif;base64," + base64::codificar(bytes); };
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> casos = {
        {{std::string(61, 'a'), url(png)}, "Botón no válido"},
        {{"", url(png)}, "Botón no válido"},
        {{"a.b", url(png)}, "Botón no válido"},
        {{"a/b", url(png)}, "Botón no válido"},
        {{"a b", url(png)}, "Botón no válido"},
        {{"b1", "data:image/png;base64,iVBORw0K\nGgo="}, "La imagen no se pudo leer"},
        {{"b1", "data:image/png;base64,iVBORw0KGgo"}, "La imagen no se pudo leer"},
        {{"b1", "data:image/png;base64,iVBORw0KGgo=="}, "La imagen no se pudo leer"},
        {{"b1", "data:image/png;base64,iVBORw0KGgo= "}, "La imagen no se pudo leer"},
        {{"b1", "no es base64"}, "La imagen no se pudo leer"},
        {{"b1", url(png + std::string(iconos::MAX_SUBIDA - png.size() + 1, 'x'))}, "La imagen pesa más de 1 MB"},
        {{"b1", "data:image/png;base64,"}, "Solo valen imágenes PNG, JPG o WEBP"},
        {{"b1", ""}, "Solo valen imágenes PNG, JPG o WEBP"},
        {{"b1", url("GIF89a...")}, "Solo valen imágenes PNG, JPG o WEBP"},
        {{"b1", url(std::string("RIFF\x10\0\0\0WAVEfmt ", 16))}, "Solo valen imágenes PNG, JPG o WEBP"},
    };
    for (const auto& [entrada, texto] : casos)
        EXPECT_EQ(iconos::guardar_subida(entrada.first, entrada.second), texto) << entrada.first << " " << texto;
    EXPECT_FALSE(fs::exists(carpeta / "iconos" / "subido_b1.png"));

    // Exactly 1 MiB passes; the type comes from the bytes, not the head.
    const std::string justa = png + std::string(iconos::MAX_SUBIDA - png.size(), 'x');
    EXPECT_EQ(iconos::guardar_subida("b1", url(justa)), "Imagen guardada");
    EXPECT_EQ(pruebas::leer(carpeta / "iconos" / "subido_b1.png"), justa);
    // Bare Base64 is the whole text; a JPEG replaces the PNG of the same button.
    EXPECT_EQ(iconos::guardar_subida("b1", base64::codificar(jpg)), "Imagen guardada");
    EXPECT_EQ(iconos::guardar_subida("b-2_X", url(webp)), "Imagen guardada");
    EXPECT_EQ(iconos::guardar_subida("b1", url("GIF89a")), "Solo valen imágenes PNG, JPG o WEBP");
    EXPECT_EQ(en_carpeta(), (std::vector<std::string>{"subido_b-2_X.webp", "subido_b1.jpg"}));
    EXPECT_EQ(iconos::icono_subido("b1"), carpeta / "iconos" / "subido_b1.jpg");
    EXPECT_EQ(pruebas::leer(carpeta / "iconos" / "subido_b1.jpg"), jpg);
}

namespace {

void poner_u32(std::string& r, std::uint32_t v) {
    for (int d = 24; d >= 0; d -= 8) r.push_back(static_cast<char>((v >> d) & 0xFF));
}

std::string trozo_png(const std::string& tipo, const std::string& datos) {
    std::string r;
    poner_u32(r, static_cast<std::uint32_t>(datos.size()));
    const std::string cuerpo = tipo + datos;
    r += cuerpo;
    poner_u32(r, static_cast<std::uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(cuerpo.data()), static_cast<uInt>(cuerpo.size()))));
    return r;
}

// A few hundred bytes that declare `ancho` × `alto`: what a browser would
// try to decode whole.
std::string png_que_declara(std::uint32_t ancho, std::uint32_t alto) {
    std::string ihdr;
    poner_u32(ihdr, ancho);
    poner_u32(ihdr, alto);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + trozo_png("IHDR", ihdr) +
           trozo_png("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + trozo_png("IEND", "");
}

}  // namespace

TEST_F(Iconos, UnaSubidaSeDescodificaAntesDeGuardarse) {
    auto url = [](const std::string& bytes) { return "data:image/png;base64," + base64::codificar(bytes); };
    const std::string cabeza_jpeg = imagen::jpeg(imagen::Rgb{8, 8, std::vector<std::uint8_t>(192, 40)}, 82);
    const std::vector<std::pair<std::string, std::string>> casos = {
        {png_que_declara(50000, 50000), "La imagen no se pudo leer"},
        {png_que_declara(4097, 16), "La imagen no se pudo leer"},
        // The header is right but the pixels are missing or broken.
        {png_que_declara(64, 64), "La imagen no se pudo leer"},
        {cabeza_jpeg.substr(0, cabeza_jpeg.size() / 2), "La imagen no se pudo leer"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + "resto", "La imagen no se pudo leer"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "La imagen no se pudo leer"},
        {pruebas::png_en_memoria(pruebas::mitades(4096, 2, {1, 2, 3})), "Imagen guardada"},
        {cabeza_jpeg, "Imagen guardada"},
    };
    for (const auto& [bytes, texto] : casos) EXPECT_EQ(iconos::guardar_subida("b1", url(bytes)), texto) << texto;
    EXPECT_EQ(en_carpeta(), (std::vector<std::string>{"subido_b1.jpg"}));
}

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

TEST_F(Iconos, ComoDataUrl) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"a.png", "image/png"},     {"a.jpg", "image/jpeg"},   {"a.webp", "image/webp"},
        {"a.svg", "image/svg+xml"}, {"a.ico", "image/x-icon"}, {"a.PNG", "image/png"},
        {"a.JPG", "image/png"},     {"a.gif", "image/png"},    {"sin", "image/png"},
    };
    for (const auto& [nombre, tipo] : casos) {
        pruebas::escribir(carpeta / "d" / nombre, "hola\n");
        EXPECT_EQ(iconos::como_data_url(carpeta / "d" / nombre), "data:" + tipo + ";base64,aG9sYQo=") << nombre;
    }
    EXPECT_THROW(iconos::como_data_url(carpeta / "d" / "no-esta.png"), std::exception);
}

TEST(IconosLineups, FotoDeLineup) {
    pruebas::CarpetaTemporal carpeta;
    programa::fijar_carpeta(carpeta.ruta());
    pruebas::escribir(carpeta / "cs2_lineups" / "0123456789ab.jpg", "j");
    EXPECT_EQ(cs2_lineups::archivo_foto(Json("0123456789ab")), carpeta / "cs2_lineups" / "0123456789ab.jpg");
    for (const Json& malo : {Json("0123456789AB"), Json("0123456789a"), Json("0123456789abc"), Json("fedcba987654"),
                             Json(123456789012), Json()})
        EXPECT_FALSE(cs2_lineups::archivo_foto(malo)) << malo;
}
