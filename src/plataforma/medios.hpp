#pragma once
// The desktop's current media session: what it plays, its cover, and the
// play/pause, next and previous commands. Calls block, each for a bounded
// time; a failure throws std::runtime_error with its text.
//  - linux: media players on the session bus (MPRIS). The current session
//    is the first player by bus name that plays, else the first paused,
//    else the first there is; `app` is the rest of its bus name after
//    "org.mpris.MediaPlayer2."; the cover is read from a local file
//    (file://) only. Without a session bus `disponible` is false;
//  - ninguna: `disponible` false;
//  - falsa: the state's "medios" = {"sesion": {"titulo", "artista", "app",
//    "estado": "Playing", "portada": Base64 | null} | null, "error": text};
//    "error" makes every call fail with that text; commands are recorded
//    as {"que": "medios", "orden"}.
#include <cstddef>
#include <optional>
#include <string>

namespace kestrin::plataforma::medios {

struct Sesion {
    std::string titulo;
    std::string artista;
    std::string app;  // the player's own id ("" when it gives none)
    bool sonando = false;
};

// Whether media sessions can be had on this desktop at all.
bool disponible();
// The current session, none when no player has one.
std::optional<Sesion> sesion();
// The bytes of the current session's cover image: none when there is no
// session, no cover, or one larger than `maximo` bytes (then not read).
std::optional<std::string> portada(std::size_t maximo);
// Sends "playpause", "siguiente" or "anterior" to the current session;
// false when there is none.
bool orden(const std::string& orden);

// What a desktop answers; the defaults are a desktop without media sessions.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual bool disponible() { return false; }
    virtual std::optional<Sesion> sesion() { return std::nullopt; }
    virtual std::optional<std::string> portada(std::size_t) { return std::nullopt; }
    virtual bool orden(const std::string&) { return false; }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::medios
