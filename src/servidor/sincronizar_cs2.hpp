#pragma once
// Keeps the game's files (and the game-state token) in line with the settings.

namespace kestrin::servidor {

// One run: with the CS2 feature off, the game-state-integration config and
// the console-command files are removed; with it on, a missing token is
// made, the section of CS2 pages brought in line (the nine pages appended
// when there is none, placeholders completed, in the chosen language), the
// document saved once when either changed (a fresh read under the document
// lock), then the integration config written for PUERTO and the command
// files set up or removed after the `comandos` switch. Runs at start-up and
// after the requests that change what the game link needs; never raises:
// a failure ends the run and is written to standard output as "CS2: " and
// its message. In a test instance it does nothing unless KESTRIN_PRUEBA_CS2
// is "1".
void sincronizar_cs2();

}  // namespace kestrin::servidor
