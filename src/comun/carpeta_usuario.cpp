#include "comun/carpeta_usuario.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "comun/archivos.hpp"

namespace kestrin::carpeta_usuario {

std::filesystem::path casa() {
    const char* h = std::getenv("HOME");
    if (h != nullptr && *h != '\0') return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return std::filesystem::current_path();
}

std::filesystem::path ruta() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local != nullptr && *local != '\0') return std::filesystem::path(local) / "Kestrin";
    return casa() / "Kestrin";
}

std::filesystem::path crear() {
    const auto carpeta = ruta();
    std::error_code ec;
    std::filesystem::create_directories(carpeta, ec);
    if (ec) throw std::system_error(ec, "No pude crear la carpeta '" + carpeta.string() + "'");
    // Only its owner may look inside: it holds keys.
    struct stat st {};
    if (::stat(carpeta.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "No pude ver la carpeta '" + carpeta.string() + "'");
    if ((st.st_mode & 07777) != 0700 && ::chmod(carpeta.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "No pude proteger la carpeta '" + carpeta.string() + "'");
    return carpeta;
}

void escribir_privado(const std::filesystem::path& destino, std::string_view contenido) {
    // The atomic write reuses an existing sibling and keeps its mode: making
    // the sibling 0600 first means the text is never readable by others.
    const auto tmp = archivos::ruta_temporal(destino);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "No pude crear '" + tmp.string() + "'");
    const bool bien = ::fchmod(fd, 0600) == 0;
    const int e = errno;
    ::close(fd);
    if (!bien) throw std::system_error(e, std::generic_category(), "No pude proteger '" + tmp.string() + "'");
    archivos::escribir_atomico(destino, contenido);
}

}  // namespace kestrin::carpeta_usuario
