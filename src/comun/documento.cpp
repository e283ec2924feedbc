#include "comun/documento.hpp"

#include <cerrno>
#include <system_error>

#include "comun/azar.hpp"
#include "comun/valores.hpp"

namespace kestrin::documento {

std::filesystem::path ARCHIVO_CONFIG() { return programa::CARPETA() / "config.json"; }
std::filesystem::path CONFIG_POR_DEFECTO() { return programa::CARPETA() / "config_por_defecto.json"; }

Json leer_config(const std::filesystem::path& archivo) { return json::leer_archivo(archivo); }

void escribir_config(const std::filesystem::path& archivo, const Json& config) {
    archivos::escribir_json(archivo, config, 2, true);
}

Json cargar_config() {
    std::lock_guard g(archivos::bloqueo_documento());
    const auto archivo = ARCHIVO_CONFIG();
    const auto defecto = CONFIG_POR_DEFECTO();
    std::error_code ec;
    if (!std::filesystem::exists(archivo, ec) && std::filesystem::exists(defecto, ec)) {
        std::string texto = archivos::leer_texto(defecto);
        // A default that is not UTF-8 fails the copy before anything is written.
        if (!valores::utf8_valido(texto)) throw ErrorJson("config_por_defecto.json no es texto UTF-8");
        archivos::escribir_atomico(archivo, archivos::fines_de_linea(texto));
    }
    Json doc = leer_config(archivo);
    if (!doc.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    if (valores::vacio(valores::miembro(doc, "clave"))) {
        doc["clave"] = azar::hex(3, true);
        escribir_config(archivo, doc);
    }
    return doc;
}

void guardar_config(const Json& config) {
    std::lock_guard g(archivos::bloqueo_documento());
    escribir_config(ARCHIVO_CONFIG(), config);
}

Json* buscar_boton(Json& config, const Json& boton_id) {
    if (!config.is_object() || !config.contains("paginas"))
        throw ErrorValidacion("La configuración no tiene páginas");
    Json& paginas = config["paginas"];
    if (!paginas.is_array()) return nullptr;
    for (auto& pagina : paginas) {
        if (!pagina.is_object()) continue;
        auto it = pagina.find("botones");
        if (it == pagina.end() || !it->is_array()) continue;
        for (auto& boton : *it) {
            if (!boton.is_object()) continue;
            auto id = boton.find("id");
            if (id != boton.end() && *id == boton_id) return &boton;
        }
    }
    return nullptr;
}

}  // namespace kestrin::documento
