#include "plataforma/equipo.hpp"

#include <unistd.h>

#include <cstdlib>

#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::equipo {

std::string nombre() {
    switch (backend()) {
        case Backend::FALSA: {
            Json v = falsa::estado("nombre_equipo");
            return v.is_string() ? v.get<std::string>() : "";
        }
        case Backend::NINGUNA:
            return "";
        case Backend::LINUX:
            break;
    }
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string idioma() {
    switch (backend()) {
        case Backend::FALSA: {
            Json v = falsa::estado("idioma");
            return v.is_string() ? v.get<std::string>() : "";
        }
        case Backend::NINGUNA:
            return "";
        case Backend::LINUX:
            break;
    }
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v == nullptr || *v == '\0') continue;
        std::string s = v;
        if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "";
        s = s.substr(0, s.find_first_of(".@"));
        for (auto& c : s)
            if (c == '_') c = '-';
        return s;
    }
    return "";
}

}  // namespace kestrin::plataforma::equipo
