#include "modulos/audio.hpp"

namespace kestrin::audio {

// The audio endpoints are not reachable from this build yet: the answers of a
// PC without them.
void poner_volumen(long long) {}

std::optional<bool> silenciar_micro(std::optional<bool>) { return std::nullopt; }

}  // namespace kestrin::audio
