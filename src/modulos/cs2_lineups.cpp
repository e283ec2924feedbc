#include "modulos/cs2_lineups.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"
#include "comun/base64.hpp"
#include "comun/imagen.hpp"
#include "comun/programa.hpp"
#include "comun/valores.hpp"
#include "plataforma/captura.hpp"

namespace kestrin::cs2_lineups {

namespace {

const std::string FOTO_MALA = "Solo valen fotos PNG, JPG o WEBP";
constexpr std::size_t MAX_NOMBRE = 60;
constexpr std::size_t MAX_NOTAS = 1000;

// Every read-change-write of the store, so that two tablets saving at once
// never lose each other's change.
std::mutex cerrojo;

struct Leida {
    Json lista = Json::array();
    // The file exists but could not be used as a list: it must not be lost
    // under the next write.
    bool ilegible = false;
};

Leida leer() {
    Leida r;
    const auto ruta = ARCHIVO();
    std::error_code ec;
    const bool hay = std::filesystem::exists(ruta, ec);
    if (ec) {
        r.ilegible = true;
        return r;
    }
    if (!hay) return r;
    try {
        Json v = json::leer(archivos::leer_texto(ruta));
        if (v.is_array()) r.lista = std::move(v);
        else r.ilegible = true;
    } catch (const std::exception&) {
        r.ilegible = true;
    }
    return r;
}

// Moves an unreadable store aside, to the first free name of
// lineups.json.ilegible, lineups.json.ilegible.2, …
void apartar_ilegible() {
    const auto ruta = ARCHIVO();
    for (int n = 1;; ++n) {
        auto destino = ruta;
        destino += n == 1 ? std::string(".ilegible") : ".ilegible." + std::to_string(n);
        std::error_code ec;
        if (std::filesystem::exists(destino, ec) || ec) {
            if (ec) throw std::system_error(ec, destino.string());
            continue;
        }
        std::filesystem::rename(ruta, destino);
        return;
    }
}

// Writes the list after keeping an unreadable store aside.
void escribir(const Leida& leida, const Json& lista) {
    if (leida.ilegible) {
        std::error_code ec;
        if (std::filesystem::exists(ARCHIVO(), ec)) apartar_ilegible();
    }
    detalle::guardar_lista(lista);
}

// A member as text: missing gives "", any other value its text form.
std::string texto(const Json& datos, const char* clave) {
    if (!datos.contains(clave)) return "";
    const Json& v = datos.at(clave);
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

bool en(const std::vector<std::string>& tabla, const std::string& v) {
    return std::find(tabla.begin(), tabla.end(), v) != tabla.end();
}

bool tiene_id(const Json& registro, const std::string& id) {
    return registro.is_object() && valores::miembro(registro, "id") == Json(id);
}

// The image bytes of a data URL, or the refusal's message.
std::string bytes_de_foto(const std::string& url) {
    const auto coma = url.find(',');
    if (coma == std::string::npos) throw ErrorValidacion("La foto no se pudo leer");
    const std::string_view b64 = std::string_view(url).substr(coma + 1);
    // Strict Base64 has at least three bytes in every four characters but
    // the padded last ones: a text this long is too heavy whatever it holds,
    // and is not decoded at all.
    if (b64.size() / 4 * 3 > MAX_FOTO + 2) throw ErrorValidacion("La foto pesa demasiado");
    auto datos = base64::decodificar(b64);
    if (!datos) throw ErrorValidacion("La foto no se pudo leer");
    if (datos->size() > MAX_FOTO) throw ErrorValidacion("La foto pesa demasiado");
    return std::move(*datos);
}

imagen::Rgb en_la_caja(imagen::Rgb img) {
    const imagen::Medidas m = imagen::en_caja(img.ancho, img.alto, LADO_FOTO);
    if (m.ancho == img.ancho && m.alto == img.alto) return img;
    return imagen::redimensionar_bicubico(img, m.ancho, m.alto);
}

}  // namespace

std::filesystem::path CARPETA() { return programa::CARPETA() / "cs2_lineups"; }
std::filesystem::path ARCHIVO() { return CARPETA() / "lineups.json"; }

const std::vector<std::string>& MAPAS() {
    static const std::vector<std::string> m = {"mirage", "inferno", "dust2",    "nuke",   "ancient",
                                               "anubis", "train",   "overpass", "vertigo"};
    return m;
}
const std::vector<std::string>& LADOS() {
    static const std::vector<std::string> l = {"T", "CT"};
    return l;
}
const std::vector<std::string>& TIPOS() {
    static const std::vector<std::string> t = {"humo", "flash", "molotov", "granada"};
    return t;
}

bool id_valido(std::string_view id) {
    return id.size() == 12 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Json lista() { return leer().lista; }

Json guardar(const Json& datos) {
    if (!datos.is_object()) throw ErrorValidacion("Lineup mal formado");
    const std::string mapa = texto(datos, "mapa");
    if (!en(MAPAS(), mapa)) throw ErrorValidacion("Elige un mapa");
    std::string lado = texto(datos, "lado");
    if (!en(LADOS(), lado)) lado = "T";
    std::string tipo = texto(datos, "tipo");
    if (!en(TIPOS(), tipo)) tipo = "humo";
    const std::string nombre = valores::cortar(valores::quitar_blancos(texto(datos, "nombre")), MAX_NOMBRE);
    if (nombre.empty()) throw ErrorValidacion("Ponle un nombre (p. ej. Humo a ventana)");

    std::lock_guard g(cerrojo);
    const Leida leida = leer();
    Json registros = leida.lista;
    const std::string ident = texto(datos, "id");
    Json* registro = nullptr;
    if (id_valido(ident))
        for (auto& r : registros)
            if (tiene_id(r, ident)) {
                registro = &r;
                break;
            }
    if (registro == nullptr) {
        if (registros.size() >= MAX_LINEUPS) throw ErrorValidacion("Has llegado al máximo de lineups");
        Json nuevo = Json::object();
        nuevo["id"] = azar::hex(6, false);
        nuevo["foto"] = false;
        registros.push_back(std::move(nuevo));
        registro = &registros.back();
    }
    Json& r = *registro;
    // Replaced in place: a stored record keeps the order of its members.
    r["mapa"] = mapa;
    r["lado"] = lado;
    r["tipo"] = tipo;
    r["nombre"] = nombre;
    r["notas"] = valores::cortar(texto(datos, "notas"), MAX_NOTAS);

    const Json& dada = valores::miembro(datos, "foto");
    const std::string foto =
        valores::vacio(dada) ? "" : (dada.is_string() ? dada.get<std::string>() : valores::texto_de(dada));
    if (foto.rfind("data:image/", 0) == 0) {
        const std::string bytes = bytes_de_foto(foto);
        try {
            detalle::foto(bytes, r["id"].get<std::string>());
        } catch (const std::exception&) {
            throw ErrorValidacion(FOTO_MALA);
        }
        r["foto"] = true;
    }
    Json guardado = r;
    escribir(leida, registros);
    return guardado;
}

void borrar(const Json& ident) {
    const std::string id = ident.is_string() ? ident.get<std::string>() : valores::texto_de(ident);
    if (!id_valido(id)) return;
    {
        std::lock_guard g(cerrojo);
        const Leida leida = leer();
        Json quedan = Json::array();
        for (const auto& r : leida.lista)
            if (!tiene_id(r, id)) quedan.push_back(r);
        escribir(leida, quedan);
    }
    std::error_code ec;
    std::filesystem::remove(CARPETA() / (id + ".jpg"), ec);
    if (ec) throw std::system_error(ec, (CARPETA() / (id + ".jpg")).string());
}

std::optional<std::filesystem::path> archivo_foto(const Json& ident) {
    const std::string id = ident.is_string() ? ident.get<std::string>() : valores::texto_de(ident);
    if (!id_valido(id)) return std::nullopt;
    auto ruta = CARPETA() / (id + ".jpg");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ruta, ec)) return std::nullopt;
    return ruta;
}

std::string captura_pc() {
    const imagen::Rgb img = en_la_caja(plataforma::captura::capturar());
    return "data:image/jpeg;base64," + base64::codificar(imagen::jpeg(img, CALIDAD_JPEG));
}

namespace detalle {

void guardar_lista(const Json& datos) {
    archivos::carpeta_privada(CARPETA());
    archivos::escribir_json(ARCHIVO(), datos, 1, false);
}

void foto(std::string_view datos, const std::string& ident) {
    // Reduced while decoded where the format allows it: a large photo never
    // sits whole in memory.
    const imagen::Rgb img = en_la_caja(imagen::abrir_reducida(datos, LADO_FOTO));
    const std::string jpeg = imagen::jpeg(img, CALIDAD_JPEG);
    archivos::carpeta_privada(CARPETA());
    // Through a temporary file: an interrupted write never leaves a cut photo.
    archivos::escribir_atomico(CARPETA() / (ident + ".jpg"), jpeg);
}

}  // namespace detalle

}  // namespace kestrin::cs2_lineups
