#pragma once
// The Epic Games launcher's own records of the games it installed. The
// launcher has no Linux build: its Windows form runs under Wine and keeps
// the same manifests inside the Wine prefix, where the Windows paths they
// hold have to be mapped to this machine's.
//  - linux, falsa: the prefix is $WINEPREFIX when set and not empty, else
//    ~/.wine; whether anything is installed there is the caller's test;
//  - ninguna: no launcher.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrin::plataforma::epic {

// The launcher's manifests folder, <prefix>/drive_c/ProgramData/Epic/
// EpicGamesLauncher/Data/Manifests; none on ninguna.
std::optional<std::filesystem::path> carpeta_manifiestos();

// A Windows path of the launcher's (an install location) on this machine:
// "C:\" is the prefix's drive_c, any other drive letter the prefix's
// dosdevices/<letter>: (the letter in lower case, as Wine names them), and
// every backslash a "/". A path without a drive letter only has its
// backslashes turned. ninguna: the text with its backslashes turned.
std::filesystem::path ruta_local(std::string_view windows);

// The Linux launchers that install Epic games beside Wine: Legendary, run
// by its command, and Heroic, which keeps its own copy of Legendary's
// records and starts a game through its launch link.
enum class Lanzador { LEGENDARY, HEROIC };

// One launcher's install record (Legendary's installed.json: an object keyed
// by each game's app name) and the launcher that starts its games.
struct Registro {
    std::filesystem::path archivo;
    Lanzador lanzador;
};

// The records to read, in order; whether a file exists is the caller's test.
//  - linux, falsa: Legendary's <config>/legendary/installed.json when the
//    legendary command is on PATH (without it its games cannot be started),
//    then Heroic's <config>/heroic/legendaryConfig/legendary/installed.json
//    and the same under Heroic's Flatpak config folder
//    ~/.var/app/com.heroicgameslauncher.hgl/config; <config> is
//    $XDG_CONFIG_HOME when set and absolute, else ~/.config;
//  - ninguna: none.
std::vector<Registro> registros();

// What a desktop answers; the defaults are a desktop without the launcher.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::optional<std::filesystem::path> carpeta_manifiestos() { return std::nullopt; }
    virtual std::vector<Registro> registros() { return {}; }
    virtual std::filesystem::path ruta_local(std::string_view windows);
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::epic
