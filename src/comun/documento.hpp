#pragma once
// The configuration document config.json: load, save and button lookup.
// Every change loads, replaces one top-level key and saves the whole
// document under the document lock. Readers take the snapshot: the parsed
// document held in memory with the file's identity, checked with one stat
// and parsed again only after an edit from outside the program; every save
// of the program installs its document as the new snapshot.
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "comun/programa.hpp"

namespace kestrin::documento {

std::filesystem::path ARCHIVO_CONFIG();      // CARPETA / config.json
std::filesystem::path CONFIG_POR_DEFECTO();  // CARPETA / config_por_defecto.json

// Loads config.json: copies the default's text into a missing file, gives a
// document without pairing key a new one (6 upper-case hex digits) and writes
// it back. Throws std::system_error when neither file exists, ErrorJson when
// the file is not a strict JSON document, ErrorValidacion when its top level
// is not an object.
Json cargar_config();

// Which file a snapshot was read from: a save by the program or an edit from
// outside changes at least one of these.
struct Identidad {
    dev_t dispositivo = 0;
    ino_t nodo = 0;
    off_t tamano = 0;
    std::timespec modificado{};
    bool operator==(const Identidad& o) const;
};

// The document as it stands, immutable, and what is derived from it.
class Instantanea {
public:
    Instantanea(Json documento, Identidad identidad);
    const Json& doc() const { return doc_; }
    const Identidad& identidad() const { return identidad_; }
    // A value computed from this document once, on first use (the button
    // index, a tablet's live-tile requests …); `nombre` names the kind.
    template <class Valor>
    const Valor& derivado(const std::string& nombre, const std::function<Valor(const Json&)>& hacer) const {
        std::lock_guard g(cerrojo_);
        auto& hueco = derivados_[nombre];
        if (!hueco) hueco = std::make_shared<Valor>(hacer(doc_));
        return *static_cast<const Valor*>(hueco.get());
    }

private:
    Json doc_;
    Identidad identidad_;
    mutable std::mutex cerrojo_;
    mutable std::map<std::string, std::shared_ptr<void>> derivados_;
};

// What cargar_config gives, without a parse while the file is unchanged.
// Throws as cargar_config does (a damaged edit from outside is reported at
// every read until it is mended).
std::shared_ptr<const Instantanea> instantanea();
// A snapshot of a document that is not config.json (tests, benchmarks).
std::shared_ptr<const Instantanea> de_memoria(Json documento);

// The atomic JSON write of the whole document (two blanks, final line end).
void guardar_config(const Json& config);

// What the section writers use: the document read from `archivo` as it
// stands (no default copy, no key step), and the write of it. A write of
// config.json installs the document as the snapshot.
Json leer_config(const std::filesystem::path& archivo);
void escribir_config(const std::filesystem::path& archivo, const Json& config);

// Backups kept in `copias` beside config.json.
inline constexpr std::size_t MAX_COPIAS = 20;

// Keeps `doc`, the document as it was before a change, in the folder
// `copias` beside `archivo` (made 0700 when missing): the file
// config_<local date and time>_<milliseconds>.json, two-space form without
// final line end, written as the document is (temporary sibling, flush,
// rename), so that a kill leaves no empty or partial backup; then only the
// newest MAX_COPIAS by name stay. The caller holds the document lock.
// Throws std::system_error when a file operation fails.
void copia_de_seguridad(const std::filesystem::path& archivo, const Json& doc);

// Calls `f` with every button object of every page object of `paginas`, in
// page order; anything that is not an array has none.
template <class J, class F>
void cada_boton(J& paginas, F&& f) {
    if (!paginas.is_array()) return;
    for (auto& pagina : paginas) {
        if (!pagina.is_object()) continue;
        auto it = pagina.find("botones");
        if (it == pagina.end() || !it->is_array()) continue;
        for (auto& boton : *it)
            if (boton.is_object()) f(boton);
    }
}

// The button whose `id` equals `boton_id` exactly, first in page and button
// order, or nullptr; the pointer is into `config` itself. Throws
// ErrorValidacion when the document has no `paginas`.
Json* buscar_boton(Json& config, const Json& boton_id);
// The same in a snapshot, through its index of buttons by id; nullptr for none.
const Json* buscar_boton(const Instantanea& foto, const Json& boton_id);

// One read-modify-write of config.json under the document lock.
template <class F>
void modificar_config(const std::filesystem::path& archivo, F&& cambio) {
    std::lock_guard g(archivos::bloqueo_documento());
    Json doc = leer_config(archivo);
    cambio(doc);
    escribir_config(archivo, doc);
}

}  // namespace kestrin::documento
