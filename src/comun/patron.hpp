#pragma once
// A regular expression searched anywhere in a text: PCRE2 in UTF mode with
// Unicode properties, as the program's patterns are written. Compiled once;
// one object may be searched from any number of threads at once.
#include <string_view>

struct pcre2_real_code_8;

namespace kestrin {

class Patron {
public:
    // Throws std::logic_error when the expression does not compile.
    Patron(std::string_view expresion, bool sin_mayusculas);
    ~Patron();
    Patron(const Patron&) = delete;
    Patron& operator=(const Patron&) = delete;

    // Whether the expression matches somewhere in `texto`; bytes that are
    // not UTF-8 match nothing but do not stop the search. A search that
    // fails itself (PCRE2's match limits) answers `si_falla`: a check that
    // guards something answers true there, so that nothing slips through.
    bool encuentra(std::string_view texto, bool si_falla = false) const;

private:
    pcre2_real_code_8* codigo_ = nullptr;
};

}  // namespace kestrin
