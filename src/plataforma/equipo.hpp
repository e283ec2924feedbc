#pragma once
// System facts: the computer's name and the user's display language.
#include <string>

namespace kestrin::plataforma::equipo {

// The computer's name (linux: gethostname; falsa: state "nombre_equipo";
// ninguna: empty).
std::string nombre();

// The display language as a language tag such as "es-ES" or "en-US"
// (linux: LC_ALL, LC_MESSAGES or LANG; falsa: state "idioma"; ninguna: empty).
std::string idioma();

// What a desktop answers; the defaults know neither.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::string nombre() { return ""; }
    virtual std::string idioma() { return ""; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::equipo
