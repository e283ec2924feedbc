#pragma once
// The secrets that config.json keeps (the OBS password, the Twitch tokens,
// the game link's API keys and server passwords), all protected at once.
#include <filesystem>

namespace kestrin::secretos_config {

// Protects every plain secret found in the document at `archivo`: one
// read-modify-write under the document lock, with a backup of the document
// as it was and one atomic save; nothing is written when every secret is
// already protected. The backups in `copias` beside it are protected the
// same way, each rewritten whole, or removed when that cannot be done
// (unreadable, or its write failed). True when config.json was saved. Throws what reading, protecting or
// writing throws (never with a secret in its text); the file then stays as
// it was.
bool proteger(const std::filesystem::path& archivo);

}  // namespace kestrin::secretos_config
