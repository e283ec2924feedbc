#include "plataforma/energia.hpp"

#include <stdexcept>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "plataforma/falsa_fallos.hpp"
#include "plataforma/plataforma.hpp"

namespace kestrin::plataforma::energia {

namespace {

void registrar(const char* accion, Json extra = Json::object()) {
    if (backend() != Backend::FALSA) throw std::runtime_error("Solo funciona en Windows");
    falsa::fallar_si_toca("energia");
    Json a = Json::object();
    a["accion"] = accion;
    for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
    falsa::registrar("energia", a);
}

std::filesystem::path archivo_registro() { return falsa::carpeta() / "registro.json"; }

}  // namespace

bool disponible() { return backend() == Backend::FALSA; }

void apagar(int segundos) { registrar("apagar", {{"segundos", segundos}}); }
void reiniciar(int segundos) { registrar("reiniciar", {{"segundos", segundos}}); }
void cancelar_apagado() { registrar("cancelar_apagado"); }
void suspender(bool hibernar) { registrar(hibernar ? "hibernar" : "suspender"); }
void bloquear() { registrar("bloquear"); }
void cerrar_sesion() { registrar("cerrar_sesion"); }

std::optional<std::int64_t> leer_avisos_emergentes() {
    if (backend() != Backend::FALSA) return std::nullopt;
    Json v;
    try {
        Json r = json::leer_archivo(archivo_registro());
        if (r.is_object() && r.contains("toast_enabled")) v = r["toast_enabled"];
        else v = falsa::estado("toast_enabled");
    } catch (...) {
        v = falsa::estado("toast_enabled");
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

void poner_avisos_emergentes(std::int64_t valor) {
    if (backend() != Backend::FALSA) throw std::runtime_error("Solo funciona en Windows");
    falsa::fallar_si_toca("no_molestar");
    std::error_code ec;
    std::filesystem::create_directories(falsa::carpeta(), ec);
    archivos::escribir_json(archivo_registro(), Json{{"toast_enabled", valor}}, 2, true);
    falsa::registrar("no_molestar", {{"toast_enabled", valor}});
}

}  // namespace kestrin::plataforma::energia
