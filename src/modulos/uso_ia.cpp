/*
 * Builds a usage summary with one card per AI provider whose folder exists, taking token counts
 * from the JSONL logs in those folders or asking the local Ollama server over HTTP. `_resumen`
 * drives it: `_registros` walks a provider's folder, a `_leer_*` reader turns each log into a
 * `Lectura` by way of `leer_lineas`, and `_dias`, `_bloque_claude` and `_limites_codex` condense
 * the result into the card. Two caches outlive a call, each under its own mutex: parsed files by
 * provider and path, and the last summary. `Registros` holds plain pointers into the shared
 * `Lectura` objects, so it must stay alive while its records or limits are used.
 */
#include "modulos/uso_ia.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "comun/archivos.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/http_cliente.hpp"
#include "comun/servicios.hpp"
#include "comun/valores.hpp"

namespace kestrin::uso_ia {

namespace fs = std::filesystem;
using namespace detalle;

namespace {

constexpr std::int64_t US = 1000000;
// Record times are whole microseconds, so the block length is kept in that unit: 18,000,000,000,
// which needs the 64-bit type.
constexpr std::int64_t BLOQUE_US = 5 * 3600 * US;
// Given in full to both requests of `_ollama`, which run one after the other.
constexpr auto ESPERA_OLLAMA = std::chrono::milliseconds(1500);

// The order here is the order of the cards. The ids are matched as text in `lector` and
// `_resumen`: an id changed here alone would lose its reader and its card would become a
// `solo_web` one.
std::vector<std::pair<std::string, Proveedor>> tabla(const fs::path& casa) {
    return {
        {"claude", {"Claude Code", casa / ".claude" / "projects", "https://claude.ai/settings/usage"}},
        {"codex", {"ChatGPT / Codex", casa / ".codex" / "sessions", "https://chatgpt.com/codex/settings/usage"}},
        {"copilot", {"GitHub Copilot", casa / ".copilot" / "session-state", "https://github.com/settings/billing"}},
        {"gemini", {"Gemini", casa / ".gemini", "https://aistudio.google.com/usage"}},
        {"ollama", {"Ollama (en tu PC)", casa / ".ollama", std::nullopt}},
    };
}

// Built at the first use from the user's home. `fijar_casa_para_tests` assigns over it, which ends
// any pointer or reference taken from the earlier table.
std::vector<std::pair<std::string, Proveedor>>& tabla_en_uso() {
    static std::vector<std::pair<std::string, Proveedor>> t = tabla(carpeta_usuario::casa());
    return t;
}

// Wall-clock seconds since 1970, with a fraction. The functions below take the present moment as
// `ahora` instead of calling this; `resumen` passes it in.
double reloj() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Division that rounds down, where C++ rounds toward zero: -1 over 86400 gives -1, not 0. Times
// before 1970 and local offsets west of UTC need this to fall in the right day or hour. `b` must
// not be zero.
std::int64_t div_piso(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Clamps at the limits of the type instead of overflowing. An overflow needs both operands to have
// the same sign, so the sign of `b` alone tells which limit was passed.
std::int64_t sumar(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// ---- Reading a line ----

// A line that cannot give its record: it is skipped alone.
struct LineaMala : std::runtime_error {
    LineaMala() : std::runtime_error("línea mala") {}
};

// One static object, so that `o_vacio` can hand out a reference that does not die with a
// temporary.
const Json& objeto_vacio() {
    static const Json v = Json::object();
    return v;
}
const Json& cero() {
    static const Json v = 0;
    return v;
}

// The member `clave` of `padre` when it is set, else an empty object; a
// `padre` that is no object cannot be looked into.
const Json& o_vacio(const Json& padre, const char* clave) {
    if (!padre.is_object()) throw LineaMala();
    auto it = padre.find(clave);
    // The reference points into `padre` or to the static empty object, so `padre` must outlive it.
    return it == padre.end() || valores::vacio(*it) ? objeto_vacio() : *it;
}

// The member `clave` of `padre` when it is set, else 0.
const Json& o_cero(const Json& padre, const char* clave) {
    if (!padre.is_object()) throw LineaMala();
    auto it = padre.find(clave);
    return it == padre.end() || valores::vacio(*it) ? cero() : *it;
}

// Gives the member as it stands, with no default put in its place, but spoils the line when
// `padre` is no object.
const Json& miembro_de_objeto(const Json& padre, const char* clave) {
    if (!padre.is_object()) throw LineaMala();
    return valores::miembro(padre, clave);
}

// A token count as a whole number: reals cut toward zero, texts of a decimal
// whole number, true as 1; anything else spoils the line.
std::int64_t cuenta(const Json& v) {
    auto n = valores::entero_de(v);
    if (!n) throw LineaMala();
    return *n;
}

// An overflow among the counts of one line drops that line, whereas `sumar` clamps the totals
// taken over many records.
std::int64_t suma_linea(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) throw LineaMala();
    return r;
}

// A time that is no text, or that `_hora` refuses, makes the whole line fail, so no record is made
// without a usable time.
Hora hora_de(const Json& v) {
    if (!v.is_string()) throw LineaMala();
    return _hora(v.get_ref<const std::string&>());
}

// The de-duplication key of a logged id: equal values give equal keys
// (1 and 1.0 alike), texts apart from numbers; null is no key.
std::optional<std::string> clave_de(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return std::nullopt;
        case Json::value_t::string:
            // The leading letter keeps the kinds apart: the text "1" gives s1 and the number 1
            // gives n1.
            return "s" + v.get<std::string>();
        case Json::value_t::boolean:
            return std::string(v.get<bool>() ? "n1" : "n0");
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "n" + v.dump();
        case Json::value_t::number_float: {
            const double d = v.get<double>();
            // 1.0 is written as n1, like the integer 1. Below 9e15 a double holds whole numbers
            // exactly and the cast cannot overflow; larger or fractional values go by their text.
            if (std::trunc(d) == d && std::fabs(d) < 9e15) return "n" + std::to_string(static_cast<std::int64_t>(d));
            return "n" + json::texto_real(d);
        }
        default:
            return "j" + json::escribir_compacto(v);
    }
}

// ---- Reading a file ----

// A line longer than this is passed over unread, so that one runaway line
// cannot take the program's memory.
constexpr std::size_t MAX_LINEA = 4 * 1024 * 1024;
// What is read from a file at a time.
constexpr std::size_t TROZO = 1024 * 1024;

// The members of a line that a reader looks at: a value whose `hijos` are
// given is kept as an object of just those members (when it is an object),
// any other is kept whole.
struct Campo {
    std::string_view nombre;
    // Not owned: it points to the static tables inside the readers.
    const Campo* hijos = nullptr;
    // The length of `hijos`. The readers write it by hand, so it must follow when a child table
    // gains or loses an entry.
    std::size_t n = 0;
};

bool ascii(std::string_view s) {
    // Eight bytes at a time; the compiler widens it further.
    std::uint64_t o = 0;
    // Declared outside the loop because the second loop goes on with the last bytes that do not
    // fill a word.
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        // Copying the bytes avoids reading a 64-bit word through a pointer that may not be aligned
        // for it.
        std::memcpy(&w, s.data() + i, 8);
        o |= w;
    }
    for (; i < s.size(); ++i) o |= static_cast<unsigned char>(s[i]);
    // A byte of 0x80 or more leaves its top bit set in the accumulated word, in whichever of the
    // eight positions it fell. An empty view counts as ASCII.
    return (o & 0x8080808080808080ull) == 0;
}

// A piece of a line as JSON, with the bytes that are not UTF-8 dropped,
// as the whole line would have been read.
Json leer_trozo(std::string_view t) {
    // The cheap test comes first: ASCII is valid UTF-8 by definition, so the full check runs just
    // for pieces with higher bytes.
    if (ascii(t) || valores::utf8_valido(t)) return json::leer(t);
    return json::leer(valores::sin_bytes_invalidos(t));
}

// One pass over a line: checks that it is JSON as the full parser would
// (grammar, escapes, surrogates, depth), skipping what no reader looks at
// and parsing only the members that `Campo` names. Bytes above 0x7F are not
// judged here: a line holding any that fails is read the slow way.
class Escaner {
public:
    // Keeps pointers into the text, which must outlive the scan. One scanner serves one line,
    // since `linea` moves `p_` and does not put it back.
    explicit Escaner(std::string_view l) : p_(l.data()), fin_(l.data() + l.size()) {}

    // The line as the object of the named members, or none when it is not
    // JSON as far as this pass can tell.
    std::optional<Json> linea(const Campo* campos, std::size_t n) {
        blancos();
        Json r;
        // A line whose root is no object, such as an array, is stored whole; the readers then
        // reject it when they look for a member.
        if (!valor(campos, n, &r)) return std::nullopt;
        blancos();
        // Anything but blanks after the value makes the line no JSON, as in {} x.
        if (p_ != fin_) return std::nullopt;
        return r;
    }

private:
    const char* p_;
    const char* fin_;
    // The objects and arrays now open. A failed scan leaves it raised, which does no harm because
    // every failure ends the scan.
    int nivel_ = 0;

    void blancos() {
        while (p_ != fin_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool codigo(unsigned& cp) {
        if (fin_ - p_ < 4) return false;
        cp = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex(p_[k]);
            if (h < 0) return false;
            cp = cp * 16 + static_cast<unsigned>(h);
        }
        p_ += 4;
        return true;
    }

    // At the opening quote; `escapes` tells whether any was found.
    bool texto(bool& escapes) {
        // Precondition: `p_` stands on the opening quote. On success it ends just past the closing
        // one.
        ++p_;
        escapes = false;
        for (;;) {
            // The quick part: bytes that need no look, eight at a time while
            // none is a quote, a backslash or a control character.
            while (fin_ - p_ >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p_, 8);
                constexpr std::uint64_t UNO = 0x0101010101010101ull, ALTO = 0x8080808080808080ull;
                // The XOR turns each byte equal to the sought character into zero, so that looking
                // for a quote or a backslash becomes looking for a zero byte.
                const std::uint64_t comilla = w ^ (UNO * '"'), barra = w ^ (UNO * '\\');
                // Taking 1 from a zero byte borrows into its top bit, and taking 0x20 does the
                // same for a control character: 0x1F becomes 0xFF. The masks with the complement
                // leave out bytes whose top bit was already set, so 0xE9 does not stop the loop. A
                // hit only ends the quick part; the byte loop below finds the exact place.
                if ((((comilla - UNO) & ~comilla) | ((barra - UNO) & ~barra) | ((w - UNO * 0x20) & ~w)) & ALTO) break;
                p_ += 8;
            }
            while (p_ != fin_) {
                // The cast matters: where char is signed, a byte above 0x7F would be negative and
                // pass for a control character.
                const unsigned char c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++p_;
            }
            // The line ended inside the string, or a raw control character stands in it; JSON
            // allows neither.
            if (p_ == fin_ || static_cast<unsigned char>(*p_) < 0x20) return false;
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            // Tells `objeto` that a member name must be decoded before it can be compared.
            escapes = true;
            if (++p_ == fin_) return false;
            const char e = *p_++;
            if (e == 'u') {
                unsigned cp;
                if (!codigo(cp)) return false;
                // A low surrogate is accepted only as the second half of a pair, which the next
                // step reads.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (fin_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!codigo(cp) || cp < 0xDC00 || cp > 0xDFFF) return false;
                }
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
                return false;
            }
        }
    }

    // At least one digit is required, which is what rejects 1. and 1e as numbers.
    bool digitos() {
        const char* a = p_;
        while (p_ != fin_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != a;
    }

    bool numero() {
        if (p_ != fin_ && *p_ == '-') ++p_;
        if (p_ == fin_) return false;
        // After a leading zero no further digit is taken. In 01 the 1 stays unread, and the caller
        // fails on it because it expects a comma, a closing bracket or the end.
        if (*p_ == '0') ++p_;
        else if (!digitos()) return false;
        if (p_ != fin_ && *p_ == '.') {
            ++p_;
            if (!digitos()) return false;
        }
        if (p_ != fin_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != fin_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digitos()) return false;
        }
        return true;
    }

    // The length is checked before the view is made, so a cut literal at the end of the line is
    // not read past. What follows the word is left for the caller to judge.
    bool literal(std::string_view l) {
        if (static_cast<std::size_t>(fin_ - p_) < l.size() || std::string_view(p_, l.size()) != l) return false;
        p_ += l.size();
        return true;
    }

    // One value at p_. With `salida`, it is stored there: an object with
    // `campos` as just those members, anything else whole.
    bool valor(const Campo* campos, std::size_t n, Json* salida) {
        if (p_ == fin_) return false;
        const char* inicio = p_;
        const char c = *p_;
        bool ok;
        if (c == '{') {
            // Returns at once because `objeto` has filled `salida` member by member; the common
            // path below would parse the whole text again and keep everything.
            if (campos != nullptr && salida != nullptr) return objeto(campos, n, salida);
            // Here the object is only checked. If it is wanted whole, its text is parsed further
            // down.
            ok = objeto(nullptr, 0, nullptr);
        } else if (c == '[') {
            ok = lista();
        } else if (c == '"') {
            bool e;
            ok = texto(e);
        } else if (c == 't') {
            ok = literal("true");
        } else if (c == 'f') {
            ok = literal("false");
        } else if (c == 'n') {
            ok = literal("null");
        } else {
            // Any other character is tried as a number, so a stray one fails here too, including
            // the closing bracket after the last comma in [1,].
            ok = numero();
        }
        if (!ok) return false;
        // The scan has found where the value ends, so just this stretch goes to the full parser.
        // Its nesting was already counted from the root of the line, which the parser could not do
        // from the piece.
        if (salida != nullptr) *salida = leer_trozo(std::string_view(inicio, static_cast<std::size_t>(p_ - inicio)));
        return true;
    }

    // Counts one level in, so each successful way out of `lista` and `objeto` has to take it back.
    // The bound also limits how deep these functions call each other.
    bool hondo() { return ++nivel_ > json::PROFUNDIDAD_MAXIMA; }

    bool lista() {
        if (hondo()) return false;
        ++p_;
        blancos();
        // The empty list is handled apart because the loop demands a value before each comma or
        // closing bracket.
        if (p_ != fin_ && *p_ == ']') {
            ++p_;
            --nivel_;
            return true;
        }
        for (;;) {
            blancos();
            if (!valor(nullptr, 0, nullptr)) return false;
            blancos();
            if (p_ == fin_) return false;
            if (*p_ == ']') break;
            if (*p_++ != ',') return false;
        }
        ++p_;
        --nivel_;
        return true;
    }

    // With `campos`, `salida` becomes the object of those members (the last
    // of a repeated name, as the full parser keeps); else nothing is kept.
    bool objeto(const Campo* campos, std::size_t n, Json* salida) {
        if (hondo()) return false;
        ++p_;
        // Set before any member is read, so that {} gives an empty object and not null.
        if (salida != nullptr) *salida = Json::object();
        blancos();
        if (p_ != fin_ && *p_ == '}') {
            ++p_;
            --nivel_;
            return true;
        }
        for (;;) {
            blancos();
            if (p_ == fin_ || *p_ != '"') return false;
            // Kept from the opening quote on, because `leer_trozo` needs the quotes to parse the
            // name as a JSON string.
            const char* k = p_;
            bool escapes;
            if (!texto(escapes)) return false;
            const std::string_view clave(k, static_cast<std::size_t>(p_ - k));
            blancos();
            if (p_ == fin_ || *p_++ != ':') return false;
            blancos();
            const Campo* elegido = nullptr;
            std::string nombre;
            // Names matter just in an object that is being kept; in a skipped one only the grammar
            // counts.
            if (salida != nullptr) {
                // The name as the full parser decodes it.
                const std::string_view dentro = clave.substr(1, clave.size() - 2);
                if (escapes || !ascii(dentro)) nombre = leer_trozo(clave).get<std::string>();
                else nombre = std::string(dentro);
                for (std::size_t i = 0; i < n; ++i)
                    if (campos[i].nombre == nombre) elegido = &campos[i];
            }
            if (elegido != nullptr) {
                Json hijo;
                // With `hijos` null the value is kept whole; otherwise the same selection is
                // applied one level down.
                if (!valor(elegido->hijos, elegido->n, &hijo)) return false;
                (*salida)[nombre] = std::move(hijo);
            } else if (!valor(nullptr, 0, nullptr)) {
                return false;
            }
            blancos();
            if (p_ == fin_) return false;
            if (*p_ == '}') break;
            if (*p_++ != ',') return false;
        }
        ++p_;
        --nivel_;
        return true;
    }
};

// Streams the file a piece at a time and hands every line that holds
// `marca` to `linea` as JSON holding the members `campos` names (bytes that
// are not UTF-8 are dropped first); a line whose parsing or handling fails
// is passed over. Lines end in LF, CR LF or a lone CR.
template <class F>
Lectura leer_lineas(const fs::path& ruta, bool repetidos, std::string_view marca, const Campo* campos, std::size_t n,
                    F&& linea) {
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened or read is no bad line: the exception leaves this function and,
    // through `_registros`, ends up as the card's error.
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "No pude abrir '" + ruta.string() + "'");
    // Closes the file on every way out, exceptions included.
    struct Cerrar {
        int fd;
        ~Cerrar() { ::close(fd); }
    } cerrar{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Lectura r;
    // Whether a record without a key has been kept from this file.
    bool sin_clave = false;
    // The record a line just added goes again when it repeats one that is
    // kept already: the next line of a streamed message, or a second keyless.
    auto repetido = [&](std::size_t antes) {
        // Nothing to compare when the caller wants repeats or the line added no record. This
        // relies on a handler adding at most one record per line.
        if (repetidos || r.registros.size() == antes) return;
        const Registro& nuevo = r.registros.back();
        // Looks only at the neighbour: with keys A, A, B, A the second A goes and the last stays,
        // to be removed later by `_registros`. `std::exchange` returns the earlier flag, so the
        // first keyless record gives false and is kept.
        const bool fuera = nuevo.clave
                               ? r.registros.size() >= 2 && r.registros[r.registros.size() - 2].clave == nuevo.clave
                               : std::exchange(sin_clave, true);
        if (fuera) r.registros.pop_back();
    };
    auto una_linea = [&](std::string_view l) {
        const bool solo_ascii = ascii(l);
        std::string limpia;
        // A plain text search comes before any JSON work, so lines without the mark cost no
        // parsing.
        if (l.find(marca) == std::string_view::npos) {
            // Only dropping bytes that are not UTF-8 could make the mark whole.
            if (solo_ascii || valores::utf8_valido(l)) return;
            limpia = valores::sin_bytes_invalidos(l);
            if (limpia.find(marca) == std::string::npos) return;
        }
        try {
            if (limpia.empty()) {
                // The usual way. An exception from `linea` lands in the catch below and costs just
                // this line.
                if (auto o = Escaner(l).linea(campos, n)) return linea(*o, r);
                // All of it was judged: it is no JSON.
                if (solo_ascii) return;
                // A failed scan is not final when there are high bytes: one that is not UTF-8 may
                // sit between two tokens. Dropped, the line may parse after all.
                limpia = valores::sin_bytes_invalidos(l);
            }
            // This gives the complete document, not the selected members. The readers look members
            // up by name, so both forms serve them.
            const Json o = json::leer(limpia);
            linea(o, r);
        } catch (const std::exception&) {
            // the next line
        }
    };
    auto una = [&](std::string_view l) {
        // Taken before the line is handled, so that `repetido` can tell whether a record was
        // added.
        const std::size_t antes = r.registros.size();
        una_linea(l);
        repetido(antes);
    };
    // Receives the text between two LFs. For a line ended by CR LF it hands on the line and then
    // an empty rest, which lacks the mark and is ignored.
    auto trozo = [&](std::string_view t) {
        // A lone CR ends a line too.
        for (;;) {
            const void* cr = std::memchr(t.data(), '\r', t.size());
            if (cr == nullptr) break;
            const auto k = static_cast<std::size_t>(static_cast<const char*>(cr) - t.data());
            una(t.substr(0, k));
            t.remove_prefix(k + 1);
        }
        una(t);
    };
    std::string buf;
    buf.resize(TROZO);
    std::size_t lleno = 0;  // bytes in buf
    bool saltando = false;  // inside a line too long to keep
    for (;;) {
        // Grows when less than half a piece is free: a 1 MiB buffer with 0.6 MiB of an unfinished
        // line becomes 2 MiB, up to 5 MiB in all. As at most 4 MiB are carried over, there is
        // always room to read; a read of zero bytes would pass for the end of the file.
        if (buf.size() - lleno < TROZO / 2) buf.resize(std::min(buf.size() * 2, MAX_LINEA + TROZO));
        const ssize_t leidos = ::read(fd, buf.data() + lleno, buf.size() - lleno);
        if (leidos < 0) {
            // A signal interrupted the read before any data came; it is simply tried again.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "No pude leer '" + ruta.string() + "'");
        }
        const bool fin = leidos == 0;
        lleno += static_cast<std::size_t>(leidos);
        std::size_t i = 0;
        for (;;) {
            const void* nl = std::memchr(buf.data() + i, '\n', lleno - i);
            if (nl == nullptr) break;
            const auto j = static_cast<std::size_t>(static_cast<const char*>(nl) - buf.data());
            // While skipping, the text up to this LF is the tail of the overlong line and is
            // dropped. The line after it is read normally.
            if (!saltando) trozo(std::string_view(buf.data() + i, j - i));
            saltando = false;
            i = j + 1;
        }
        if (fin) {
            // A last line without an LF counts too, unless it is the end of a skipped one.
            if (!saltando && i < lleno) trozo(std::string_view(buf.data() + i, lleno - i));
            break;
        }
        // The length is measured up to the next LF, with lone CRs not considered. What is held is
        // discarded, and the flag stays up until an LF is found.
        if (saltando || lleno - i > MAX_LINEA) {
            saltando = true;
            lleno = 0;
            continue;
        }
        // Moves the unfinished line to the front so that the next read continues it. The two
        // ranges can overlap, which memmove allows.
        std::memmove(buf.data(), buf.data() + i, lleno - i);
        lleno -= i;
        // Back to the usual size after a long line, so that it is not kept.
        if (buf.size() > TROZO && lleno < TROZO / 2) {
            buf.resize(TROZO);
            buf.shrink_to_fit();
        }
    }
    return r;
}

// ---- The parse cache ----

struct Entrada {
    // Time in seconds and nanoseconds plus size identify the version of the file that was parsed.
    // If one of the three differs, the file is read again.
    std::int64_t seg = 0;
    std::int64_t nseg = 0;
    std::uintmax_t tam = 0;
    // Shared with the `Registros` handed out, so dropping the entry from the cache does not pull
    // records away from a summary still being built.
    std::shared_ptr<const Lectura> lectura;
};
// Guards `archivos_leidos`. It is held for looking up, storing and erasing, not while a file is
// parsed.
std::mutex cerrojo_archivos;
// The key is the provider's id, a bar and the path. Because the map is ordered, one provider's
// entries lie together, which the cleanup in `_registros` uses.
std::map<std::string, Entrada, std::less<>> archivos_leidos;

using Lector = Lectura (*)(const fs::path&, bool);
// Null means that the provider has no logs to read. `tiene_lector` and `_registros` both go by
// this answer.
Lector lector(std::string_view id) {
    if (id == "claude") return _leer_claude;
    if (id == "codex") return _leer_codex;
    if (id == "copilot") return _leer_copilot;
    return nullptr;
}

// Compares without regard to ASCII case, so a name ending in .JSONL counts. Shorter names are
// refused before the index could go below zero.
bool termina_en_jsonl(const std::string& nombre) {
    constexpr std::string_view EXT = ".jsonl";
    if (nombre.size() < EXT.size()) return false;
    for (std::size_t k = 0; k < EXT.size(); ++k) {
        char c = nombre[nombre.size() - EXT.size() + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != EXT[k]) return false;
    }
    return true;
}

// The `hora` of a snapshot as text: "" when missing or null.
std::string hora_de_limites(const Json& l) {
    const Json& h = valores::miembro(l, "hora");
    if (h.is_null()) return "";
    return h.is_string() ? h.get<std::string>() : valores::texto_de(h);
}

// ---- The summary cache ----

std::mutex cerrojo_ultimo;
// The moment the summary was stored, on the same scale as `ahora`. It and `ultimo_datos` change
// together under `cerrojo_ultimo`.
double ultimo_hora = 0.0;
// Null until a first summary is stored, and again after `olvidar_para_tests`.
std::shared_ptr<const Json> ultimo_datos;

}  // namespace

// ---- Providers ----

const std::vector<std::pair<std::string, Proveedor>>& PROVEEDORES() { return tabla_en_uso(); }

// Gives a pointer into the table in use, or null for an unknown id.
const Proveedor* proveedor(std::string_view id) {
    for (const auto& [k, v] : PROVEEDORES())
        if (k == id) return &v;
    return nullptr;
}

bool tiene_lector(std::string_view id) { return lector(id) != nullptr; }

// ---- Times ----

Hora detalle::_hora(std::string_view entrada) {
    std::string t;
    t.reserve(entrada.size() + 8);
    for (char c : entrada) {
        // Z is rewritten as a numeric offset so that one path parses both forms. A Z in any other
        // place puts characters where digits or separators are expected, and the text is refused.
        if (c == 'Z') t += "+00:00";
        else t.push_back(c);
    }
    // Quotes the text as it was given, not the rewritten copy.
    const auto mal = [&] { return ErrorValidacion("Fecha y hora no válidas: " + valores::cortar(entrada, 40)); };
    std::size_t p = 0;
    // Demands exactly `n` digits, so 2024-5-1 is refused for its one-digit month.
    auto digitos = [&](std::size_t n) {
        int v = 0;
        for (std::size_t k = 0; k < n; ++k, ++p) {
            if (p >= t.size() || t[p] < '0' || t[p] > '9') throw mal();
            v = v * 10 + (t[p] - '0');
        }
        return v;
    };
    auto signo = [&](char c) {
        if (p >= t.size() || t[p] != c) throw mal();
        ++p;
    };
    const int anio = digitos(4);
    signo('-');
    const int mes = digitos(2);
    signo('-');
    const int dia = digitos(2);
    signo('T');
    const int hora = digitos(2);
    signo(':');
    const int minuto = digitos(2);
    signo(':');
    const int segundo = digitos(2);
    std::int64_t micro = 0;
    if (p < t.size() && t[p] == '.') {
        ++p;
        std::size_t n = 0;
        // Stops at a seventh digit: enough to see that there are too many, with no risk of
        // overflow on a long run.
        while (p < t.size() && t[p] >= '0' && t[p] <= '9' && n < 7) {
            micro = micro * 10 + (t[p] - '0');
            ++p;
            ++n;
        }
        if (n == 0 || n > 6) throw mal();
        // Scales to microseconds: .5 is read as 5 with one digit, and five more steps make it
        // 500000.
        for (; n < 6; ++n) micro *= 10;
    }
    // In minutes east of UTC. A text without an offset keeps 0 and is therefore read as UTC.
    int desfase = 0;
    if (p < t.size()) {
        const char s = t[p];
        if (s != '+' && s != '-') throw mal();
        ++p;
        const int h = digitos(2);
        signo(':');
        const int m = digitos(2);
        if (h > 23 || m > 59) throw mal();
        // The sign applies to hours and minutes together: -05:30 gives -330.
        desfase = (s == '-' ? -1 : 1) * (h * 60 + m);
    }
    if (p != t.size()) throw mal();
    if (anio < 1 || mes < 1 || mes > 12 || dia < 1 || hora > 23 || minuto > 59 || segundo > 59) throw mal();
    std::tm tm{};
    tm.tm_year = anio - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = segundo;
    // Reads the fields as UTC whatever the machine's time zone. It also normalises `tm` in place,
    // turning 31 April into 1 May, and the comparison after it depends on that.
    const std::time_t s = ::timegm(&tm);
    if (tm.tm_mday != dia || tm.tm_mon != mes - 1) throw mal();  // 31 April and the like
    // 10:00+02:00 becomes 08:00 UTC. The offset is returned as well because `_bloque_claude`
    // rounds to the hour as it was written.
    return {(static_cast<std::int64_t>(s) - desfase * 60) * US + micro, desfase};
}

// ---- Readers ----

Lectura detalle::_leer_claude(const fs::path& ruta, bool repetidos) {
    static const Campo MENSAJE[] = {{"usage"}, {"id"}};
    static const Campo CAMPOS[] = {{"message", MENSAJE, 2}, {"timestamp"}, {"uuid"}};
    return leer_lineas(ruta, repetidos, "\"usage\"", CAMPOS, std::size(CAMPOS), [](const Json& o, Lectura& r) {
        const Json& m = o_vacio(o, "message");
        const Json& u = o_vacio(m, "usage");
        // The mark can appear in a line without any usage here; such a line adds nothing.
        if (u.is_object() && u.empty()) return;
        if (!valores::verdad(o, "timestamp")) return;
        // The four kinds add up to one figure: 10 in, 200 out, 0 written to the cache and 3000
        // read from it make 3210. An absent kind counts as 0, and an unreadable one drops the
        // line.
        std::int64_t tokens = 0;
        for (const char* k :
             {"input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"})
            tokens = suma_linea(tokens, cuenta(o_cero(u, k)));
        const Hora h = hora_de(o["timestamp"]);
        const Json& id = miembro_de_objeto(m, "id");
        // Lines of one message share its id, so the first of them stands for all. Without an id
        // the line's own `uuid` serves, and without either the record has no key.
        r.registros.push_back({h, tokens, valores::verdad(id) ? clave_de(id) : clave_de(valores::miembro(o, "uuid"))});
    });
}

Lectura detalle::_leer_codex(const fs::path& ruta, bool repetidos) {
    // The name without its folder goes into the key, so the same file found in two folders is
    // counted once.
    const std::string archivo = ruta.filename().string();
    static const Campo INFO[] = {{"last_token_usage"}};
    static const Campo CARGA[] = {{"info", INFO, 1}, {"rate_limits"}};
    static const Campo CAMPOS[] = {{"payload", CARGA, 2}, {"timestamp"}};
    return leer_lineas(ruta, repetidos, "\"token_count\"", CAMPOS, std::size(CAMPOS), [&](const Json& o, Lectura& r) {
        const Json& p = o_vacio(o, "payload");
        const Json& info = o_vacio(p, "info");
        const Json& ultimo = o_vacio(info, "last_token_usage");
        // Usage and limits are independent: a line may bring either one, both or none.
        if (!(ultimo.is_object() && ultimo.empty()) && valores::verdad(o, "timestamp")) {
            const Hora h = hora_de(o["timestamp"]);
            const std::int64_t tokens = cuenta(o_cero(ultimo, "total_tokens"));
            // `hora_de` has already shown that the timestamp is text, so this `get` cannot fail.
            // Two records of one file with the same timestamp share a key and count as one.
            r.registros.push_back({h, tokens, "s" + archivo + "|" + o["timestamp"].get<std::string>()});
        }
        const Json& limites = o_vacio(p, "rate_limits");
        if (limites.is_object() && limites.empty()) return;
        // Drops only the limits; a record pushed above stays in the result.
        if (!limites.is_object()) throw LineaMala();
        Json l = Json::object();
        // Set before the copy, so a member `hora` inside the limits would take its place.
        l["hora"] = valores::miembro(o, "timestamp");
        for (auto it = limites.begin(); it != limites.end(); ++it) l[it.key()] = it.value();
        // Each later line replaces the earlier limits, so the last in the file remains.
        r.limites = std::move(l);
    });
}

Lectura detalle::_leer_copilot(const fs::path& ruta, bool repetidos) {
    const std::string completa = ruta.string();
    static const Campo DATOS[] = {{"usage"}};
    static const Campo CAMPOS[] = {{"data", DATOS, 1}, {"timestamp"}, {"id"}};
    return leer_lineas(
        ruta, repetidos, "\"session.usage_record\"", CAMPOS, std::size(CAMPOS), [&](const Json& o, Lectura& r) {
            const Json& u = o_vacio(o_vacio(o, "data"), "usage");
            // Computed before the timestamp is looked at. Missing counts are 0, so a line without
            // usage can still give a record of zero tokens.
            const std::int64_t tokens = suma_linea(cuenta(o_cero(u, "inputTokens")), cuenta(o_cero(u, "outputTokens")));
            if (!valores::verdad(o, "timestamp")) return;
            const Hora h = hora_de(o["timestamp"]);
            const Json& id = valores::miembro(o, "id");
            // Without an id the key is the full path plus the timestamp, so copies in different
            // folders stay separate here, unlike in `_leer_codex`.
            r.registros.push_back(
                {h, tokens,
                 valores::verdad(id) ? clave_de(id) : "s" + completa + "|" + o["timestamp"].get<std::string>()});
        });
}

// ---- One provider's records ----

Registros detalle::_registros(std::string_view id, double ahora) {
    const Proveedor* prov = proveedor(id);
    Lector leer = lector(id);
    // Asking for a provider without a reader, such as ollama, is an error of the caller;
    // `_resumen` checks `tiene_lector` first.
    if (prov == nullptr || leer == nullptr) throw std::logic_error("Ese proveedor no tiene registros");
    const double limite_t = ahora - DIAS * 86400.0;
    const std::string prefijo = std::string(id) + "|";

    Registros r;
    // The cache keys met in this walk; entries of this provider outside the set are erased at the
    // end.
    std::set<std::string> usados;

    std::error_code ec;
    // Folder links are not followed, so a link loop cannot keep the walk going.
    fs::recursive_directory_iterator it(prov->carpeta, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        // A missing folder means no records. Other failures are thrown and show on the card.
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return r;
        throw std::system_error(ec, "No pude recorrer '" + prov->carpeta.string() + "'");
    }
    auto tomar = [&](const fs::path& ruta) {
        if (!termina_en_jsonl(ruta.filename().string())) return;
        struct stat st {};
        // Regular files only: a folder or a pipe of such a name is no log.
        if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        const double mtime = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        // Goes by the file's last change, not by its records: a recently changed file still brings
        // all its old records, and the day and block calculations pick out the ones they need.
        if (mtime < limite_t) return;

        std::string clave = prefijo + ruta.string();
        std::shared_ptr<const Lectura> lectura;
        {
            // Held for the lookup alone, so a long parse does not stop other threads. Two of them
            // may then parse the same file, and the later store replaces the earlier one.
            std::lock_guard g(cerrojo_archivos);
            auto e = archivos_leidos.find(clave);
            if (e != archivos_leidos.end() && e->second.seg == st.st_mtim.tv_sec &&
                e->second.nseg == st.st_mtim.tv_nsec && e->second.tam == static_cast<std::uintmax_t>(st.st_size))
                lectura = e->second.lectura;
        }
        if (!lectura) {
            lectura = std::make_shared<const Lectura>(leer(ruta, false));
            std::lock_guard g(cerrojo_archivos);
            // Stores the time and size taken before the reading. If the file grew meanwhile, the
            // next walk sees a difference and reads it again.
            archivos_leidos[clave] =
                Entrada{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uintmax_t>(st.st_size), lectura};
        }
        usados.insert(std::move(clave));
        // Keeps the parsed file alive for the pointers collected below, even if its cache entry is
        // erased.
        r.lecturas.push_back(lectura);

        // Takes the limits with the greatest `hora`, compared as text, which follows time for
        // timestamps in one format and zone. A missing one is "" and loses to any other; on a tie
        // the first met stays.
        if (lectura->limites &&
            (r.limites == nullptr || hora_de_limites(*lectura->limites) > hora_de_limites(*r.limites)))
            r.limites = &*lectura->limites;
    };
    for (const fs::recursive_directory_iterator fin; it != fin;) {
        tomar(it->path());
        it.increment(ec);
        if (ec) throw std::system_error(ec, "No pude recorrer '" + prov->carpeta.string() + "'");
    }

    // Files no longer there, or grown too old, leave the cache.
    {
        std::lock_guard g(cerrojo_archivos);
        // Starts at the first key with this provider's prefix and stops at the first without it,
        // so other providers' entries are not touched.
        for (auto e = archivos_leidos.lower_bound(prefijo);
             e != archivos_leidos.end() && e->first.rfind(prefijo, 0) == 0;)
            e = usados.count(e->first) ? std::next(e) : archivos_leidos.erase(e);
    }

    // Copies of one usage, in one file or across files: the first met in the
    // walk stays, and so does the first keyless one. Found by sorting
    // indices, which takes a few bytes per record where a set of the keys
    // would take tens.
    std::size_t total = 0;
    for (const auto& l : r.lecturas) total += l->registros.size();
    r.registros.reserve(total);
    for (const auto& l : r.lecturas)
        for (const Registro& reg : l->registros) r.registros.push_back(&reg);
    {
        std::vector<std::uint32_t> orden(r.registros.size());
        for (std::uint32_t k = 0; k < orden.size(); ++k) orden[k] = k;
        // Stability matters: among equal keys the walk order is kept, so the head of each run is
        // the record met first.
        std::stable_sort(orden.begin(), orden.end(), [&](std::uint32_t a, std::uint32_t b) {
            return r.registros[a]->clave < r.registros[b]->clave;
        });
        std::vector<bool> fuera(orden.size());
        // With keys A, B, A the sorted order is 0, 2, 1, and index 2 is marked. Two absent keys
        // compare equal, so one keyless record remains.
        for (std::size_t k = 1; k < orden.size(); ++k)
            if (r.registros[orden[k]]->clave == r.registros[orden[k - 1]]->clave) fuera[orden[k]] = true;
        std::size_t quedan = 0;
        // Closes the gaps in place and keeps the walk order; `quedan` never passes `k`, so nothing
        // unread is overwritten.
        for (std::size_t k = 0; k < r.registros.size(); ++k)
            if (!fuera[k]) r.registros[quedan++] = r.registros[k];
        r.registros.resize(quedan);
    }

    // `_bloque_claude` needs ascending times. Records of the same moment keep their walk order.
    std::stable_sort(r.registros.begin(), r.registros.end(),
                     [](const Registro* a, const Registro* b) { return a->hora.us < b->hora.us; });
    return r;
}

// ---- Cards ----

Json detalle::_dias(const std::vector<const Registro*>& registros, double ahora) {
    const std::time_t t = static_cast<std::time_t>(std::floor(ahora));
    std::tm local{};
    ::localtime_r(&t, &local);
    const std::int64_t desfase = local.tm_gmtoff;
    // The last local midnight as UTC seconds: shift to local time, round down to the day, shift
    // back. With an offset of 3600, 90000 becomes 93600, then 86400, then 82800, which is 23:00
    // UTC.
    const std::int64_t hoy = div_piso(static_cast<std::int64_t>(t) + desfase, 86400) * 86400 - desfase;
    // Today and the six days before it. Today's offset serves for all seven, and each is taken as
    // 86400 seconds.
    const std::int64_t primero = hoy - 6 * 86400;

    std::int64_t tokens[7] = {0, 0, 0, 0, 0, 0, 0};
    for (const Registro* reg : registros) {
        const std::int64_t s = div_piso(reg->hora.us, US);
        // Also leaves out records dated after the end of today, which would index past the array.
        if (s < primero || s >= hoy + 86400) continue;
        const std::int64_t i = (s - primero) / 86400;
        tokens[i] = sumar(tokens[i], reg->tokens);
    }
    Json r = Json::array();
    for (int i = 0; i < 7; ++i) {
        // Adding the offset back makes `gmtime_r` print the local date. The array runs from the
        // oldest day to today, and `_resumen` relies on today being last.
        const std::time_t inicio = static_cast<std::time_t>(primero + i * 86400 + desfase);
        std::tm d{};
        ::gmtime_r(&inicio, &d);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &d);
        r.push_back({{"dia", buf}, {"tokens", tokens[i]}});
    }
    return r;
}

Json detalle::_bloque_claude(const std::vector<const Registro*>& registros, double ahora) {
    std::optional<std::int64_t> inicio;
    std::int64_t tokens = 0;
    for (const Registro* reg : registros) {
        // Needs records in time order. With records at 10:20, 14:59 and 15:00 the block runs from
        // 10:00 to 15:00; the last one opens a new block and the count starts over.
        if (!inicio || reg->hora.us >= *inicio + BLOQUE_US) {
            // The record's whole hour, in the offset it was written with.
            const std::int64_t desfase_us = static_cast<std::int64_t>(reg->hora.desfase) * 60 * US;
            // Rounding in the written offset matters when it is not in whole hours: 10:20+05:30
            // starts the block at 10:00 local time, which is 04:30 UTC.
            inicio = div_piso(reg->hora.us + desfase_us, 3600 * US) * 3600 * US - desfase_us;
            tokens = 0;
        }
        tokens = sumar(tokens, reg->tokens);
    }
    const std::int64_t ahora_us = static_cast<std::int64_t>(std::floor(ahora * US));
    // No records, or the last block is already over.
    if (!inicio || ahora_us >= *inicio + BLOQUE_US) return {{"activo", false}};
    // Minutes are rounded down: with 2 h 29 min 30 s to go the card says 149.
    return {{"activo", true},
            {"nombre", "Bloque de 5 h"},
            {"tokens", tokens},
            {"minutos_quedan", div_piso(*inicio + BLOQUE_US - ahora_us, 60 * US)}};
}

Json detalle::_limites_codex(const Json* lim, double ahora) {
    Json r = Json::array();
    if (lim == nullptr || valores::vacio(*lim)) return r;
    if (!lim->is_object()) throw std::runtime_error("Límites de Codex mal formados");
    for (const char* clave : {"primary", "secondary"}) {
        const Json& w = valores::miembro(*lim, clave);
        if (valores::vacio(w)) continue;
        if (!w.is_object()) throw std::runtime_error(std::string("Límite de Codex mal formado: ") + clave);
        const Json& usado = valores::miembro(w, "used_percent");
        // A window without a percentage has nothing to show and is left out; one with an
        // unreadable percentage fails further down.
        if (usado.is_null()) continue;

        const Json& minutos_v = valores::miembro(w, "window_minutes");
        std::int64_t minutos = 0;
        if (!minutos_v.is_null()) {
            auto m = valores::entero_de(minutos_v);
            if (!m) throw std::runtime_error("Minutos de la ventana no válidos: " + valores::texto_de(minutos_v));
            minutos = *m;
        }
        std::string nombre;
        // 300 minutes are 5 hours and 10080 are 7 days; from 40000, nearly 28 days, it counts as a
        // month. Others are named in whole hours rounded down, so 90 gives 1 h and a missing
        // length 0 h.
        if (minutos == 300) nombre = "Límite de 5 h";
        else if (minutos == 10080) nombre = "Límite semanal";
        else if (minutos >= 40000) nombre = "Límite mensual";
        else nombre = "Límite de " + std::to_string(div_piso(minutos, 60)) + " h";

        // Stays null when the window names no reset time.
        Json quedan;
        const Json& reinicio = valores::miembro(w, "resets_at");
        if (!valores::vacio(reinicio)) {
            auto s = valores::real_de(reinicio);
            // Minutes until the reset, rounded down, and negative once it has passed. An
            // unreadable time becomes NAN so that the one check below refuses it as well.
            const double q = s ? std::floor((*s - ahora) / 60) : NAN;
            // The bound lies within the 64-bit range, so the cast that follows is defined.
            if (!std::isfinite(q) || std::fabs(q) > 9e18)
                throw std::runtime_error("Hora de reinicio no válida: " +
                                         valores::cortar(valores::texto_de(reinicio), 40));
            quedan = static_cast<std::int64_t>(q);
        }
        auto porcentaje = valores::real_de(usado);
        if (!porcentaje)
            throw std::runtime_error("Porcentaje no válido: " + valores::cortar(valores::texto_de(usado), 40));
        r.push_back({{"nombre", nombre}, {"porcentaje", *porcentaje}, {"minutos_quedan", quedan}});
    }
    const Json& plan = valores::miembro(*lim, "plan_type");
    if (valores::verdad(plan)) r.push_back({{"nombre", "Plan"}, {"texto", valores::texto_de(plan)}});
    return r;
}

Json detalle::_ollama() {
    // Any failure, from a refused connection to a malformed answer, gives the closed form at the
    // end, so this card carries no error text.
    try {
        const std::string base = servicios::url(servicios::Servicio::MODELO_LOCAL);
        const Json ps = http_cliente::leer_json(base + "/api/ps", ESPERA_OLLAMA);
        if (!ps.is_object()) throw std::runtime_error("respuesta mal formada");
        // Both branches yield a temporary whose life the reference extends; a missing `models`
        // reads as an empty list.
        const Json& cargados_v = ps.contains("models") ? ps["models"] : Json::array();
        if (!cargados_v.is_array()) throw std::runtime_error("respuesta mal formada");
        Json cargados = Json::array();
        for (const auto& m : cargados_v) {
            if (!m.is_object()) throw std::runtime_error("respuesta mal formada");
            const Json& n = valores::miembro(m, "name");
            // A model without a name still takes its place as "", so the length of the list
            // matches the models loaded.
            cargados.push_back(n.is_null()     ? std::string()
                               : n.is_string() ? n.get<std::string>()
                                               : valores::texto_de(n));
        }
        const Json tags = http_cliente::leer_json(base + "/api/tags", ESPERA_OLLAMA);
        if (!tags.is_object()) throw std::runtime_error("respuesta mal formada");
        const Json& instalados = tags.contains("models") ? tags["models"] : Json::array();
        if (!instalados.is_array() && !instalados.is_object()) throw std::runtime_error("respuesta mal formada");
        return {{"cargados", std::move(cargados)}, {"instalados", instalados.size()}, {"abierto", true}};
    } catch (const std::exception&) {
        // `instalados` is null here, meaning unknown, as opposed to the 0 of a server without
        // models.
        return {{"cargados", Json::array()}, {"instalados", nullptr}, {"abierto", false}};
    }
}

// ---- The summary ----

Json detalle::_resumen(double ahora) {
    {
        // Released before the build, so callers arriving together may each build a summary; the
        // last one to finish is kept.
        std::lock_guard g(cerrojo_ultimo);
        if (ultimo_datos && ahora - ultimo_hora < VIDA_RESUMEN) return *ultimo_datos;
    }
    // The steady clock measures the duration even if the system time is changed during the build.
    const auto empezo = std::chrono::steady_clock::now();
    Json tarjetas = Json::array();
    for (const auto& [id, p] : PROVEEDORES()) {
        std::error_code ec;
        // A provider without a folder gets no card. With `ec` a failed check counts as absent and
        // does not throw.
        if (!fs::exists(p.carpeta, ec)) continue;
        Json c = Json::object();
        c["id"] = id;
        c["nombre"] = p.nombre;
        c["web"] = p.web ? Json(*p.web) : Json();
        if (tiene_lector(id)) {
            try {
                // Must live until the limits are worked out, as it owns what `regs.registros` and
                // `regs.limites` point to.
                Registros regs = _registros(id, ahora);
                Json dias = _dias(regs.registros, ahora);
                std::int64_t semana = 0;
                for (const auto& d : dias) semana = sumar(semana, d["tokens"].get<std::int64_t>());
                // Stored before the block and the limits are computed, so if either fails the card
                // keeps its token figures next to the error.
                c["dias"] = dias;
                c["hoy"] = dias.back()["tokens"];
                c["semana"] = semana;
                if (id == "claude") c["ahora"] = _bloque_claude(regs.registros, ahora);
                if (id == "codex") c["limites"] = _limites_codex(regs.limites, ahora);
            } catch (const std::exception& e) {
                // The failure stays with this card, and the loop goes on to the next provider.
                c["error"] = valores::cortar(e.what(), 100);
            }
        } else if (id == "ollama") {
            c["ollama"] = _ollama();
        } else {
            c["solo_web"] = true;
        }
        tarjetas.push_back(std::move(c));
    }
    auto datos = std::make_shared<const Json>(Json{{"tarjetas", std::move(tarjetas)}});
    // The time of the store is taken after the build, as it would be read then.
    const double hora = ahora + std::chrono::duration<double>(std::chrono::steady_clock::now() - empezo).count();
    std::lock_guard g(cerrojo_ultimo);
    ultimo_hora = hora;
    ultimo_datos = datos;
    return *datos;
}

Json resumen() { return _resumen(reloj()); }

// Goes through the cached summary, building all the cards when it has expired. Gives null for an
// unknown id and for a provider that has no card.
Json tarjeta(std::string_view pid) {
    const Json r = resumen();
    for (const auto& c : r["tarjetas"])
        if (c["id"] == pid) return c;
    return Json();
}

// 1234567 gives 1.2 M, 45600 gives 46 k and 999 stays as it is. The unit is chosen before
// rounding, so 999999 reads 1000 k.
std::string bonito(std::int64_t n) {
    char buf[64];
    if (n >= 1000000) std::snprintf(buf, sizeof buf, "%.1f M", static_cast<double>(n) / 1000000.0);
    else if (n >= 1000) std::snprintf(buf, sizeof buf, "%.0f k", static_cast<double>(n) / 1000.0);
    else std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    return buf;
}

std::size_t detalle::_archivos_en_cache() {
    std::lock_guard g(cerrojo_archivos);
    return archivos_leidos.size();
}

// Changes the table but not the caches: a summary still fresh would be served for the old home
// until `olvidar_para_tests` is called.
void detalle::fijar_casa_para_tests(const fs::path& casa) { tabla_en_uso() = tabla(casa); }

void detalle::olvidar_para_tests() {
    {
        // The inner block releases this lock before the other is taken. The two are not held
        // together anywhere in this code, so they need no fixed order.
        std::lock_guard g(cerrojo_archivos);
        archivos_leidos.clear();
    }
    std::lock_guard g(cerrojo_ultimo);
    ultimo_hora = 0.0;
    ultimo_datos.reset();
}

}  // namespace kestrin::uso_ia
