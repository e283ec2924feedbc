#pragma once
// The sound board.

namespace kestrin::sonidos {

// Whether sound search is offered: the sound library's application key is set.
bool hay_buscador();

}  // namespace kestrin::sonidos
