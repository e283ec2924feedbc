#pragma once
// The `config` message: everything a tablet needs to draw the panel.
#include "comun/json.hpp"

namespace kestrin::servidor {

// Builds the 19-key message from a freshly loaded document. It never carries
// the pairing key, tokens, the OBS password or API keys. Throws when a
// source fails (for instance a document without `paginas`).
Json config_para_tablet(const Json& config);

// The AI destinations this PC offers, cached for an hour; never fails.
Json ia_disponibles();
// Whether the game is installed, cached for five minutes; never fails.
bool cs2_instalado();

// For tests: forget both caches.
void olvidar_caches_config_tablet();

}  // namespace kestrin::servidor
