/*
 * Records power actions instead of carrying them out. The setting toast_enabled is also kept in
 * registro.json, in the fake desktop's folder, and a read prefers that file to the state: the
 * state gives the starting value and a written value takes over from it.
 */
#include <filesystem>

#include "comun/archivos.hpp"
#include "comun/json.hpp"
#include "plataforma/energia.hpp"
#include "plataforma/escritorios.hpp"
#include "plataforma/falsa/fallos.hpp"
#include "plataforma/falsa/registro.hpp"

namespace kestrin::plataforma::falsa {

namespace {

// All power actions share the one simulated failure "energia", checked before anything is
// recorded. The entry joins the action's name with its extras: apagar(30) records accion "apagar"
// and segundos 30.
void anotar(const char* accion, Json extra = Json::object()) {
    fallar_si_toca("energia");
    Json a = Json::object();
    a["accion"] = accion;
    for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
    registrar("energia", a);
}

std::filesystem::path archivo_registro() { return carpeta() / "registro.json"; }

class Energia final : public energia::Escritorio {
public:
    bool disponible() override { return true; }
    void apagar(int segundos) override { anotar("apagar", {{"segundos", segundos}}); }
    void reiniciar(int segundos) override { anotar("reiniciar", {{"segundos", segundos}}); }
    void cancelar_apagado() override { anotar("cancelar_apagado"); }
    void suspender(bool hibernar) override { anotar(hibernar ? "hibernar" : "suspender"); }
    void bloquear() override { anotar("bloquear"); }
    void cerrar_sesion() override { anotar("cerrar_sesion"); }

    bool avisos_disponibles() override { return true; }

    std::optional<std::int64_t> leer_avisos_emergentes() override {
        Json v;
        try {
            // A file that lacks the key and one whose reading throws both fall back to the state.
            Json r = json::leer_archivo(archivo_registro());
            if (r.is_object() && r.contains("toast_enabled")) v = r["toast_enabled"];
            else v = estado("toast_enabled");
        } catch (...) {
            v = estado("toast_enabled");
        }
        // Only an integer counts; true, 1.0 or null reads as none.
        if (v.is_number_integer()) return v.get<std::int64_t>();
        return std::nullopt;
    }

    void poner_avisos_emergentes(std::int64_t valor) override {
        // Checked before the file is written, so a simulated failure leaves the previous value in
        // force.
        fallar_si_toca("no_molestar");
        std::error_code ec;
        std::filesystem::create_directories(carpeta(), ec);
        archivos::escribir_json(archivo_registro(), Json{{"toast_enabled", valor}}, 2, true);
        registrar("no_molestar", {{"toast_enabled", valor}});
    }
};

}  // namespace

energia::Escritorio& energia() {
    static Energia e;
    return e;
}

}  // namespace kestrin::plataforma::falsa
