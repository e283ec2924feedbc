#include "comun/vigia.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrin {

namespace fs = std::filesystem;

namespace {
constexpr std::uint32_t EVENTOS = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
}

Vigia::Vigia(fs::path carpeta, bool subcarpetas) : carpeta_(std::move(carpeta)), subcarpetas_(subcarpetas) {}

Vigia::~Vigia() { soltar(); }

void Vigia::soltar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Vigia::armar() {
    soltar();
    std::error_code ec;
    real_ = fs::canonical(carpeta_, ec);
    if (ec || !fs::is_directory(real_, ec)) {
        real_.clear();
        return false;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    if (::inotify_add_watch(fd_, real_.c_str(), EVENTOS) < 0) {
        soltar();
        return false;
    }
    if (!subcarpetas_) return true;
    // Links are not followed: what lies behind one outside the folder is
    // never served, and one inside is watched under its own path.
    fs::recursive_directory_iterator it(real_, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator fin; !ec && it != fin; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
        if (::inotify_add_watch(fd_, it->path().c_str(), EVENTOS) < 0 && errno != ENOENT) {
            soltar();
            return false;
        }
    }
    if (ec) soltar();
    return fd_ >= 0;
}

bool Vigia::cambio() {
    if (fd_ < 0) {
        armar();
        return true;
    }
    alignas(struct inotify_event) char buf[4096];
    bool hubo = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            hubo = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (!hubo) return false;
    // Whatever changed, the watches are laid again: a new folder is watched,
    // a removed or replaced one is found again.
    armar();
    return true;
}

}  // namespace kestrin
