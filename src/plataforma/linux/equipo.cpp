/*
 * Gives the machine's name and the user's language, read afresh from the system at each call,
 * through one shared object.
 */
#include "plataforma/equipo.hpp"

#include <unistd.h>

#include <cstdlib>

#include "plataforma/escritorios.hpp"

namespace kestrin::plataforma::en_linux {

namespace {

class Equipo final : public equipo::Escritorio {
public:
    std::string nombre() override {
        char buf[256] = {};
        // The last byte stays zero, so a name cut short still ends.
        if (::gethostname(buf, sizeof buf - 1) != 0) return "";
        return buf;
    }

    std::string idioma() override {
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(var);
            if (v == nullptr || *v == '\0') continue;
            std::string s = v;
            if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "";
            // Cuts the encoding and the modifier, then the separator is swapped: "es_ES.UTF-8"
            // becomes "es_ES" and then "es-ES".
            s = s.substr(0, s.find_first_of(".@"));
            for (auto& c : s)
                if (c == '_') c = '-';
            return s;
        }
        return "";
    }
};

}  // namespace

equipo::Escritorio& equipo() {
    static Equipo e;
    return e;
}

}  // namespace kestrin::plataforma::en_linux
