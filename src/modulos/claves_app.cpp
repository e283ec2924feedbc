#include "modulos/claves_app.hpp"

#include <cstdlib>

#include "comun/programa.hpp"

#ifndef KESTRIN_CLAVE_FREESOUND_BUILD
#define KESTRIN_CLAVE_FREESOUND_BUILD ""
#endif
#ifndef KESTRIN_TWITCH_CLIENT_ID_BUILD
#define KESTRIN_TWITCH_CLIENT_ID_BUILD ""
#endif

namespace kestrin::claves_app {

namespace {
// A test instance may replace a build's key through the variable of the same name.
std::string clave(const char* variable, const char* de_la_compilacion) {
    if (programa::es_prueba()) {
        if (const char* v = std::getenv(variable)) return v;
    }
    return de_la_compilacion;
}
}  // namespace

const std::string& FREESOUND() {
    static const std::string k = clave("KESTRIN_CLAVE_FREESOUND", KESTRIN_CLAVE_FREESOUND_BUILD);
    return k;
}

std::string TWITCH_CLIENT_ID() { return clave("KESTRIN_TWITCH_CLIENT_ID", KESTRIN_TWITCH_CLIENT_ID_BUILD); }

}  // namespace kestrin::claves_app
