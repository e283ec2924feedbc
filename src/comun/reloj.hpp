#pragma once
// The program's wall clock, in seconds since the epoch, as every cache,
// lifetime and limiter reads it; tests put a clock of their own in.
#include <functional>

namespace kestrin::reloj {

double ahora();

// For tests: every reader of the clock gets `reloj`; none gives the real clock back.
void fijar_para_tests(std::function<double()> reloj);

}  // namespace kestrin::reloj
