#pragma once
// Twitch: the settings section `twitch` and the linked account.
#include <cstddef>
#include <string>

#include "comun/json.hpp"

namespace kestrin::twitch {

// The 14 feature switches with their defaults (all on), in order.
const Json& OPCIONES();
// The two further keys and their defaults: `sonido_alerta` "", `donde_chat` "tablet".
const Json& EXTRA();
inline constexpr std::size_t MAX_SONIDO = 80;

// Whether the Twitch application's client id is set.
bool hay_app();

// The settings view: `cuenta` (tokens in plain form, one that cannot be
// opened as the empty text; an empty object when no account), `opciones` (the
// 14 switches in order), `sonido_alerta` and `donde_chat`. Changes nothing.
Json datos(const Json& config);

// The tablet view: `app`, `conectada`, `login`, `nombre`, `opciones`,
// `sonido_alerta`, `donde_chat`. Never a token or the account's id.
Json para_tablet(const Json& config);

// A new section for the caller to store from a "twitch_opciones" message
// (`opciones`, `sonido_alerta`, `donde_chat`, each optional): the stored
// section with its other keys kept, a token stored in plain text protected.
// Never refuses a change.
Json validar_opciones(const Json& cambios, const Json& config);

// The section of `config` with `cuenta` stored as the linked account (its
// `access` and `refresh` protected), or without any account when `cuenta`
// is none, empty or no object. The rest of the section is kept.
Json con_cuenta(const Json& config, const Json& cuenta);

// Protects in place a plain token of the linked account stored in the
// section `twitch` of `config`; true when there was one.
bool proteger_secretos(Json& config);

// Stores (or, with an empty value, removes) the linked account in
// config.json: reads the document afresh and saves it whole, under the
// document lock. A failure to read or write reaches the caller.
void guardar_cuenta(const Json& cuenta);

// Runs one Twitch button action ("clip", "marcador", "anuncio", "escudo",
// "solo_emotes", "solo_subs", "lento", "seguidores") for the stored account;
// answers a Spanish text. Throws ErrorValidacion when no account is linked.
std::string boton(const std::string& valor);

}  // namespace kestrin::twitch
