/*
 * Moves profiles between the tablet and the configuration as Base64 text. Opening decodes and
 * reads a file or sample into the connection's pending slot and answers with a preview; installing
 * takes the profile from that slot, so it needs a successful open first. A sample can also be
 * installed directly, without touching the slot. Two smaller requests record the end of the
 * first-run assistant and open a guide.
 */
#include "servidor/peticiones_perfiles.hpp"

#include "comun/base64.hpp"

#include <mutex>
#include <stdexcept>
#include <string>

#include "comun/archivos.hpp"
#include "comun/valores.hpp"
#include "modulos/mensajes.hpp"
#include "plataforma/abrir.hpp"
#include "comun/documento.hpp"

namespace kestrin::servidor::peticiones_perfiles {

namespace {

// Strict Base64: only the standard alphabet, padded to whole groups of four.
std::string de_base64(std::string_view texto) {
    const ErrorValidacion mal("El archivo no llegó bien codificado");
    if (texto.size() % 4 != 0) throw mal;
    // Counts the '=' at the end, two at most, to know the decoded size without decoding. Eight
    // characters ending in "==" give 8 / 4 * 3 - 2 = 4 bytes.
    std::size_t relleno = 0;
    while (relleno < 2 && relleno < texto.size() && texto[texto.size() - 1 - relleno] == '=') ++relleno;
    // Past the limit the file would be refused anyway: not worth decoding.
    if (texto.size() / 4 * 3 - relleno > perfiles::MAX_ARCHIVO) throw ErrorValidacion("El perfil pesa demasiado");
    auto r = base64::decodificar(texto);
    if (!r) throw mal;
    return *r;
}

// A field read as text: missing is the empty text, another type its text form.
std::string texto_campo(const Json& mensaje, const char* clave) {
    if (!mensaje.is_object() || !mensaje.contains(clave)) return "";
    const Json& v = mensaje.at(clave);
    return v.is_string() ? v.get<std::string>() : valores::texto_de(v);
}

Resultado con_aviso(const std::string& texto, bool difundir = false) {
    Resultado r;
    r.difundir_config = difundir;
    r.aviso = texto;
    return r;
}

}  // namespace

Resultado perfil_ejemplos(const Json&) {
    Resultado r;
    r.enviar.push_back(mensajes::perfil_ejemplos(perfiles::ejemplos()));
    return r;
}

Resultado perfil_exportar(const Json& mensaje) {
    const std::string nombre = texto_campo(mensaje, "nombre");
    // Stays none when the message has no `indices` array; an empty array gives a list without
    // elements, which is a different request to the exporter.
    std::optional<std::vector<std::int64_t>> indices;
    const Json& lista = valores::miembro(mensaje, "indices");
    if (lista.is_array()) {
        indices.emplace();
        for (const auto& e : lista) {
            auto n = valores::entero_de(e);
            // One bad element stops the whole export, rather than yielding a profile that silently
            // lacks a page.
            if (!n) throw std::invalid_argument("Posición de página no válida: " + valores::texto_de(e));
            indices->push_back(*n);
        }
    }
    const Json config = documento::cargar_config();
    const std::string bytes = perfiles::exportar(config, nombre, indices);
    Resultado r;
    // The cut to 40 and the fallback "perfil" apply to the answer's name only; the exporter was
    // given the name as it came.
    r.enviar.push_back(
        mensajes::perfil_archivo(valores::cortar(nombre.empty() ? "perfil" : nombre, 40), base64::codificar(bytes)));
    return r;
}

Resultado perfil_abrir(const Json& mensaje, PerfilPendiente& pendiente) {
    try {
        std::string datos;
        if (valores::verdad(mensaje, "ejemplo")) {
            datos = perfiles::ejemplo(texto_campo(mensaje, "ejemplo"));
        } else {
            std::string texto = texto_campo(mensaje, "datos");
            // Drops a data-URL head: "data:application/zip;base64,UEsD" becomes "UEsD". The Base64
            // alphabet has no comma, so bare Base64 passes unchanged.
            if (auto coma = texto.find(','); coma != std::string::npos) texto.erase(0, coma + 1);
            datos = de_base64(texto);
        }
        // Assigned only once the reading has succeeded, so a file that cannot be decoded or read
        // does not displace the profile opened before it.
        pendiente = perfiles::leer(datos);
        Resultado r;
        r.enviar.push_back(mensajes::perfil_previa(perfiles::previa(pendiente->perfil)));
        return r;
    } catch (const ErrorValidacion& e) {
        return con_aviso(std::string("No se pudo abrir: ") + e.what());
    } catch (...) {
        return con_aviso("Ese archivo no es un perfil de Kestrin");
    }
}

Resultado perfil_instalar(const Json& mensaje, PerfilPendiente& pendiente) {
    if (!pendiente) return con_aviso("Abre primero un perfil");
    const Json& modo = valores::miembro(mensaje, "modo");
    // The type is checked first because get_ref throws on a value that is no string. A missing or
    // different `modo` means adding, so replacing has to be asked for exactly.
    const bool reemplazar = modo.is_string() && modo.get_ref<const std::string&>() == "reemplazar";
    std::string texto;
    try {
        texto = perfiles::aplicar(documento::ARCHIVO_CONFIG(), pendiente->perfil, pendiente->imagenes,
                                  reemplazar ? "reemplazar" : "anadir", valores::verdad(mensaje, "tema"));
    } catch (const ErrorValidacion& e) {
        return con_aviso(std::string("No se instaló: ") + e.what());
    }
    // Emptied only after a successful install. A repeated request then gets the "open first"
    // notice instead of adding the same pages twice.
    pendiente.reset();
    return con_aviso(texto, true);
}

Resultado perfil_ejemplo_instalar(const Json& mensaje) {
    try {
        // Kept in a local, so a profile the user has open for preview stays pending.
        const perfiles::Leido leido = perfiles::leer(perfiles::ejemplo(texto_campo(mensaje, "id")));
        perfiles::aplicar(documento::ARCHIVO_CONFIG(), leido.perfil, leido.imagenes, "anadir", false);
    } catch (const ErrorValidacion& e) {
        return con_aviso(std::string("No se instaló: ") + e.what());
    }
    Resultado r;
    r.difundir_config = true;
    return r;
}

Resultado asistente_hecho(const Json&) {
    // Held over both load and save; otherwise a change written between the two would be lost.
    std::lock_guard cerrojo(archivos::bloqueo_documento());
    Json config = documento::cargar_config();
    config["asistente_hecho"] = true;
    documento::guardar_config(config);
    return {};
}

Resultado abrir_guia(const Json& mensaje) {
    const Json& cual = valores::miembro(mensaje, "cual");
    const bool cs2 = cual.is_string() && cual.get_ref<const std::string&>() == "cs2";
    // The message only picks one of two fixed names; its text does not become part of the path.
    const auto archivo = programa::CARPETA() / (cs2 ? "GUIA_CS2.txt" : "LEEME.txt");
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as no file instead of throwing.
    if (std::filesystem::is_regular_file(archivo, ec)) plataforma::abrir::abrir(archivo.string());
    return {};
}

}  // namespace kestrin::servidor::peticiones_perfiles
