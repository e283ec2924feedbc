#pragma once
// The fake desktop's screen.
#include "comun/imagen.hpp"

namespace kestrin::plataforma::captura::detalle {

// The test picture: red grows to the right, green downwards, blue 96.
imagen::Rgb imagen_de_prueba(int ancho, int alto);

}  // namespace kestrin::plataforma::captura::detalle
