#pragma once
// Pairing: one-time passes, their QR codes and the pairing page.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::conectar {

// How long a pass is valid, in seconds.
inline constexpr double CADUCA = 600;

// A new pass (12 URL-safe Base64 characters from 9 random bytes), stored
// until used or purged after it expires.
std::string nuevo_pase();

// Consumes a pass: true when it was stored and had not expired. Any JSON
// value may come in; a missing, null, false, zero or empty one is "".
bool usar_pase(const Json& pase);

// The QR code of `texto` as inline SVG markup (level M, smallest version,
// a quiet zone of 2 modules, black modules on no background).
std::string qr_svg(const std::string& texto);

using Traductor = std::function<std::string(const std::string&)>;

// The whole pairing page: one QR code per address (all with one fresh pass),
// the pairing key, the state line and the guide.
std::string pagina(const Json& direcciones, int puerto, const std::string& clave, const std::string& nombre_app,
                   const Traductor& tr = nullptr, std::size_t conectadas = 0, bool segura = false);

std::vector<std::string> pases_guardados();

}  // namespace kestrin::conectar
