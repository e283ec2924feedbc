// Program icons and link handlers of the linux backend: desktop entries,
// the hicolor theme and mimeapps.list in a fixture tree.
#include "plataforma/iconos.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "apoyo/png_prueba.hpp"
#include "comun/imagen.hpp"
#include "modulos/iconos.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace pi = plataforma::iconos;

namespace {

// A picture of w × h whose pixels all hold `rgba`.
imagen::Rgba lisa(int w, int h, std::array<std::uint8_t, 4> rgba) {
    imagen::Rgba r;
    r.ancho = w;
    r.alto = h;
    // Pixels are stored one after another, four bytes each, so the vector ends up with w * h * 4
    // bytes.
    for (int i = 0; i < w * h; ++i) r.pixeles.insert(r.pixeles.end(), rgba.begin(), rgba.end());
    return r;
}

// Builds a home folder, two data folders (a and b) and two configuration folders, then aims the
// environment at them. The data folders are searched in the order casa, a, b, and many
// expectations below depend on that order.
class IconosLinux : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal carpeta;
    // Held by pointer so that each changed variable lasts for the whole test and not just for the
    // call to poner. TearDown ends them all by clearing the list.
    std::vector<std::unique_ptr<pruebas::VariableTemporal>> variables;
    plataforma::Backend antes = plataforma::Backend::LINUX;

    void poner(const char* n, const std::optional<std::string>& v) {
        variables.push_back(std::make_unique<pruebas::VariableTemporal>(n, v));
    }
    void archivo(const std::string& ruta, const std::string& texto) { pruebas::escribir(carpeta / ruta, texto); }
    void png(const std::string& ruta, const imagen::Rgba& img) {
        std::filesystem::create_directories((carpeta / ruta).parent_path());
        pruebas::escribir_png(carpeta / ruta, img);
    }
    // Which fixture picture an icon came from: its size tells them apart.
    static std::pair<int, int> lado(const std::optional<pi::Mapa>& m) {
        // A missing icon becomes {0, 0}, a size no fixture picture has, so the tables can compare
        // found and missing icons in the same way.
        return m ? std::pair{m->ancho, m->alto} : std::pair{0, 0};
    }

    void SetUp() override {
        // The backend in force is noted before it is replaced, because TearDown puts back what is
        // stored here.
        antes = plataforma::backend();
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        poner("HOME", carpeta.ruta().string());
        poner("XDG_DATA_HOME", (carpeta / "casa").string());
        poner("XDG_DATA_DIRS", (carpeta / "a").string() + ":" + (carpeta / "b").string());
        poner("XDG_CONFIG_HOME", (carpeta / "config").string());
        poner("XDG_CONFIG_DIRS", (carpeta / "etc").string());
        poner("XDG_CURRENT_DESKTOP", "GNOME");
        const std::string app = "[Desktop Entry]\nType=Application\n";
        archivo("casa/applications/org.ejemplo.Notas.desktop", app + "Name=Notas\nExec=notas %U\nIcon=notas\n");
        // This Icon is an absolute path, so the picture is read straight from the suelto folder
        // without a search of the theme.
        archivo("a/applications/correo.desktop", app + "Name=Correo\nExec=\"/opt/correo/correo\" %u\nIcon=" +
                                                     (carpeta / "suelto" / "correo.png").string() + "\n");
        archivo("a/applications/dibujo.desktop", app + "Name=Dibujo\nExec=dibujo\nIcon=dibujo\n");
        archivo("a/applications/grande.desktop", app + "Name=Grande\nExec=/usr/bin/grande\nIcon=grande\n");
        // TryExec and Exec name different programs here, which lets a test show that the entry can
        // be found by TryExec. The Icon carries a file ending that theme names do not have.
        archivo("a/applications/chico.desktop", app + "Name=Chico\nTryExec=chico-bin\nExec=chico\nIcon=chico.png\n");
        archivo("a/applications/sin-icono.desktop", app + "Name=Nada\nExec=nada\n");
        // notas: 256 px in the second data folder beats 48 and 512 anywhere.
        png("casa/icons/hicolor/48x48/apps/notas.png", lisa(4, 4, {1, 2, 3, 255}));
        // The picture's real size is only a marker: 5 × 5 stands for "the 256 folder under a". The
        // b folder has a 256 too, marked 9 × 9, and loses because a is searched first.
        png("a/icons/hicolor/256x256/apps/notas.png", lisa(5, 5, {1, 2, 3, 255}));
        png("b/icons/hicolor/256x256/apps/notas.png", lisa(9, 9, {1, 2, 3, 255}));
        png("b/icons/hicolor/512x512/apps/notas.png", lisa(6, 6, {1, 2, 3, 255}));
        // grande: the nearest larger; chico: the largest.
        png("a/icons/hicolor/1024x1024/apps/grande.png", lisa(3, 3, {9, 9, 9, 255}));
        // Nothing has the wanted 256, so the closest larger size wins: 512 (marked 2 × 2) over
        // 1024 (marked 3 × 3), although 1024 lies in the earlier data folder.
        png("b/icons/hicolor/512x512/apps/grande.png", lisa(2, 2, {9, 9, 9, 255}));
        png("a/icons/hicolor/16x16/apps/chico.png", lisa(1, 1, {9, 9, 9, 255}));
        // With no size of 256 or above, the largest one wins. The @2 doubles 32 to 64, which beats
        // the plain 48 marked 8 × 1.
        png("a/icons/hicolor/32x32@2/apps/chico.png", lisa(7, 1, {9, 9, 9, 255}));
        png("a/icons/hicolor/48x48/apps/chico.png", lisa(8, 1, {9, 9, 9, 255}));
        // dibujo has only a drawing nothing here renders.
        archivo("a/icons/hicolor/scalable/apps/dibujo.svg", "<svg/>");
        png("b/icons/hicolor/64x64/places/folder.png", lisa(2, 3, {200, 150, 100, 255}));
        // A straight-alpha picture whose colours all lie under their alpha.
        png("suelto/correo.png", lisa(1, 1, {60, 40, 20, 128}));
    }
    void TearDown() override {
        variables.clear();
        plataforma::fijar_backend_para_tests(antes);
    }
};

}  // namespace

TEST_F(IconosLinux, ElIconoDeLaEntradaDelPrograma) {
    // An entry is found by its id, with or without .desktop and whatever the case of the shell:
    // prefix, or by the last part of a program's path, where NOTAS matches notas. An unknown
    // program, an entry without an icon and an empty path give no icon.
    const std::vector<std::pair<std::string, std::pair<int, int>>> casos = {
        {"shell:AppsFolder\\org.ejemplo.Notas", {5, 5}},
        {"shell:appsfolder\\org.ejemplo.Notas.desktop", {5, 5}},
        {"notas", {5, 5}},
        {"/usr/local/bin/NOTAS", {5, 5}},
        {"/usr/bin/grande", {2, 2}},
        {"chico-bin", {7, 1}},  // by TryExec; 32x32@2 is 64 px; ".png" in the Icon name is left out
        {"dibujo", {0, 0}},
        {"nada", {0, 0}},
        {"desconocido", {0, 0}},
        {"shell:AppsFolder\\no-esta", {0, 0}},
        {carpeta.ruta().string(), {2, 3}},  // a folder
        {"", {0, 0}},
    };
    for (const auto& [ruta, esperado] : casos) EXPECT_EQ(lado(pi::icono_programa(ruta, 256)), esperado) << ruta;
    // The shell's form: BGRA, premultiplied.
    auto carpeta_icono = pi::icono_programa(carpeta.ruta().string(), 256);
    ASSERT_TRUE(carpeta_icono);
    // The source colour {200, 150, 100, 255} comes back with blue first: 100, 150, 200 are 64, 96,
    // C8 in hexadecimal. At full alpha, premultiplying changes nothing.
    EXPECT_EQ(carpeta_icono->bgra.substr(0, 4), std::string("\x64\x96\xC8\xFF", 4));
    auto correo = pi::icono_programa("correo", 256);
    ASSERT_TRUE(correo);
    // Each colour is scaled by 128 / 255: 20, 40, 60 become 10, 20, 30, stored as 0A, 14, 1E
    // before the alpha 80. The length is passed so that the string is exactly four bytes.
    EXPECT_EQ(correo->bgra, std::string("\x0A\x14\x1E\x80", 4));
}

TEST_F(IconosLinux, ElPngSaleRecortadoYConSusColores) {
    // 6 × 4 with a transparent border of one pixel.
    imagen::Rgba img = lisa(6, 4, {0, 0, 0, 0});
    // Rows 1 to 2 and columns 1 to 4 are made opaque, so trimming the clear border must leave a
    // picture of 4 × 2.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 5; ++x) {
            // The offset counts whole rows of 6 pixels, then columns, then four bytes per pixel.
            auto* p = &img.pixeles[(static_cast<std::size_t>(y) * 6 + x) * 4];
            p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
        }
    // The casa folder had no 256 picture until now. Being searched first, it now goes ahead of the
    // one under a.
    png("casa/icons/hicolor/256x256/apps/notas.png", img);
    auto bytes = iconos::detalle::_icono_windows("shell:AppsFolder\\org.ejemplo.Notas");
    ASSERT_TRUE(bytes);
    auto leido = imagen::leer_png_de_memoria(*bytes);
    EXPECT_EQ(leido.ancho, 4);
    EXPECT_EQ(leido.alto, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(leido.pixeles.begin(), leido.pixeles.begin() + 4),
              (std::vector<std::uint8_t>{200, 100, 50, 255}));
    // A straight-alpha icon is not brightened by the repair of premultiplied colour.
    auto correo = imagen::leer_png_de_memoria(*iconos::detalle::_icono_windows("correo"));
    // The path through premultiplied colour loses a little: 60 becomes 30, and 30 * 255 / 128 is
    // 59.8, cut to 59. In the same way 40 ends as 39 and 20 as 19. A second scaling by alpha would
    // give values far above these.
    EXPECT_EQ(correo.pixeles, (std::vector<std::uint8_t>{59, 39, 19, 128}));
}

TEST_F(IconosLinux, ElProgramaDeUnEsquema) {
    // A default goes before an added association, so mailto does not go to Notas. In the default's
    // list the first id is not installed and is skipped, which leaves correo.desktop. The comment
    // line and the spaces around the equals sign must not upset the reading.
    archivo("config/mimeapps.list",
            "[Added Associations]\nx-scheme-handler/mailto=org.ejemplo.Notas.desktop;\n"
            "[Default Applications]\n# comentario\nx-scheme-handler/mailto = no-instalada.desktop;correo.desktop;\n");
    // The only default for irc is not installed, so the search goes on to the added association in
    // the data folder's list.
    archivo("etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/irc=no-instalada.desktop\n");
    archivo("a/applications/mimeapps.list",
            "[Added Associations]\nx-scheme-handler/irc=org.ejemplo.Notas.desktop;\n"
            "[Default Applications]\nx-scheme-handler/news=sin-icono.desktop\n");
    // The handler is returned as the raw Exec line, with its quotes and field code still in place.
    EXPECT_EQ(pi::manejador("mailto"), "\"/opt/correo/correo\" %u");
    EXPECT_EQ(pi::manejador("irc"), "notas %U");
    EXPECT_EQ(pi::manejador("news"), "nada");
    EXPECT_FALSE(pi::manejador("gopher"));
    EXPECT_FALSE(pi::manejador(""));
    // The caller in iconos reduces that line to the program alone: the quotes and the %u or %U are
    // gone.
    EXPECT_EQ(iconos::detalle::_programa_de_protocolo("mailto"), "/opt/correo/correo");
    EXPECT_EQ(iconos::detalle::_programa_de_protocolo("irc"), "notas");
}
