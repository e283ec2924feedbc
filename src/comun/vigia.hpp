#pragma once
// A folder watched through inotify, so that what is known about its files
// (their real paths, their bytes, an index of names) can be kept until
// something below it changes, without looking at the disk on every use.
#include <filesystem>

namespace kestrin {

class Vigia {
public:
    // `subcarpetas`: the folders below it are watched too (found again at
    // every change, so a new one is watched from then on).
    Vigia(std::filesystem::path carpeta, bool subcarpetas);
    ~Vigia();
    Vigia(const Vigia&) = delete;
    Vigia& operator=(const Vigia&) = delete;

    // Whether anything below the folder may have changed since the last
    // call: true the first time, after any event, and always while the
    // folder is missing or the system gives no watch. Not thread-safe: the
    // owner's lock guards it. Events are queued by the change itself, so a
    // change made before this call is always seen by it.
    bool cambio();
    // The folder's real path as resolved by the last call of cambio()
    // that answered true; empty while the folder is missing.
    const std::filesystem::path& real() const { return real_; }

private:
    bool armar();
    void soltar();
    std::filesystem::path carpeta_;
    std::filesystem::path real_;
    bool subcarpetas_;
    int fd_ = -1;
};

}  // namespace kestrin
