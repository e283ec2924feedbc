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

// What a desktop answers; the defaults are a desktop without the launcher.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::optional<std::filesystem::path> carpeta_manifiestos() { return std::nullopt; }
    virtual std::filesystem::path ruta_local(std::string_view windows);
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::epic
