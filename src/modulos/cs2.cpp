#include "modulos/cs2.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include "comun/valores.hpp"

namespace kestrin::cs2 {

// ---- Settings section `cs2` ----

// ---- Console commands ----

namespace {

struct Patron {
    pcre2_code* codigo = nullptr;
    Patron() {
        int error = 0;
        PCRE2_SIZE donde = 0;
        codigo = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(PROHIBIDO), PCRE2_ZERO_TERMINATED,
                               PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &donde,
                               nullptr);
        if (codigo == nullptr) throw std::logic_error("El patrón de comandos prohibidos no compila");
    }
    ~Patron() { pcre2_code_free(codigo); }
};

bool prohibido(const std::string& comando) {
    static const Patron patron;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
        pcre2_match_data_create_from_pattern(patron.codigo, nullptr), &pcre2_match_data_free);
    if (!datos) throw std::bad_alloc();
    int r = pcre2_match(patron.codigo, reinterpret_cast<PCRE2_SPTR>(comando.data()), comando.size(), 0, 0,
                        datos.get(), nullptr);
    if (r >= 0) return true;
    if (r == PCRE2_ERROR_NOMATCH) return false;
    // A matching failure (limits) must not let a command through.
    return true;
}

std::string sin(std::string texto, const std::string& trozo) {
    for (auto i = texto.find(trozo); i != std::string::npos; i = texto.find(trozo, i)) texto.erase(i, trozo.size());
    return texto;
}

}  // namespace

std::string validar_comando(const Json& texto) {
    std::string crudo;
    if (!valores::vacio(texto)) crudo = texto.is_string() ? texto.get<std::string>() : valores::texto_de(texto);
    std::string comando = valores::quitar_blancos(crudo);
    if (comando.empty() || valores::largo(comando) > 1500 || comando.find_first_of("\r\n") != std::string::npos)
        throw ErrorValidacion("Comando de CS2 vacío o demasiado largo");
    if (prohibido(sin(sin(comando, "{rifle}"), "{molotov}")))
        throw ErrorValidacion("Ese comando de CS2 no está permitido (Kestrin no hace nada que juegue por ti)");
    return comando;
}

}  // namespace kestrin::cs2
