#pragma once
// A Steam install with the game, made of plain folders under a test's HOME:
// Steam's own folder (~/.steam/steam), its library list, libraries with or
// without the game's manifest and config folder, and user accounts with the
// game's settings file.
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <cstdlib>
#include <optional>

#include "apoyo/apoyo.hpp"
#include "plataforma/escritorio_falso.hpp"

namespace kestrin::pruebas {

class SteamFalso {
public:
    explicit SteamFalso(std::filesystem::path casa) : casa_(std::move(casa)) {
        std::filesystem::create_directories(raiz() / "steamapps");
    }

    std::filesystem::path raiz() const { return casa_ / ".steam" / "steam"; }

    // A library folder holding the game's manifest and/or its config folder;
    // gives the config folder's path (made only when `cfg`).
    static std::filesystem::path biblioteca(const std::filesystem::path& carpeta, bool manifiesto, bool cfg) {
        std::filesystem::create_directories(carpeta / "steamapps");
        if (manifiesto) escribir(carpeta / "steamapps" / "appmanifest_730.acf", "\"AppState\"\n{\n}\n");
        const auto c = carpeta_cfg(carpeta);
        if (cfg) std::filesystem::create_directories(c);
        return c;
    }
    static std::filesystem::path carpeta_cfg(const std::filesystem::path& biblioteca) {
        return biblioteca / "steamapps" / "common" / "Counter-Strike Global Offensive" / "game" / "csgo" / "cfg";
    }

    // Steam's library list naming these folders, each backslash doubled as
    // Steam writes them.
    void lista(const std::vector<std::filesystem::path>& bibliotecas) const {
        std::string t = "\"libraryfolders\"\n{\n";
        int i = 0;
        for (const auto& b : bibliotecas) {
            std::string ruta;
            for (char c : b.string()) ruta += c == '\\' ? std::string("\\\\") : std::string(1, c);
            t += "\t\"" + std::to_string(i++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + ruta +
                 "\"\n\t\t\"label\"\t\t\"\"\n\t}\n";
        }
        escribir(raiz() / "steamapps" / "libraryfolders.vdf", t + "}\n");
    }

    // The game's settings file of one account, modified `hace` seconds ago.
    std::filesystem::path cuenta(const std::string& id, const std::string& texto, int hace) const {
        const auto f = raiz() / "userdata" / id / "730" / "local" / "cfg" / "cs2_user_convars_0_slot0.vcfg";
        std::filesystem::create_directories(f.parent_path());
        escribir(f, texto);
        envejecer(f, hace);
        return f;
    }

    static void envejecer(const std::filesystem::path& f, int segundos) {
        const std::time_t t = std::time(nullptr) - segundos;
        utimbuf u{t, t};
        ::utime(f.c_str(), &u);
    }

    // The usual tree: a listed library with the manifest but no config
    // folder, then one with both; gives that config folder.
    std::filesystem::path tipico() const {
        const auto sin_cfg = casa_ / "juegos1";
        const auto con_cfg = casa_ / "juegos2";
        biblioteca(sin_cfg, true, false);
        const auto cfg = biblioteca(con_cfg, true, true);
        lista({raiz(), sin_cfg, con_cfg});
        return cfg;
    }

private:
    std::filesystem::path casa_;
};

// The fake desktop's state with `programa` owning the window in front, and
// any further keys of `extra`.
inline Json con_delante(const std::string& programa, const Json& extra = Json::object()) {
    Json e = {{"procesos", {{{"pid", 5}, {"nombre", programa}}}},
              {"ventanas", {{{"id", 50}, {"pid", 5}, {"visible", true}, {"titulo", "Juego"}}}},
              {"delante", 50}};
    for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
    return e;
}

// The fake desktop with HOME in the test's folder (where SteamFalso builds),
// and the program in front set by name.
class JuegoFalso : public EscritorioFalso {
protected:
    std::filesystem::path casa;

    void SetUp() override {
        EscritorioFalso::SetUp();
        if (const char* h = std::getenv("HOME")) casa_antes_ = h;
        casa = carpeta / "casa";
        std::filesystem::create_directories(casa);
        ::setenv("HOME", casa.c_str(), 1);
    }
    void TearDown() override {
        if (casa_antes_) ::setenv("HOME", casa_antes_->c_str(), 1);
        else ::unsetenv("HOME");
        EscritorioFalso::TearDown();
    }

    void delante(const std::string& programa, const Json& extra = Json::object()) {
        estado(con_delante(programa, extra));
    }
    // The keys the fake desktop pressed for the game, in order.
    std::vector<std::string> teclas() {
        std::vector<std::string> r;
        for (const auto& a : acciones("tecla_juego")) r.push_back(a["tecla"].get<std::string>());
        return r;
    }

private:
    std::optional<std::string> casa_antes_;
};

}  // namespace kestrin::pruebas
