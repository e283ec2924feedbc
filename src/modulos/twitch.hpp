#pragma once
// Twitch.
#include <string>

namespace kestrin::twitch {

// Runs one Twitch button action ("clip", "marcador", "anuncio", "escudo",
// "solo_emotes", "solo_subs", "lento", "seguidores") for the stored account;
// answers a Spanish text. Throws ErrorValidacion when no account is linked.
std::string boton(const std::string& valor);

}  // namespace kestrin::twitch
