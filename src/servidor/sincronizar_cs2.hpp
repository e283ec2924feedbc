#pragma once
// Keeps the game's files and the CS2 pages in line with the settings.

namespace kestrin::servidor {

// Runs after start-up and after the requests that change what the game
// link needs; never raises. In a test instance it does nothing.
void sincronizar_cs2();

}  // namespace kestrin::servidor
