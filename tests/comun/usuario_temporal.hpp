#pragma once
// A test's own user: HOME and LOCALAPPDATA pointed into a temporary folder
// for the life of the object, so that the per-user data folder and the
// secrets key never touch the real user's files.
#include <cstdlib>
#include <optional>
#include <string>

#include "apoyo/apoyo.hpp"

namespace kestrin::pruebas {

class UsuarioTemporal {
public:
    UsuarioTemporal() : home_(guardar("HOME")), local_(guardar("LOCALAPPDATA")) {
        ::setenv("HOME", (carpeta / "casa").c_str(), 1);
        ::setenv("LOCALAPPDATA", (carpeta / "casa" / "local").c_str(), 1);
    }
    ~UsuarioTemporal() {
        devolver("HOME", home_);
        devolver("LOCALAPPDATA", local_);
    }
    UsuarioTemporal(const UsuarioTemporal&) = delete;
    UsuarioTemporal& operator=(const UsuarioTemporal&) = delete;

    CarpetaTemporal carpeta;
    std::filesystem::path casa() const { return carpeta / "casa"; }
    std::filesystem::path datos() const { return carpeta / "casa" / "local" / "Kestrin"; }

private:
    static std::optional<std::string> guardar(const char* nombre) {
        const char* v = std::getenv(nombre);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void devolver(const char* nombre, const std::optional<std::string>& v) {
        if (v) ::setenv(nombre, v->c_str(), 1);
        else ::unsetenv(nombre);
    }
    std::optional<std::string> home_, local_;
};

}  // namespace kestrin::pruebas
