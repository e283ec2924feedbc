/*
 * Keeps one duplicate of standard output behind a mutex, from the call that takes it until the
 * first message writes to it and closes it.
 */
#include "arrancar/terminal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kestrin::arrancar::terminal {

namespace {
std::mutex cerrojo;
int fd = -1;
}  // namespace

// The duplicate is numbered 3 or higher, so it never takes the place of a standard descriptor.
void guardar() {
    std::lock_guard g(cerrojo);
    // Close-on-exec: the programs that buttons launch must not write on it.
    if (fd < 0 && ::isatty(1)) fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
}

bool guardada() {
    std::lock_guard g(cerrojo);
    return fd >= 0;
}

void decir(const std::vector<std::string>& lineas) {
    std::lock_guard g(cerrojo);
    if (fd < 0) return;
    std::string texto;
    for (const auto& l : lineas) texto += l + "\n";
    std::string_view resto = texto;
    while (!resto.empty()) {
        // With 10 bytes pending and 4 accepted, the next pass sends the other 6.
        const ssize_t n = ::write(fd, resto.data(), resto.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        resto.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    fd = -1;
}

}  // namespace kestrin::arrancar::terminal
