#pragma once
// Sound levels of the PC: master volume and the default microphone.
#include <optional>

namespace kestrin::audio {

// Sets the master volume, clamped to 0..100; nothing when the device cannot be reached.
void poner_volumen(long long porcentaje);
// Mutes or unmutes the default microphone, toggles it without argument;
// the new muted state, none when there is no microphone.
std::optional<bool> silenciar_micro(std::optional<bool> silenciar = std::nullopt);

}  // namespace kestrin::audio
