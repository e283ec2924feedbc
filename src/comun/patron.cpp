/*
 * Wraps one compiled PCRE2 expression: the constructor compiles it, the destructor frees it, and
 * encuentra searches a text with match data made for that call, so concurrent searches share only
 * the compiled code, which matching does not modify.
 */
#include "comun/patron.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace kestrin {

Patron::Patron(std::string_view expresion, bool sin_mayusculas) {
    int error = 0;
    PCRE2_SIZE donde = 0;
    const uint32_t opciones = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (sin_mayusculas ? PCRE2_CASELESS : 0);
    codigo_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expresion.data()), expresion.size(), opciones, &error, &donde,
                            nullptr);
    // A constructor that throws runs no destructor, which is fine here because a failed
    // compilation leaves nothing to free.
    if (codigo_ == nullptr) throw std::logic_error("El patrón no compila: " + std::string(expresion));
}

Patron::~Patron() { pcre2_code_free(codigo_); }

bool Patron::encuentra(std::string_view texto, bool si_falla) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
        pcre2_match_data_create_from_pattern(codigo_, nullptr), &pcre2_match_data_free);
    if (!datos) throw std::bad_alloc();
    const int r =
        pcre2_match(codigo_, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), 0, 0, datos.get(), nullptr);
    // A successful match returns a count of captured groups, never a negative number; negative
    // codes are either "no match" or a failed search.
    if (r >= 0) return true;
    if (r == PCRE2_ERROR_NOMATCH) return false;
    return si_falla;
}

}  // namespace kestrin
