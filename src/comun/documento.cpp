#include "comun/documento.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "comun/azar.hpp"
#include "comun/valores.hpp"

namespace kestrin::documento {

std::filesystem::path ARCHIVO_CONFIG() { return programa::CARPETA() / "config.json"; }

namespace {
// ARCHIVO_CONFIG as every read of the snapshot asks for it: built again only
// when the program's folder changed (tests change it).
const std::filesystem::path& archivo_config() {
    thread_local std::string base;
    thread_local std::filesystem::path archivo;
    const std::filesystem::path& carpeta = programa::CARPETA();
    if (archivo.empty() || carpeta.native() != base) {
        base = carpeta.native();
        archivo = carpeta / "config.json";
    }
    return archivo;
}
}  // namespace
std::filesystem::path CONFIG_POR_DEFECTO() { return programa::CARPETA() / "config_por_defecto.json"; }

bool Identidad::operator==(const Identidad& o) const {
    return dispositivo == o.dispositivo && nodo == o.nodo && tamano == o.tamano &&
           modificado.tv_sec == o.modificado.tv_sec && modificado.tv_nsec == o.modificado.tv_nsec;
}

Instantanea::Instantanea(Json documento, Identidad identidad) : doc_(std::move(documento)), identidad_(identidad) {}

namespace {

std::optional<Identidad> identidad_de(const std::filesystem::path& archivo) {
    struct stat st {};
    if (::stat(archivo.c_str(), &st) != 0) return std::nullopt;
    return Identidad{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::mutex cerrojo_foto;
std::shared_ptr<const Instantanea> foto;  // the last snapshot, of ARCHIVO_CONFIG() at the time

void instalar(std::shared_ptr<const Instantanea> nueva) {
    std::lock_guard g(cerrojo_foto);
    foto = std::move(nueva);
}

std::shared_ptr<const Instantanea> vigente(const std::optional<Identidad>& id) {
    if (!id) return nullptr;
    std::lock_guard g(cerrojo_foto);
    if (foto && foto->identidad() == *id) return foto;
    return nullptr;
}

// The load itself: the default copied into a missing file, a key given to a
// document without one. Under the document lock.
Json cargar_de_disco() {
    const auto archivo = ARCHIVO_CONFIG();
    const auto defecto = CONFIG_POR_DEFECTO();
    std::error_code ec;
    if (!std::filesystem::exists(archivo, ec) && std::filesystem::exists(defecto, ec)) {
        std::string texto = archivos::leer_texto(defecto);
        // A default that is not UTF-8 fails the copy before anything is written.
        if (!valores::utf8_valido(texto)) throw ErrorJson("config_por_defecto.json no es texto UTF-8");
        archivos::escribir_atomico(archivo, archivos::fines_de_linea(texto));
    }
    Json doc = json::leer_archivo(archivo);
    if (!doc.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    if (valores::vacio(valores::miembro(doc, "clave"))) {
        doc["clave"] = azar::hex(3, true);
        escribir_config(archivo, doc);
    }
    return doc;
}

}  // namespace

Json leer_config(const std::filesystem::path& archivo) {
    if (archivo == ARCHIVO_CONFIG())
        if (auto f = vigente(identidad_de(archivo))) return f->doc();
    return json::leer_archivo(archivo);
}

void escribir_config(const std::filesystem::path& archivo, const Json& config) {
    archivos::escribir_json(archivo, config, 2, true);
    if (archivo != ARCHIVO_CONFIG()) return;
    if (auto id = identidad_de(archivo)) instalar(std::make_shared<const Instantanea>(config, *id));
}

std::shared_ptr<const Instantanea> instantanea() {
    const std::filesystem::path& archivo = archivo_config();
    if (auto f = vigente(identidad_de(archivo))) return f;
    std::lock_guard g(archivos::bloqueo_documento());
    // An edit from outside (or the first read): parsed again, with the
    // identity the file had before and after the read agreeing.
    for (;;) {
        const auto antes = identidad_de(archivo);
        if (auto f = vigente(antes)) return f;
        Json doc = cargar_de_disco();
        const auto despues = identidad_de(archivo);
        if (auto f = vigente(despues)) return f;  // the load wrote the key: installed by its write
        if (!despues || !(antes == despues)) continue;
        auto nueva = std::make_shared<const Instantanea>(std::move(doc), *despues);
        instalar(nueva);
        return nueva;
    }
}

Json cargar_config() { return instantanea()->doc(); }

std::shared_ptr<const Instantanea> de_memoria(Json documento) {
    return std::make_shared<const Instantanea>(std::move(documento), Identidad{});
}

void guardar_config(const Json& config) {
    std::lock_guard g(archivos::bloqueo_documento());
    escribir_config(ARCHIVO_CONFIG(), config);
}

namespace {

std::string nombre_de_copia() {
    using namespace std::chrono;
    const auto ahora = system_clock::now();
    const auto ms = duration_cast<milliseconds>(ahora.time_since_epoch()).count() % 1000;
    const std::time_t t = system_clock::to_time_t(ahora);
    std::tm local{};
    localtime_r(&t, &local);
    char fecha[32];
    std::strftime(fecha, sizeof fecha, "%Y-%m-%d_%H-%M-%S", &local);
    char resto[8];
    std::snprintf(resto, sizeof resto, "_%03d", static_cast<int>(ms));
    return std::string("config_") + fecha + resto + ".json";
}

bool con_forma(const std::string& nombre, std::string_view final) {
    return nombre.size() >= 7 + final.size() && nombre.rfind("config_", 0) == 0 &&
           nombre.compare(nombre.size() - final.size(), final.size(), final) == 0;
}

// The newest MAX_COPIAS copies by name stay; the temporary sibling of a
// backup whose write was cut short (a kill, a full disk: the caller holds
// the lock, so none is being written now) goes too.
void recortar_copias(const std::filesystem::path& copias) {
    std::vector<std::string> nombres;
    for (const auto& e : std::filesystem::directory_iterator(copias)) {
        const std::string n = e.path().filename().string();
        if (e.is_directory()) continue;
        if (con_forma(n, ".json")) nombres.push_back(n);
        else if (con_forma(n, ".tmp")) std::filesystem::remove(e.path());
    }
    std::sort(nombres.begin(), nombres.end());
    if (nombres.size() <= MAX_COPIAS) return;
    for (std::size_t i = 0; i + MAX_COPIAS < nombres.size(); ++i) std::filesystem::remove(copias / nombres[i]);
}

}  // namespace

void copia_de_seguridad(const std::filesystem::path& archivo, const Json& doc) {
    const auto copias = archivo.parent_path() / "copias";
    archivos::carpeta_privada(copias);
    archivos::escribir_json(copias / nombre_de_copia(), doc, 2, false);
    recortar_copias(copias);
}

Json* buscar_boton(Json& config, const Json& boton_id) {
    if (!config.is_object() || !config.contains("paginas")) throw ErrorValidacion("La configuración no tiene páginas");
    Json* hallado = nullptr;
    cada_boton(config["paginas"], [&](Json& boton) {
        auto id = boton.find("id");
        if (!hallado && id != boton.end() && *id == boton_id) hallado = &boton;
    });
    return hallado;
}

const Json* buscar_boton(const Instantanea& f, const Json& boton_id) {
    using Indice = std::unordered_map<std::string, const Json*>;
    const Indice& indice = f.derivado<Indice>("botones", [](const Json& doc) {
        Indice i;
        if (!doc.is_object()) return i;
        cada_boton(valores::miembro(doc, "paginas"), [&](const Json& boton) {
            auto id = boton.find("id");
            // The first button with an id wins, as the lookup in page order finds it.
            if (id != boton.end()) i.emplace(json::escribir_compacto(*id), &boton);
        });
        return i;
    });
    if (!f.doc().is_object() || !f.doc().contains("paginas"))
        throw ErrorValidacion("La configuración no tiene páginas");
    auto it = indice.find(json::escribir_compacto(boton_id));
    return it == indice.end() ? nullptr : it->second;
}

}  // namespace kestrin::documento
