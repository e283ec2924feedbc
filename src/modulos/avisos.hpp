#pragma once
// Windows notifications mirrored to the tablet. This system has no
// notification listener, so every answer is the one of a missing listener.
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::avisos {

// Whether the notification listener exists on this system.
bool ES_WINDOWS();
// The access state: "si", "no" or "no_disponible"; with `pedir` it would
// ask for access. Never fails.
std::string permiso(bool pedir = false);
// The names of the apps seen so far and nine common ones, sorted by their
// lower-case form.
Json apps_conocidas();
// The new notifications of the chosen apps since the last poll.
Json nuevos(const std::vector<std::string>& apps, bool solo_app);

}  // namespace kestrin::avisos
