#pragma once
// Encrypted connections: the switch and the self-signed certificate that the
// HTTPS listener serves. The key pair (P-256), the ECDSA-SHA256 signature and
// the DER and PEM encoders are our own; only big-number arithmetic, random
// bytes, SHA-256 and Base64 come from OpenSSL.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::https {

// Days a new certificate stays valid after it is made.
inline constexpr int DIAS = 820;
// A stored certificate is made anew once its file is this many days old.
inline constexpr int DIAS_REUSO = DIAS - 30;

// Whether encrypted connections are switched on: the top-level key
// `conexion_segura` holds exactly the JSON value true.
bool encendida(const Json& config);

// The path of conexion.pem (private key and certificate in one PEM file) in
// the per-user data folder (carpeta_usuario). A stored file is reused while it loads as certificate with
// its own key and is younger than DIAS_REUSO days; otherwise a new key and
// certificate are made for "localhost", 127.0.0.1 and `ips` (IPv4 addresses in
// dotted text) and the file is replaced whole. Blocks while it works: run it
// off the event loop. Throws ErrorValidacion for an address that is not
// dotted IPv4 (nothing is written then) and std::system_error when the folder
// or the file cannot be made.
std::filesystem::path certificado(const std::vector<std::string>& ips);

// The pieces behind the certificate, open for tests. Byte strings are
// std::string; integers are big-endian magnitudes.
namespace detalle {

// An affine point of the curve, each coordinate exactly 32 bytes big-endian.
// "No point" (std::nullopt) is the point at infinity.
struct Punto {
    std::string x, y;
    bool operator==(const Punto&) const = default;
};
using PuntoO = std::optional<Punto>;

Punto G();
std::string N();  // the order of G, 32 bytes

PuntoO suma(const PuntoO& a, const PuntoO& b);
PuntoO por(std::string_view n, const PuntoO& p);

// One DER element: tag, length, the parts concatenated.
std::string der(unsigned char etiqueta, std::initializer_list<std::string_view> partes);
// DER INTEGER of a non-negative number in its shortest form.
std::string entero(std::string_view n);
// DER OBJECT IDENTIFIER from the hexadecimal text of its encoded body.
std::string oid(std::string_view hexa);
// One PEM block, lines of 76 Base64 characters, each line ended by CR LF.
std::string pem(std::string_view nombre, std::string_view datos);
// A new key and certificate for `ips`: the whole text of conexion.pem.
std::string crear(const std::vector<std::string>& ips);

}  // namespace detalle

}  // namespace kestrin::https
