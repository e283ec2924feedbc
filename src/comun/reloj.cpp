#include "comun/reloj.hpp"

#include <atomic>
#include <chrono>
#include <memory>

namespace kestrin::reloj {

namespace {
// Swapped whole, read without a lock on every call.
std::atomic<std::shared_ptr<const std::function<double()>>> de_prueba;
}  // namespace

double ahora() {
    if (auto r = de_prueba.load()) return (*r)();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void fijar_para_tests(std::function<double()> reloj) {
    de_prueba.store(reloj ? std::make_shared<const std::function<double()>>(std::move(reloj)) : nullptr);
}

}  // namespace kestrin::reloj
