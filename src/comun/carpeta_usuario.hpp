#pragma once
// The per-user data folder: what must stay private to the user of this
// computer (the secrets key, the certificate of encrypted connections).
#include <filesystem>

namespace kestrin::carpeta_usuario {

// The user's home folder: $HOME when set and not empty, else the account's
// home, else the working folder.
std::filesystem::path casa();

// $LOCALAPPDATA/Kestrin when that variable is set and not empty, else
// Kestrin in the user's home folder. Read afresh on every call.
std::filesystem::path ruta();

// ruta(), created with its parents when missing and kept at mode 0700.
// Throws std::system_error when it cannot be made.
std::filesystem::path crear();

}  // namespace kestrin::carpeta_usuario
