#pragma once
// Which addresses lie in the local network, for requests whose target comes
// from outside (a web link a tablet pasted, an icon a web page names): such
// a request may reach the public internet only, never the PC itself or the
// devices beside it.
#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrin::red_local {

// Whether the address (dotted IPv4, or IPv6 with or without brackets) is
// globally reachable. Not so: private, loopback, link-local, unspecified,
// documentation, benchmarking and reserved ranges, and every other range
// the IANA special-purpose registries mark as not globally reachable. The
// shared address space 100.64.0.0/10 counts as public; an IPv4-mapped IPv6
// address is judged by its IPv4 address. Text that is no address: false.
bool es_publica(std::string_view ip);
bool es_publica(const sockaddr* direccion);

// In a test instance, KESTRIN_RED_PERMITIDA: "address:port" pairs (IPv6 in
// brackets), separated by commas, that the screening lets through, so that
// a test can fetch from a fake on loopback.
bool permitida_en_prueba(std::string_view ip, int puerto);

// Every address `host` resolves to, as text (all families, in the order the
// resolver gives them). An IP literal gives itself. Throws
// std::runtime_error when the name does not resolve; in a test instance a
// name other than "localhost" is never resolved (nothing may leave the PC).
std::vector<std::string> resolver(const std::string& host);

}  // namespace kestrin::red_local
