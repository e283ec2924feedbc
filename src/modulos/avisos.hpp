#pragma once
// The PC's notifications mirrored on the tablet. Each tablet connection has
// its own mirror (`Espejo`), so a new notification reaches every mirroring
// tablet once; the app names met in any poll are kept for the whole
// program. The calls may block for a bounded time: callers run them off the
// event loop.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::avisos {

// The nine common apps offered whatever was seen.
const std::set<std::string>& TIPICAS();

// The access state: "si", "no" or "no_disponible"; with `pedir` it asks for
// access first. Never fails.
std::string permiso(bool pedir = false);

// The app names that the user can choose from: every name seen so far and
// the common ones, sorted by their lower-case form. It lists the present
// notifications to learn their names, but marks none as seen.
Json apps_conocidas();

// One connection's record of the notifications already seen.
class Espejo {
public:
    // AvisoNuevo records {app, titulo, texto} of the notifications that
    // appeared since this mirror's previous completed poll and come from one
    // of `apps` (names, letter case aside); with `solo_app` without texts.
    // The first completed poll reports nothing and only marks what is there;
    // a poll that cannot list changes nothing and gives [].
    Json nuevos(const Json& apps, bool solo_app);

private:
    std::set<std::uint32_t> vistos_;
    bool hecha_ = false;
};

namespace detalle {
// `texto` of a record: the second and third texts joined by " · ".
std::string _texto(const std::vector<std::string>& textos);
// Forgets the app names seen (for tests).
void _olvidar_apps();
}  // namespace detalle

}  // namespace kestrin::avisos
