#pragma once
// Network adapters: the interface list with its IPv4 addresses and state, and
// the adapters' descriptions.
#include <optional>
#include <string>
#include <vector>

namespace kestrin::plataforma::red {

struct Interfaz {
    std::string nombre;
    std::optional<bool> arriba;     // none: the system gave no state for it
    std::vector<std::string> ipv4;  // in the system's order
};

// The system's interface list in its own order (linux: getifaddrs; falsa:
// state "interfaces" [{nombre, arriba, direcciones}]; ninguna: empty).
std::vector<Interfaz> interfaces();

// The adapter list as JSON text, an array (or one object) of {Name,
// InterfaceDescription, MediaType}; none when it cannot be asked (linux:
// driver and media type from /sys/class/net; falsa: state "adaptadores",
// a text taken as the output itself, each query recorded as
// "descripciones_red"; ninguna: none).
std::optional<std::string> adaptadores();

// What a desktop answers; the defaults know no network.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual std::vector<Interfaz> interfaces() { return {}; }
    virtual std::optional<std::string> adaptadores() { return std::nullopt; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::red
