#pragma once
// How many tokens the AI coding tools of this user spent: read from their
// session logs (JSON Lines below the home folder) and from the local model
// server, gathered into one usage card per provider found on the PC.
// Everything here blocks (files, two local requests): call it on a worker.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"

namespace kestrin::uso_ia {

// Log files modified longer ago than this many days are not read.
inline constexpr int DIAS = 8;
// Seconds one summary serves every caller.
inline constexpr double VIDA_RESUMEN = 20;

struct Proveedor {
    std::string nombre;
    std::filesystem::path carpeta;   // the local log folder, below the home folder
    std::optional<std::string> web;  // the provider's usage page
};

// The five providers, in the order of their cards: claude, codex, copilot,
// gemini, ollama. The folders are fixed at the first use.
const std::vector<std::pair<std::string, Proveedor>>& PROVEEDORES();
// The row of a provider id, or nullptr.
const Proveedor* proveedor(std::string_view id);
// Whether the provider's logs are read (claude, codex, copilot).
bool tiene_lector(std::string_view id);

// {"tarjetas": [...]}: one card per provider whose folder exists, in table
// order, each {id, nombre, web} and then its figures (dias, hoy, semana and
// ahora or limites; or ollama; or solo_web). A provider whose reading fails
// keeps the figures made so far and gets `error`. Kept VIDA_RESUMEN seconds.
Json resumen();
// The card of provider `pid` in the summary, or null.
Json tarjeta(std::string_view pid);
// A token count as a short text: "1.5 M", "12 k", "999".
std::string bonito(std::int64_t n);

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// An instant (microseconds since the epoch) and the UTC offset it was
// written with, in minutes.
struct Hora {
    std::int64_t us = 0;
    int desfase = 0;
};

// One logged usage. Records with equal keys are copies of one usage; none
// equals none.
struct Registro {
    Hora hora;
    std::int64_t tokens = 0;
    std::optional<std::string> clave;
};

// What a reader makes of one file: its records in the order of its lines,
// and (Codex) the rate limits of its last line that had them.
struct Lectura {
    std::deque<Registro> registros;  // in pieces: a long log never needs one block twice its size
    std::optional<Json> limites;
};

// A provider's records without copies, ordered by time, and the newest
// rate-limit snapshot; they point into the cached readings that `lecturas`
// keeps alive.
struct Registros {
    std::vector<std::shared_ptr<const Lectura>> lecturas;
    std::vector<const Registro*> registros;
    const Json* limites = nullptr;
};

// An ISO 8601 date and time, "YYYY-MM-DDTHH:MM:SS", an optional fraction of
// one to six digits and an optional offset "±HH:MM" or "Z"; a time without
// offset is UTC. Throws ErrorValidacion for anything else.
Hora _hora(std::string_view texto);

// The readers of one log file. A bad line (not JSON, a bad count or time)
// is skipped alone; they throw only when the file cannot be read. Without
// `repetidos`, a record with the key of the one just before it, and every
// keyless one after the first, is left out: none of them can count.
Lectura _leer_claude(const std::filesystem::path& ruta, bool repetidos = true);
Lectura _leer_codex(const std::filesystem::path& ruta, bool repetidos = true);
Lectura _leer_copilot(const std::filesystem::path& ruta, bool repetidos = true);

// Every record of the provider's log files modified in the last DIAS days
// before `ahora` (seconds since the epoch), each file read again only when
// its modification time or size changed.
Registros _registros(std::string_view proveedor, double ahora);

// Seven {dia, tokens}, oldest first, today last: local days of the UTC
// offset in force at `ahora`.
Json _dias(const std::vector<const Registro*>& registros, double ahora);
// The 5-hour block in force at `ahora`: {activo: false}, or {activo: true,
// nombre, tokens, minutos_quedan}.
Json _bloque_claude(const std::vector<const Registro*>& registros, double ahora);
// The Codex rate-limit windows and plan of a snapshot (none: []).
Json _limites_codex(const Json* limites, double ahora);
// {cargados, instalados, abierto} from the local model server.
Json _ollama();

// resumen() as it would answer at `ahora`.
Json _resumen(double ahora);

// How many files the parse cache holds.
std::size_t _archivos_en_cache();
// For tests: the home folder the providers' folders lie in, and a fresh start
// of both caches.
void fijar_casa_para_tests(const std::filesystem::path& casa);
void olvidar_para_tests();

}  // namespace detalle

}  // namespace kestrin::uso_ia
