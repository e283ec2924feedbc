#pragma once
// A home folder with what the launch catalogue reads: Steam (its folder in
// ~/.local/share/Steam, ~/.steam/steam a link to it as the client makes it,
// a second library, manifests and the artwork cache) and a Wine prefix with
// the Epic launcher's manifests; and the fake desktop's state of the open
// windows and the Start menu that go with it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/steam_falso.hpp"
#include "comun/json.hpp"
#include "comun/reloj.hpp"
#include "modulos/catalogo.hpp"

namespace kestrin::pruebas {

class CasaCatalogo {
public:
    explicit CasaCatalogo(std::filesystem::path casa) : casa_(std::move(casa)) {}

    std::filesystem::path steam() const { return casa_ / ".local" / "share" / "Steam"; }
    std::filesystem::path enlace_steam() const { return casa_ / ".steam" / "steam"; }
    std::filesystem::path biblioteca2() const { return casa_ / "Juegos"; }
    std::filesystem::path steam_flatpak() const {
        return casa_ / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
    }
    std::filesystem::path steam_snap() const {
        return casa_ / "snap" / "steam" / "common" / ".local" / "share" / "Steam";
    }
    // The Linux Epic launchers' install records, ~/.config being the
    // configuration folder.
    std::filesystem::path registro_legendary() const { return casa_ / ".config" / "legendary" / "installed.json"; }
    std::filesystem::path registro_heroic() const {
        return casa_ / ".config" / "heroic" / "legendaryConfig" / "legendary" / "installed.json";
    }
    std::filesystem::path registro_heroic_flatpak() const {
        return casa_ / ".var" / "app" / "com.heroicgameslauncher.hgl" / "config" / "heroic" / "legendaryConfig" /
               "legendary" / "installed.json";
    }
    // One entry of such a record, as Legendary writes it.
    static Json instalado(const std::string& titulo, const std::filesystem::path& carpeta, const std::string& exe,
                          bool dlc = false) {
        return {{"title", titulo},        {"install_path", carpeta.string()},
                {"executable", exe},      {"is_dlc", dlc},
                {"version", "1.0"},       {"platform", "Windows"},
                {"can_run_offline", true}};
    }
    std::filesystem::path prefijo() const { return casa_ / ".wine"; }
    std::filesystem::path manifiestos_epic() const {
        return prefijo() / "drive_c" / "ProgramData" / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests";
    }

    // Steam's folder and its link, without libraries listed.
    void instalar_steam() const {
        std::filesystem::create_directories(steam() / "steamapps");
        std::filesystem::create_directories(enlace_steam().parent_path());
        std::error_code ec;
        std::filesystem::create_directory_symlink(steam(), enlace_steam(), ec);
    }
    static std::string acf(const std::string& appid, const std::string& nombre, const std::string& carpeta) {
        return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + appid + "\"\n\t\"universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + nombre +
               "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + carpeta + "\"\n}\n";
    }
    static void manifiesto(const std::filesystem::path& biblioteca, const std::string& archivo,
                           const std::string& texto) {
        escribir(biblioteca / "steamapps" / archivo, texto);
    }
    // The library list naming `bibliotecas`, as Steam writes it.
    void lista(const std::vector<std::filesystem::path>& bibliotecas) const { lista_en(steam(), bibliotecas); }
    // Steam's library list at `raiz` naming `bibliotecas`.
    static void lista_en(const std::filesystem::path& raiz, const std::vector<std::filesystem::path>& bibliotecas) {
        std::string t = "\"libraryfolders\"\n{\n";
        int i = 0;
        for (const auto& b : bibliotecas)
            t += "\t\"" + std::to_string(i++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + b.string() +
                 "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
        escribir(raiz / "steamapps" / "libraryfolders.vdf", t + "}\n");
    }
    // A file of `tam` bytes that takes no room on disk.
    static void archivo_grande(const std::filesystem::path& ruta, std::uintmax_t tam) {
        escribir(ruta, "");
        std::filesystem::resize_file(ruta, tam);
    }
    void manifiesto_epic(const std::string& archivo, const std::string& texto) const {
        escribir(manifiestos_epic() / archivo, texto);
    }
    // A 40-hexadecimal-digit artwork file of a game in Steam's library cache.
    std::filesystem::path arte(const std::string& appid, const std::string& nombre) const {
        const auto r = steam() / "appcache" / "librarycache" / appid / nombre;
        escribir(r, std::string("\xFF\xD8\xFF\xE0", 4) + "JPEG de " + appid);
        return r;
    }

    // The usual home: Steam's library (listed again by its other name) with
    // "Juego Ejemplo" (an executable to guess), Steamworks and an app id
    // "abc"; a second library with "zeta juego" (artwork, no executable); a
    // listed library that is gone; the Epic game "Juego E" with its
    // executable, an add-on and a broken manifest.
    void ejemplo() const {
        instalar_steam();
        lista({steam(), biblioteca2(), casa_ / "NoEsta"});
        manifiesto(steam(), "appmanifest_730.acf", acf("730", "Juego Ejemplo", "Juego Ejemplo"));
        manifiesto(steam(), "appmanifest_228980.acf",
                   acf("228980", "Steamworks Common Redistributables", "Steamworks Shared"));
        manifiesto(steam(), "appmanifest_5.acf", acf("abc", "Raro", "Raro"));
        const auto juego = steam() / "steamapps" / "common" / "Juego Ejemplo";
        archivo_grande(juego / "JuegoEjemplo.exe", 2'000'000);
        archivo_grande(juego / "UnityCrashHandler64.exe", 900'000'000);
        manifiesto(biblioteca2(), "appmanifest_99.acf", acf("99", "zeta juego", "zeta"));
        std::filesystem::create_directories(biblioteca2() / "steamapps" / "common" / "zeta");
        arte("99", "0123456789abcdef0123456789abcdef01234567.jpg");
        manifiesto_epic("a.item", R"({"DisplayName": "Juego E", "AppName": "Pez", "bIsApplication": true,
            "InstallLocation": "C:\\Games\\JuegoE", "LaunchExecutable": "Bin\\JuegoE.exe"})");
        escribir(prefijo() / "drive_c" / "Games" / "JuegoE" / "Bin" / "JuegoE.exe", "MZ");
        manifiesto_epic("b.item", R"({"DisplayName": "Extra", "AppName": "PezDLC", "bIsApplication": false})");
        manifiesto_epic("c.item", "{roto");
    }
    // The fake desktop of the usual home: the Start-menu app "Notas"; the
    // open program "firefox-esr" (two windows, two processes), an owned
    // dialog, a hidden and an untitled window, and Explorer.EXE.
    static Json estado_ejemplo() {
        return Json::parse(R"({
            "apps_inicio": [{"Name": "Notas", "AppID": "org.ejemplo.Notas.desktop"}],
            "procesos": [
                {"pid": 40, "nombre": "firefox-esr", "exe": "/usr/lib/firefox-esr/firefox-esr"},
                {"pid": 41, "nombre": "firefox-esr", "exe": "/usr/lib/firefox-esr/firefox-esr"},
                {"pid": 42, "nombre": "dialogo", "exe": "/usr/bin/dialogo"},
                {"pid": 43, "nombre": "oculto", "exe": "/usr/bin/oculto"},
                {"pid": 44, "nombre": "sintitulo", "exe": "/usr/bin/sintitulo"},
                {"pid": 45, "nombre": "Explorer.EXE", "exe": "C:\\Windows\\Explorer.EXE"}],
            "ventanas": [
                {"id": 400, "pid": 40, "visible": true, "titulo": "Inicio - Navegador"},
                {"id": 401, "pid": 40, "visible": true, "titulo": "Otra"},
                {"id": 410, "pid": 41, "visible": true, "titulo": "Tercera"},
                {"id": 420, "pid": 42, "visible": true, "titulo": "Guardar", "dueno": 400},
                {"id": 430, "pid": 43, "visible": false, "titulo": "Oculta"},
                {"id": 440, "pid": 44, "visible": true, "titulo": ""},
                {"id": 450, "pid": 45, "visible": true, "titulo": "Carpeta"}]})");
    }

private:
    std::filesystem::path casa_;
};

// The fake desktop with HOME in the test's folder, its CasaCatalogo `c`
// (empty until the test fills it), no Wine prefix of the machine's and a
// forgotten catalogue cache; the real clock given back at the end.
class CatalogoFalso : public JuegoFalso {
protected:
    std::unique_ptr<CasaCatalogo> c;

    void SetUp() override {
        JuegoFalso::SetUp();
        sin_prefijo_ = std::make_unique<VariableTemporal>("WINEPREFIX", std::nullopt);
        // The launchers' records are looked for under HOME's ~/.config.
        sin_config_ = std::make_unique<VariableTemporal>("XDG_CONFIG_HOME", std::nullopt);
        c = std::make_unique<CasaCatalogo>(casa);
        catalogo::olvidar_cache();
    }
    void TearDown() override {
        catalogo::olvidar_cache();
        reloj::fijar_para_tests(nullptr);
        sin_config_.reset();
        sin_prefijo_.reset();
        JuegoFalso::TearDown();
    }

private:
    std::unique_ptr<VariableTemporal> sin_prefijo_;
    std::unique_ptr<VariableTemporal> sin_config_;
};

}  // namespace kestrin::pruebas
