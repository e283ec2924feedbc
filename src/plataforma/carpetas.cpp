/*
 * Answers folder and drive queries through the chosen backend.
 */
#include "plataforma/carpetas.hpp"

#include <algorithm>
#include <iterator>

namespace kestrin::plataforma::carpetas {

std::optional<std::string> conocida(std::string_view clave) {
    // The match is exact: "musica" passes, "Musica" or an empty key gives none without reaching
    // the backend.
    if (std::find(std::begin(CONOCIDAS), std::end(CONOCIDAS), clave) == std::end(CONOCIDAS)) return std::nullopt;
    return escritorio().conocida(clave);
}

std::vector<Disco> discos() { return escritorio().discos(); }

}  // namespace kestrin::plataforma::carpetas
