/*
 * Turns a command text into an Orden and hands it to the backend in force, one at a time. The text
 * is noted first, then parsed strictly, and only a well-formed command takes the lock and reaches
 * the player. Bad syntax and exceptions end alike, in an empty reply.
 */
#include "plataforma/reproductor.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "comun/valores.hpp"

namespace kestrin::plataforma::reproductor {

namespace {

// ---- the command texts ----

bool es_alias(std::string_view a) {
    // Aliases are 1 to 64 ASCII letters, digits or underscores, compared by hand so that the
    // locale plays no part.
    if (a.empty() || a.size() > 64) return false;
    for (char c : a)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool empieza(std::string_view t, std::string_view prefijo) { return t.substr(0, prefijo.size()) == prefijo; }

// The command, or none when it is not one of the five forms. A path holding
// a double quote cannot be told from the words after it: never opened.
std::optional<Orden> leer(std::string_view t) {
    Orden o;
    if (empieza(t, "open \"")) {
        // Exactly two quotes, so the search below is sure to find the closing one.
        if (std::count(t.begin(), t.end(), '"') != 2) return std::nullopt;
        // For open "a.mp3" type mpegvideo alias s1, the path starts at 6 and the quote closes at
        // 11, giving a.mp3; what follows TIPO is the alias s1.
        const auto cierre = t.find('"', 6);
        o.tipo = Orden::ABRIR;
        o.ruta = std::string(t.substr(6, cierre - 6));
        std::string_view resto = t.substr(cierre + 1);
        constexpr std::string_view TIPO = " type mpegvideo alias ";
        if (!empieza(resto, TIPO) || o.ruta.empty()) return std::nullopt;
        o.alias = std::string(resto.substr(TIPO.size()));
    } else if (empieza(t, "setaudio ")) {
        std::string_view resto = t.substr(9);
        const auto blanco = resto.find(' ');
        if (blanco == std::string_view::npos) return std::nullopt;
        o.tipo = Orden::VOLUMEN;
        o.alias = std::string(resto.substr(0, blanco));
        // Keeps the blank at the front, since VOL begins with one.
        std::string_view nivel = resto.substr(blanco);
        constexpr std::string_view VOL = " volume to ";
        if (!empieza(nivel, VOL)) return std::nullopt;
        nivel.remove_prefix(VOL.size());
        // At most six digits, so v cannot exceed 999999 and overflow an int. A seventh digit
        // refuses the command, while 1500 is accepted and lowered to 1000.
        if (nivel.empty() || nivel.size() > 6) return std::nullopt;
        int v = 0;
        for (char c : nivel) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        o.volumen = std::min(v, 1000);
    } else if (empieza(t, "play ")) {
        o.tipo = Orden::TOCAR;
        o.alias = std::string(t.substr(5));
    } else if (empieza(t, "status ")) {
        std::string_view resto = t.substr(7);
        constexpr std::string_view MODO = " mode";
        // The rest must be longer than " mode", so that an alias remains: "s1 mode" gives s1.
        if (resto.size() <= MODO.size() || resto.substr(resto.size() - MODO.size()) != MODO) return std::nullopt;
        o.tipo = Orden::ESTADO;
        o.alias = std::string(resto.substr(0, resto.size() - MODO.size()));
    } else if (empieza(t, "close ")) {
        o.tipo = Orden::CERRAR;
        o.alias = std::string(t.substr(6));
    } else {
        return std::nullopt;
    }
    // One check for all five forms; in "play s1 now" the alias would be "s1 now", refused for its
    // blank.
    if (!es_alias(o.alias)) return std::nullopt;
    return o;
}

std::mutex cerrojo;

}  // namespace

std::string orden(const std::string& texto) {
    try {
        Escritorio& e = escritorio();
        // Noted before parsing and outside the lock, so refused commands are recorded too.
        e.anotar(texto);
        const auto o = leer(texto);
        if (!o) return "";
        // Held until the backend has replied, so two callers' commands do not overlap in the
        // player.
        std::lock_guard g(cerrojo);
        return e.orden(*o);
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace kestrin::plataforma::reproductor
