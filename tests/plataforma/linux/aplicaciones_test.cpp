// Desktop entries as the Start-menu apps of the linux backend.
#include "plataforma/linux/aplicaciones.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "apoyo/dbus_privado.hpp"
#include "modulos/catalogo.hpp"
#include "plataforma/abrir.hpp"
#include "plataforma/menu_inicio.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace apps = plataforma::aplicaciones;
using namespace std::chrono_literals;

namespace {

// Lays out three application folders, casa, a and b, with one entry for each rule on hiding,
// filtering and naming. The tests then read the same tree through the entry list, the catalogue
// and the launcher.
class Aplicaciones : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal carpeta;
    std::vector<std::unique_ptr<pruebas::VariableTemporal>> variables;

    void poner(const char* n, const std::optional<std::string>& v) {
        variables.push_back(std::make_unique<pruebas::VariableTemporal>(n, v));
    }
    void entrada(const std::string& ruta, const std::string& texto) { pruebas::escribir(carpeta / ruta, texto); }

    void SetUp() override {
        poner("XDG_DATA_HOME", (carpeta / "casa").string());
        poner("XDG_DATA_DIRS", (carpeta / "a").string() + ":" + (carpeta / "b").string());
        poner("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
        // Language variables that could outrank LANG are removed, so the names depend on es_MX
        // alone and not on the machine that runs the tests.
        poner("LANGUAGE", std::nullopt);
        poner("LC_ALL", std::nullopt);
        poner("LC_MESSAGES", std::nullopt);
        poner("LANG", "es_MX.UTF-8");
        plataforma::fijar_backend_para_tests(plataforma::Backend::LINUX);
        // The catalogue remembers its list of apps, so it must forget before the test reads this
        // tree and again in TearDown, or apps from one folder would show up in another test.
        catalogo::olvidar_cache();
        const std::string app = "[Desktop Entry]\nType=Application\n";
        // There is no name for es_MX itself, so es_419, which comes before es in the user's
        // languages, supplies it. The spaces around the value are trimmed.
        entrada("casa/applications/notas.desktop",
                app + "Name=Notes\nName[es]=Notas\nName[es_419]=  Notas LA \nExec=notas %U\nIcon=notas\n");
        entrada("a/applications/notas.desktop", app + "Name=Tapada\nExec=tapada\n");
        // Hidden=true means the entry is deleted. It still claims its id, so the borrada.desktop
        // in the lower folder b must not come to light.
        entrada("a/applications/borrada.desktop", app + "Name=Borrada\nExec=borrada\nHidden=true\n");
        entrada("b/applications/borrada.desktop", app + "Name=Borrada de abajo\nExec=borrada\n");
        entrada("a/applications/oculta.desktop",
                app + "Name=Ajustes internos\nExec=/usr/libexec/ajustes --x\nNoDisplay=true\n");
        // The current desktop is the list ubuntu:GNOME. OnlyShowIn needs one of its names and
        // NotShowIn must have none, so solo-kde and no-gnome drop out of the menu while solo-gnome
        // stays.
        entrada("a/applications/solo-kde.desktop", app + "Name=Solo KDE\nExec=k\nOnlyShowIn=KDE;LXQt;\n");
        entrada("a/applications/solo-gnome.desktop", app + "Name=Solo GNOME\nExec=g\nOnlyShowIn=GNOME;\n");
        entrada("a/applications/no-gnome.desktop", app + "Name=No en GNOME\nExec=ng\nNotShowIn=GNOME;\n");
        entrada("a/applications/falta.desktop", app + "Name=Falta\nExec=falta\nTryExec=no-existe-este-programa-xyz\n");
        entrada("a/applications/enlace.desktop",
                "[Desktop Entry]\nType=Link\nName=Un enlace\nURL=https://ejemplo.org\n");
        // A subfolder becomes part of the id, with a dash for the slash: sub-herramienta.desktop.
        // The Exec starts with env and an assignment, which must be passed over to find the real
        // program, herramienta-x.
        entrada("a/applications/sub/herramienta.desktop",
                app + "Name=Herramienta\nExec=env LANG=C herramienta-x --abrir %f\n");
        // This entry and the help one below are valid menu entries; it is the catalogue that
        // leaves them out, going by their names.
        entrada("a/applications/desinstalar.desktop", app + "Name=Desinstalar Notas\nExec=d\n");
        entrada("a/applications/ayuda.desktop", app + "Name=Help and Support\nExec=h\n");
        // Without a [Desktop Entry] group the text is not an entry at all and does not reach even
        // the full list.
        entrada("b/applications/roto.desktop", "Name=Sin grupo\n");
    }
    void TearDown() override {
        variables.clear();
        catalogo::olvidar_cache();
    }
    std::vector<std::string> ids(const std::vector<apps::Entrada>& l) {
        std::vector<std::string> r;
        for (const auto& e : l) r.push_back(e.id);
        return r;
    }
};

}  // namespace

TEST(AplicacionesTexto, ClavesEscapesYNombresTraducidos) {
    // The escape \s in Exec becomes a space, and \; keeps a semicolon inside a list item instead
    // of ending it. The action group at the end has a Name and Exec of its own, which must not
    // overwrite those of the main group.
    auto e = apps::analizar(
        "# comentario\n[Desktop Entry]\nType = Application\nName=Notes\nName[es]=Notas\nName[es_419]=Notas LA\n"
        "Exec=notas\\s--x %u\nOnlyShowIn=GNOME;Uno\\;Dos;\nNoDisplay=true\nHidden=false\nTerminal=true\nPath=/tmp\n"
        "[Desktop Action nueva]\nName=Ventana nueva\nExec=otra\n",
        {"es_MX", "es_419", "es"});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tipo, "Application");
    EXPECT_EQ(e->nombre, "Notas LA");
    EXPECT_EQ(e->exec, "notas --x %u");
    EXPECT_EQ(e->solo_en, (std::vector<std::string>{"GNOME", "Uno;Dos"}));
    EXPECT_TRUE(e->no_display);
    EXPECT_FALSE(e->oculta);
    EXPECT_TRUE(e->terminal);
    EXPECT_EQ(e->carpeta, "/tmp");
    // With no English translation the plain Name is used, not the Spanish one.
    EXPECT_EQ(apps::analizar("[Desktop Entry]\nName=Notes\nName[es]=Notas\n", {"en_US", "en"})->nombre, "Notes");
    EXPECT_EQ(apps::analizar("[Desktop Entry]\nName=Notes\nName[es]=Notas\n", {"es_ES", "es"})->nombre, "Notas");
    EXPECT_FALSE(apps::analizar("Name=Sin grupo\n", {}));
}

TEST(AplicacionesTexto, LenguasDelUsuario) {
    // The later variables in this test cover the earlier ones, and C++ destroys locals in reverse
    // order, so each is undone before the one it covers.
    pruebas::VariableTemporal a("LANGUAGE", std::nullopt), b("LC_ALL", std::nullopt), c("LC_MESSAGES", std::nullopt);
    pruebas::VariableTemporal d("LANG", "es_MX.UTF-8");
    // A Latin American country gets es_419 between its own code and plain es; es_ES below does
    // not.
    EXPECT_EQ(apps::lenguas(), (std::vector<std::string>{"es_MX", "es_419", "es"}));
    pruebas::VariableTemporal e("LC_ALL", "es_ES.UTF-8@euro");
    // LC_ALL goes before LANG. The encoding is dropped, while the @euro modifier is kept and tried
    // first, both with the country and without it.
    EXPECT_EQ(apps::lenguas(), (std::vector<std::string>{"es_ES@euro", "es_ES", "es@euro", "es"}));
    pruebas::VariableTemporal f("LANGUAGE", "en_GB:es");
    // LANGUAGE goes first and each of its codes is widened, en_GB to en. The codes from LC_ALL
    // follow, and es is not repeated because it is already in the list.
    EXPECT_EQ(apps::lenguas(), (std::vector<std::string>{"en_GB", "en", "es", "es_ES@euro", "es_ES", "es@euro"}));
    pruebas::VariableTemporal g("LANGUAGE", std::nullopt), h("LC_ALL", "C.UTF-8");
    // The C locale asks for no translation, so the list is empty even though LANG still says
    // es_MX.
    EXPECT_TRUE(apps::lenguas().empty());
}

TEST(AplicacionesTexto, ExecSinCodigosDeCampo) {
    apps::Entrada e;
    e.nombre = "Notas";
    e.icono = "notas";
    e.ruta = "/apps/notas.desktop";
    // An argument that is only a file or URL code, or an outdated code, vanishes. Inside a longer
    // argument just the code goes, which leaves "--archivo=". The code %i turns into two
    // arguments, %c into the name, %k into the entry's path and %% into a percent sign. Double
    // quotes keep spaces together and allow escapes, while single quotes inside them are ordinary
    // characters.
    const std::pair<const char*, std::vector<std::string>> casos[] = {
        {"notas %U", {"notas"}},
        {"notas %f --x %F %u %d %D %n %N %v %m", {"notas", "--x"}},
        {"notas %i --nombre=%c %k", {"notas", "--icon", "notas", "--nombre=Notas", "/apps/notas.desktop"}},
        {"notas 100%% --archivo=%f", {"notas", "100%", "--archivo="}},
        {R"("/opt/mi programa/bin" "a \"b\" \\ \$c" %u)", {"/opt/mi programa/bin", R"(a "b" \ $c)"}},
        {R"(sh -c "echo 'hola'; exit 0")", {"sh", "-c", "echo 'hola'; exit 0"}},
        {"", {}},
    };
    for (const auto& [exec, esperado] : casos) {
        e.exec = exec;
        EXPECT_EQ(apps::argumentos(e), esperado) << exec;
    }
}

TEST_F(Aplicaciones, CarpetasPorOrdenYLasPrimerasGanan) {
    // The order of the folders is the order of precedence: the home folder, then XDG_DATA_DIRS
    // from left to right.
    EXPECT_EQ(apps::carpetas(),
              (std::vector<std::filesystem::path>{carpeta / "casa" / "applications", carpeta / "a" / "applications",
                                                  carpeta / "b" / "applications"}));
    const auto todas = apps::todas();
    // The home folder's entry hides the one below; a deleted entry takes the one below with it.
    EXPECT_EQ(ids(todas),
              (std::vector<std::string>{"notas.desktop", "ayuda.desktop", "desinstalar.desktop", "enlace.desktop",
                                        "falta.desktop", "no-gnome.desktop", "oculta.desktop", "solo-gnome.desktop",
                                        "solo-kde.desktop", "sub-herramienta.desktop"}));
    EXPECT_EQ(todas[0].nombre, "Notas LA");
    // Five of the ten drop out: the link, the one whose TryExec is not installed, the one with
    // NoDisplay, and the two meant for other desktops.
    EXPECT_EQ(ids(apps::del_menu()), (std::vector<std::string>{"notas.desktop", "ayuda.desktop", "desinstalar.desktop",
                                                               "solo-gnome.desktop", "sub-herramienta.desktop"}));

    // A lookup by id accepts a missing .desktop and also reaches entries kept out of the menu, so
    // a NoDisplay app can still be found.
    EXPECT_EQ(apps::por_id("oculta")->nombre, "Ajustes internos");
    EXPECT_EQ(apps::por_id("notas.desktop")->exec, "notas %U");
    EXPECT_FALSE(apps::por_id("borrada.desktop"));
    EXPECT_FALSE(apps::por_id(""));
    // A program matches whatever its case, with or without a path.
    EXPECT_EQ(apps::por_programa("Notas")->id, "notas.desktop");
    EXPECT_EQ(apps::por_programa("/usr/libexec/ajustes")->id, "oculta.desktop");
    EXPECT_EQ(apps::por_programa("herramienta-x")->id, "sub-herramienta.desktop");
    // The program tapada appears only in the entry hidden by the one in the home folder, so it
    // must not be found.
    EXPECT_FALSE(apps::por_programa("tapada"));
}

TEST_F(Aplicaciones, ElCatalogoListaLasAppsDelEscritorio) {
    Json r = catalogo::detalle::_apps_inicio();
    EXPECT_EQ(r, Json::parse(R"([
        {"nombre": "Notas LA", "tipo": "app", "accion": "abrir", "valor": "shell:AppsFolder\\notas.desktop"},
        {"nombre": "Solo GNOME", "tipo": "app", "accion": "abrir", "valor": "shell:AppsFolder\\solo-gnome.desktop"},
        {"nombre": "Herramienta", "tipo": "app", "accion": "abrir", "valor": "shell:AppsFolder\\sub-herramienta.desktop"}])"));
    // The name is matched without regard to case.
    EXPECT_EQ(catalogo::app_inicio("notas la"), "shell:AppsFolder\\notas.desktop");

    // No folder of applications at all: no apps, no complaint.
    pruebas::VariableTemporal casa("XDG_DATA_HOME", (carpeta / "nada").string());
    // Both variables must point to a folder that does not exist, or the entries in a and b would
    // still be listed.
    pruebas::VariableTemporal dirs("XDG_DATA_DIRS", (carpeta / "nada").string());
    EXPECT_EQ(catalogo::detalle::_apps_inicio(), Json::array());
}

TEST_F(Aplicaciones, AbrirUnaAppLanzaSuEntrada) {
    const auto marca = carpeta / "lanzada";
    // The script is a single quoted argument that writes a marker file, so the test can see that
    // the entry ran and that its quoting survived.
    entrada(
        "casa/applications/lanzar.desktop",
        "[Desktop Entry]\nType=Application\nName=Lanzar\nExec=sh -c \"echo hecho > '" + marca.string() + "'\" %U\n");
    plataforma::abrir::abrir("shell:AppsFolder\\lanzar.desktop");
    // The launch does not wait for the program, so the marker is polled: 250 turns of 20 ms, about
    // five seconds at most.
    for (int i = 0; i < 250 && !std::filesystem::exists(marca); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pruebas::leer(marca), "hecho\n");
    // Without gio the Exec line itself runs.
    std::filesystem::remove(marca);
    std::filesystem::create_directories(carpeta / "bin");
    // The new PATH holds nothing but a link to sh, so gio cannot be found while the entry's own
    // command still can. The script needs no other program, since echo is built into the shell.
    std::filesystem::create_symlink("/bin/sh", carpeta / "bin" / "sh");
    {
        // PATH is narrowed only while the app is launched, and comes back at the end of the block.
        pruebas::VariableTemporal ruta("PATH", (carpeta / "bin").string());
        plataforma::abrir::abrir("shell:AppsFolder\\lanzar.desktop");
    }
    for (int i = 0; i < 250 && !std::filesystem::exists(marca); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pruebas::leer(marca), "hecho\n");
    EXPECT_THROW(plataforma::abrir::abrir("shell:AppsFolder\\no-existe.desktop"), std::runtime_error);
}
