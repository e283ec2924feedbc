#pragma once
// How the Linux backend of the folders reads its files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/carpetas.hpp"

namespace kestrin::plataforma::carpetas {

// The user's configuration folder: $XDG_CONFIG_HOME when set and absolute,
// else ~/.config.
std::filesystem::path carpeta_config();

namespace detalle {
// The text of a user-dirs.dirs file: the path of its line `variable`
// ("XDG_MUSIC_DIR"), "$HOME" at its start read as `casa`; none when the
// line is missing or names neither "$HOME/…" nor an absolute path.
std::optional<std::string> de_user_dirs(std::string_view texto, std::string_view variable, const std::string& casa);
// The mount points in the text of /proc/self/mounts, octal escapes undone.
std::vector<std::string> montajes(std::string_view texto);
}  // namespace detalle

}  // namespace kestrin::plataforma::carpetas
