#pragma once
// AI chat destinations a button can send a prompt to.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::ia {

struct Destino {
    std::string nombre;
    std::optional<std::string> exe;
    std::optional<std::string> inicio;
    std::optional<std::vector<std::string>> nuevo;
    std::optional<std::string> web;
};

// The nine destinations, in the order offered to tablets.
const std::vector<std::pair<std::string, Destino>>& DESTINOS();
const Destino* destino(std::string_view id);
// The short name used in answers: `nombre` before its first " (".
std::string marca(const Destino& d);

// The destinations this PC offers, in table order, as {id, nombre}: a web
// chat always, a desktop app only when the Start menu holds its entry.
// Errors of the Start-menu lookup reach the caller.
Json disponibles();

// Sends `texto` to the destination `destino` (its app or web page), pressing
// Enter when `enviar`; answers a Spanish text for the tablet.
// An id that no row has is the Claude app. Throws when the app has neither
// a window nor a Start-menu entry, and passes on failures of the launch, the
// browser and the keys.
std::string pedir(const std::string& destino, const std::string& texto, bool enviar);

}  // namespace kestrin::ia
