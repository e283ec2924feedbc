#pragma once
// The program's resident memory after one-off work (the start-up, a daily
// check): what only that work used is given back.

namespace kestrin::memoria {

// Unmaps the pages of code and read-only data loaded from files (the
// program's and its libraries') that were never written: they stay in the
// system's file cache and come back on the next touch, so only what the
// program still uses stays resident. Also returns the allocator's free
// memory to the system. Safe from any thread, at any time: the program
// and its libraries stay mapped for its whole life.
void soltar_paginas_de_arranque();

}  // namespace kestrin::memoria
