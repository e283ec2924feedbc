// The folder browser's starting points and the Epic launcher's paths under
// Wine: the file formats they read, and the linux backend on a fixture home.
#include "plataforma/carpetas.hpp"

#include <gtest/gtest.h>

#include "apoyo/apoyo.hpp"
#include "plataforma/epic.hpp"
#include "plataforma/linux/carpetas.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace pc = plataforma::carpetas;
using pc::detalle::de_user_dirs;

TEST(Carpetas, LineasDeUserDirs) {
    // Each line tries one rule: the music entry has leading blanks and escaped quotes, the videos
    // entry lacks the slash after $HOME, the pictures entry is relative, and the last one never
    // closes its quote.
    const std::string texto =
        "# This file is written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
        "XDG_DOWNLOAD_DIR=\"/datos/Bajadas\"\n"
        "  XDG_MUSIC_DIR=\"$HOME/Mi \\\"Música\\\"\"\n"
        "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
        "XDG_PICTURES_DIR=\"Imágenes\"\n"
        "#XDG_TEMPLATES_DIR=\"$HOME/Plantillas\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Viejo\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/Público\n";
    const std::string casa = "/home/ana";
    // Names have to match whole: XDG_DESKTOP, asked for in the loop below, is only a prefix of
    // this one and finds nothing.
    EXPECT_EQ(de_user_dirs(texto, "XDG_DESKTOP_DIR", casa), "/home/ana/Escritorio");
    EXPECT_EQ(de_user_dirs(texto, "XDG_DOWNLOAD_DIR", casa), "/datos/Bajadas");
    EXPECT_EQ(de_user_dirs(texto, "XDG_MUSIC_DIR", casa), "/home/ana/Mi \"Música\"");
    // The last line for a name is in force; "$HOME" alone is the home folder.
    EXPECT_EQ(de_user_dirs(texto, "XDG_DOCUMENTS_DIR", casa), "/home/ana");
    // Neither "$HOME/…" nor absolute, commented out, unclosed or missing: none.
    for (const char* v :
         {"XDG_VIDEOS_DIR", "XDG_PICTURES_DIR", "XDG_TEMPLATES_DIR", "XDG_PUBLICSHARE_DIR", "XDG_DESKTOP"})
        EXPECT_EQ(de_user_dirs(texto, v, casa), std::nullopt) << v;
}

TEST(Carpetas, PuntosDeMontaje) {
    // The mount table writes a blank inside a path as the octal escape \040, which is 32, the
    // space character. The second field of each line is taken in file order, the empty line is
    // skipped, and tmpfs is not filtered out at this stage.
    EXPECT_EQ(pc::detalle::montajes("/dev/sda1 / ext4 rw 0 0\n"
                                    "/dev/sdb1 /media/ana/Mi\\040USB vfat rw 0 0\n"
                                    "\n"
                                    "tmpfs /run tmpfs rw 0 0\n"),
              (std::vector<std::string>{"/", "/media/ana/Mi USB", "/run"}));
}

TEST(Carpetas, EnLinuxLasDelUsuarioYLaRaiz) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::CarpetaTemporal t;
    pruebas::VariableTemporal casa("HOME", (t / "casa").string());
    // With this variable unset the settings are looked for in .config under HOME, which is where
    // the fixture file goes.
    pruebas::VariableTemporal config("XDG_CONFIG_HOME", std::nullopt);
    pruebas::escribir(t / "casa" / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
    // The desktop comes from the file. Videos has no entry there and falls back to a folder of
    // that name under HOME, while an identifier that is not known gives nothing.
    EXPECT_EQ(pc::conocida("escritorio"), (t / "casa" / "Escritorio").string());
    EXPECT_EQ(pc::conocida("videos"), (t / "casa" / "Videos").string());
    EXPECT_EQ(pc::conocida("papelera"), std::nullopt);
    const auto d = pc::discos();
    // The drives are those of the machine running the test, so only the root entry and the naming
    // rule can be checked. This one is an ASSERT because d[0] is read next.
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].nombre, "Disco /");
    EXPECT_EQ(d[0].ruta, "/");
    // A drive is named after the last part of its path, so /media/ana/USB would be "Disco USB".
    // The root has no last part and keeps its slash.
    for (const auto& x : d)
        EXPECT_EQ(x.nombre, "Disco " + (x.ruta == "/" ? x.ruta : x.ruta.substr(x.ruta.rfind('/') + 1)));
    plataforma::fijar_backend_para_tests(plataforma::Backend::NINGUNA);
    EXPECT_EQ(pc::conocida("escritorio"), std::nullopt);
    EXPECT_TRUE(pc::discos().empty());
    EXPECT_EQ(plataforma::epic::carpeta_manifiestos(), std::nullopt);
    // The backend is shared by the whole process, so it is set back after the NINGUNA checks.
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
}

TEST(Epic, RutasDeWindowsEnElPrefijo) {
    plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
    pruebas::VariableTemporal prefijo("WINEPREFIX", "/home/ana/Juegos/wine");
    EXPECT_EQ(plataforma::epic::carpeta_manifiestos(),
              std::filesystem::path("/home/ana/Juegos/wine/drive_c/ProgramData/Epic/EpicGamesLauncher/Data/Manifests"));
    using plataforma::epic::ruta_local;
    // Drive C maps to the prefix's drive_c folder and backslashes become slashes. The next case
    // shows that the letter's case and mixed separators make no difference.
    EXPECT_EQ(ruta_local("C:\\Program Files\\Epic Games\\Juego"),
              "/home/ana/Juegos/wine/drive_c/Program Files/Epic Games/Juego");
    EXPECT_EQ(ruta_local("c:/Juegos\\X"), "/home/ana/Juegos/wine/drive_c/Juegos/X");
    // Other letters go through dosdevices, where the entry is the lower-case letter with its
    // colon: E:\Epic\Y becomes dosdevices/e:/Epic/Y. A bare "D:" gains no trailing slash.
    EXPECT_EQ(ruta_local("E:\\Epic\\Y"), "/home/ana/Juegos/wine/dosdevices/e:/Epic/Y");
    EXPECT_EQ(ruta_local("D:"), "/home/ana/Juegos/wine/dosdevices/d:");
    // Without a drive letter there is nothing to place under the prefix, so only the separators
    // change and the path stays relative.
    EXPECT_EQ(ruta_local("Binaries\\Win64\\Y.exe"), "Binaries/Win64/Y.exe");
    EXPECT_EQ(ruta_local(""), "");
    // Without WINEPREFIX the prefix is .wine under HOME. This override sits on top of the earlier
    // one for the same variable, and C++ destroys locals in reverse order, so they unwind
    // correctly.
    pruebas::VariableTemporal sin("WINEPREFIX", std::nullopt);
    pruebas::VariableTemporal casa("HOME", "/home/ana");
    EXPECT_EQ(ruta_local("C:\\x"), "/home/ana/.wine/drive_c/x");
}
