/*
 * Turns chosen pages of the configuration into one archive that can be passed on, and turns such
 * an archive, or bare JSON text, back into pages. exportar strips and rewrites the pages before
 * packing them with their uploaded images; leer undoes the path rewrite, validates the pages and
 * leaves the images as files in a temporary folder. previa summarises what leer returned, and
 * aplicar merges it into config.json. Since the image records hold only paths into that folder,
 * the Leido must stay alive until aplicar returns. Two pieces of state are shared across calls:
 * the home folder and a running total of bytes held by open profiles.
 */
#include "modulos/perfiles.hpp"

#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "comun/archivos.hpp"
#include "comun/azar.hpp"
#include "comun/valores.hpp"
#include "modulos/ajustes.hpp"
#include "modulos/iconos.hpp"
#include "modulos/obs.hpp"
#include "modulos/paginas.hpp"
#include "modulos/temas.hpp"
#include "modulos/versiones.hpp"
#include "comun/documento.hpp"

namespace kestrin::perfiles {

using namespace detalle;

namespace {

// One message covers every structural problem found while reading, from a missing document to a
// checksum that does not match; PESA_DEMASIADO is kept for the size and entry limits.
const std::string NO_ES_PERFIL = "Ese archivo no es un perfil de Kestrin";
const std::string PESA_DEMASIADO = "El perfil pesa demasiado";
const std::string EJEMPLO_DESCONOCIDO = "Perfil de ejemplo desconocido";
// The placeholder that stands for the home folder inside an exported profile. exportar writes it
// and leer replaces it with the local home, so both must use the same text.
const std::string MARCA_CASA = "%USERPROFILE%";

// HOME wins when it is set and not empty; otherwise the user's entry in the password database is
// asked. With neither the result is "", which switches the path rewrite off further down.
std::string casa_del_sistema() {
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "";
}

// Holds the one copy of the home folder, worked out on the first call and then kept. It returns a
// mutable reference so that fijar_casa_para_tests can replace the value that CASA hands out.
std::string& casa_guardada() {
    static std::string casa = casa_del_sistema();
    return casa;
}

bool es_separador(char c) { return c == '/' || c == '\\'; }

// A text as the preview and the result show it: null as nothing.
std::string como_texto(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return valores::texto_de(v);
}

// The type test must come first: get_ref throws on a value that is not a string, while here a
// number, null or object simply compares as different.
bool es_texto(const Json& v, std::string_view s) { return v.is_string() && v.get_ref<const std::string&>() == s; }

// ---------------------------------------------------------------- ZIP

struct CerrarZip {
    // zip_discard closes without writing anything back, which suits an archive opened only for
    // reading, and it also releases the source the archive took over.
    void operator()(zip_t* z) const { zip_discard(z); }
};
// Closes one open entry. leer_entrada keeps the handle local, so it is gone before the archive it
// belongs to is discarded.
struct CerrarEntrada {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipAbierto = std::unique_ptr<zip_t, CerrarZip>;

// The text has to be built before zip_error_fini, because zip_error_strerror returns a string
// owned by the error object. The error is therefore finished here and the caller must not touch it
// again.
[[noreturn]] void fallo_zip(const std::string& que, zip_error_t* e) {
    std::string mensaje = que + ": " + zip_error_strerror(e);
    zip_error_fini(e);
    throw std::runtime_error(mensaje);
}

// Whether an entry name is an uploaded image: "iconos/subido_<id>.<ext>",
// the id 1 to 60 letters or digits of any script, "_" or "-", the extension
// png, jpg or webp in lower case.
bool es_imagen(const std::string& nombre, std::string& id, std::string& extension) {
    static const std::string PREFIJO = "iconos/subido_";
    if (nombre.rfind(PREFIJO, 0) != 0) return false;
    // The search takes the first dot after the prefix, so an accepted id never holds a dot:
    // "iconos/subido_a.b.png" gives the extension "b.png" and is refused.
    auto punto = nombre.find('.', PREFIJO.size());
    if (punto == std::string::npos) return false;
    std::string ext = nombre.substr(punto + 1);
    if (ext != "png" && ext != "jpg" && ext != "webp") return false;
    std::string medio = nombre.substr(PREFIJO.size(), punto - PREFIJO.size());
    // Decoded to code points because the limit of 60 counts characters, not bytes: 40 letters of
    // two bytes each are 80 bytes and still pass. The bytes are checked as UTF-8 before decoding.
    if (!valores::utf8_valido(medio)) return false;
    std::u32string puntos = valores::a_puntos(medio);
    if (puntos.empty() || puntos.size() > 60) return false;
    for (char32_t c : puntos) {
        if (c == U'_' || c == U'-') continue;
        int8_t clase = u_charType(static_cast<UChar32>(c));
        bool letra = clase == U_UPPERCASE_LETTER || clase == U_LOWERCASE_LETTER || clase == U_TITLECASE_LETTER ||
                     clase == U_MODIFIER_LETTER || clase == U_OTHER_LETTER;
        bool cifra = clase == U_DECIMAL_DIGIT_NUMBER || clase == U_LETTER_NUMBER || clase == U_OTHER_NUMBER;
        if (!letra && !cifra) return false;
    }
    // The output arguments are written only once every test has passed, so a false result leaves
    // them as the caller had them.
    id = medio;
    extension = ext;
    return true;
}

// Reads one entry whose size the central directory records as `st.size`:
// never more than that is kept, and the entry is read to its end so that
// its checksum is checked.
std::string leer_entrada(zip_t* za, zip_uint64_t indice, const zip_stat_t& st) {
    std::unique_ptr<zip_file_t, CerrarEntrada> f(zip_fopen_index(za, indice, 0));
    if (!f) throw std::runtime_error(std::string("No se pudo leer una entrada del perfil: ") + zip_strerror(za));
    std::string datos;
    // Reserving the recorded size up front stays bounded because leer_zip has already held the
    // document to MAX_DOCUMENTO and each image to MAX_SUBIDA before calling.
    datos.reserve(static_cast<std::size_t>(st.size));
    char trozo[65536];
    for (;;) {
        zip_int64_t n = zip_fread(f.get(), trozo, sizeof trozo);
        if (n < 0) {
            // A bad checksum or an inconsistent archive means the file itself is not a usable
            // profile, so it becomes a validation error; other read failures are reported as
            // runtime errors with libzip's own text.
            int codigo = zip_error_code_zip(zip_file_get_error(f.get()));
            if (codigo == ZIP_ER_CRC || codigo == ZIP_ER_INCONS) throw ErrorValidacion(NO_ES_PERFIL);
            throw std::runtime_error(std::string("Entrada dañada en el perfil: ") + zip_file_strerror(f.get()));
        }
        if (n == 0) break;
        // Data that runs past the recorded size is damaged (or a bomb): stop here.
        if (static_cast<zip_uint64_t>(n) > st.size - datos.size()) throw ErrorValidacion(NO_ES_PERFIL);
        // The check above keeps datos.size() at or below st.size on every round, so its unsigned
        // subtraction cannot wrap. With 100 bytes recorded and 90 read, a further 20 fails because
        // 20 > 10.
        datos.append(trozo, static_cast<std::size_t>(n));
    }
    // The loop catches an entry that is too long; this catches one that ends early.
    if (datos.size() != st.size) throw ErrorValidacion(NO_ES_PERFIL);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
        // zlib's crc32 takes its length as a uInt, so the data goes in parts of at most 1 GiB and
        // the running value is fed back in each time.
        auto parte = static_cast<uInt>(std::min<std::size_t>(datos.size() - hecho, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(datos.data() + hecho), parte);
        hecho += parte;
    }
    // The comparison is made only when libzip marks the recorded checksum as present; otherwise
    // st.crc means nothing.
    if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) throw ErrorValidacion(NO_ES_PERFIL);
    return datos;
}

// An entry without a recorded size is refused, because the limits in leer_zip and the reservation
// in leer_entrada are computed from that number.
zip_stat_t estado_entrada(zip_t* za, zip_uint64_t i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) throw ErrorValidacion(NO_ES_PERFIL);
    return st;
}

// Translates a parse failure into the message for a file that is not a profile. MAX_ANIDADO is
// handed to the parser as the nesting limit.
Json documento_de_texto(std::string_view texto) {
    try {
        return json::leer(texto, MAX_ANIDADO);
    } catch (const ErrorJson&) {
        throw ErrorValidacion(NO_ES_PERFIL);
    }
}

// Works in two stages. The directory is walked first to find the document, choose the images and
// add up their sizes; entries are unpacked only after all limits hold. The images end up as files
// recorded in `leido`, while the parsed document is the return value.
Json leer_zip(std::string_view datos, Leido& leido) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, and it reads straight from `datos`, so those
    // bytes must stay valid while the archive is open. The archive is local to this function,
    // which guarantees that.
    zip_source_t* fuente = zip_source_buffer_create(datos.data(), datos.size(), 0, &error);
    if (fuente == nullptr) fallo_zip("No se pudo preparar el perfil", &error);
    ZipAbierto za(zip_open_from_source(fuente, ZIP_RDONLY, &error));
    if (!za) {
        // zip_open_from_source takes over the source only when it succeeds, so after a failure it
        // has to be freed here; after a success freeing it would release it twice.
        zip_source_free(fuente);
        zip_error_fini(&error);
        throw ErrorValidacion(NO_ES_PERFIL);
    }
    zip_error_fini(&error);

    const zip_int64_t total = zip_get_num_entries(za.get(), 0);
    if (total < 0) throw ErrorValidacion(NO_ES_PERFIL);
    const auto n = static_cast<zip_uint64_t>(total);

    // The document is looked up first; two entries of that name are two
    // different documents, and which one a reader takes is not to be guessed.
    std::optional<zip_uint64_t> documento;
    // The list is capped at MAX_ENTRADAS + 1 names so that a huge entry count does not turn into a
    // huge allocation. The walk still covers all entries, so a document sitting late in the
    // archive is found.
    std::vector<std::string> nombres(static_cast<std::size_t>(std::min<zip_uint64_t>(n, MAX_ENTRADAS + 1)));
    for (zip_uint64_t i = 0; i < n; ++i) {
        const char* nombre = zip_get_name(za.get(), i, 0);
        // An entry whose name cannot be read keeps its empty string in `nombres`, and es_imagen
        // later rejects that.
        if (nombre == nullptr) continue;
        if (std::string_view(nombre) == "perfil.json") {
            if (documento) throw ErrorValidacion(NO_ES_PERFIL);
            documento = i;
        }
        if (i < nombres.size()) nombres[static_cast<std::size_t>(i)] = nombre;
    }
    if (!documento) throw ErrorValidacion(NO_ES_PERFIL);
    const zip_stat_t st_doc = estado_entrada(za.get(), *documento);
    // This must stay ahead of the second loop: once n is at most MAX_ENTRADAS, `nombres` has a
    // slot for every index that loop uses.
    if (st_doc.size > MAX_DOCUMENTO || n > MAX_ENTRADAS) throw ErrorValidacion(PESA_DEMASIADO);

    // Every entry that will be unpacked, and the bytes they may unpack to
    // together, are known from the central directory before any is read.
    struct Elegida {
        zip_uint64_t indice;
        zip_stat_t st;
        std::string id, extension;
    };
    std::vector<Elegida> elegidas;
    std::uint64_t suma = st_doc.size;
    for (zip_uint64_t i = 0; i < n; ++i) {
        std::string id, extension;
        if (!es_imagen(nombres[static_cast<std::size_t>(i)], id, extension)) continue;
        zip_stat_t st = estado_entrada(za.get(), i);
        // An oversized image is left out instead of failing the whole profile. Its bytes are not
        // added to the sum, and aplicar later drops the image from the button that wanted it.
        if (st.size > iconos::MAX_SUBIDA) continue;
        suma += st.size;
        elegidas.push_back({i, st, id, extension});
    }
    if (suma > MAX_DESCOMPRIMIDO) throw ErrorValidacion(PESA_DEMASIADO);
    // Claims the whole unpacked size against the shared limit before the first entry is read. If
    // there is no room the constructor throws and nothing has been unpacked.
    leido.apartado = std::make_unique<Apartado>(suma);

    // The document is read before the images, so one that does not parse fails without a single
    // image file having been written.
    Json doc = documento_de_texto(leer_entrada(za.get(), *documento, st_doc));
    // Each image (at most MAX_SUBIDA) passes through memory on its way to
    // its file; what a profile unpacks to is never held all at once.
    std::size_t n_archivo = 0;
    for (auto& e : elegidas) {
        const std::string bytes = leer_entrada(za.get(), e.indice, e.st);
        // Files are named by a counter, giving "0.png", "1.jpg" and so on. The id from the archive
        // is only a map key and never becomes part of a path here, and two entries with the same
        // id still get separate files.
        const auto ruta = leido.apartado->carpeta() / (std::to_string(n_archivo++) + "." + e.extension);
        archivos::escribir_directo(ruta, bytes);
        auto [it, nueva] = leido.imagenes.try_emplace(e.id, Imagen{e.extension, ruta});
        if (!nueva) {
            // The same id twice: the later entry counts.
            std::error_code ec;
            // try_emplace left the earlier record in place, so it still points at the older file;
            // that file is deleted before the record is overwritten.
            std::filesystem::remove(it->second.archivo, ec);
            it->second = Imagen{e.extension, ruta};
        }
    }
    return doc;
}

// Adds `contenido` to the archive being written; libzip reads the buffer at
// close, so the caller keeps it alive until then.
void anadir(zip_t* za, const std::string& nombre, const std::string& contenido) {
    // The final 0 leaves ownership of the buffer with the caller, so a temporary string must not
    // be passed as `contenido`.
    zip_source_t* s = zip_source_buffer(za, contenido.data(), contenido.size(), 0);
    if (s == nullptr) throw std::runtime_error(std::string("No se pudo escribir el perfil: ") + zip_strerror(za));
    zip_int64_t i = zip_file_add(za, nombre.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (i < 0) {
        // zip_file_add takes the source over only on success, so the failure path frees it. Once
        // added, it belongs to the archive and must not be freed here.
        zip_source_free(s);
        throw std::runtime_error(std::string("No se pudo escribir el perfil: ") + zip_strerror(za));
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9) != 0)
        throw std::runtime_error(std::string("No se pudo escribir el perfil: ") + zip_strerror(za));
}

// Builds the archive wholly in memory: libzip writes into a growable buffer source, which is read
// back after the close. The strings in `entradas` must not change or move before zip_close,
// because that is when they are compressed.
std::string escribir_zip(const std::vector<std::pair<std::string, std::string>>& entradas) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* fuente = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (fuente == nullptr) fallo_zip("No se pudo escribir el perfil", &error);
    zip_t* za = zip_open_from_source(fuente, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        zip_source_free(fuente);
        fallo_zip("No se pudo escribir el perfil", &error);
    }
    zip_error_fini(&error);
    // The archive owns one reference and drops it when closed or discarded. This second reference
    // keeps the written bytes reachable after zip_close, and `guarda` releases it on every way
    // out.
    zip_source_keep(fuente);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> guarda(fuente, &zip_source_free);
    try {
        for (const auto& [nombre, contenido] : entradas) anadir(za, nombre, contenido);
    } catch (...) {
        // `za` is a raw pointer here because a successful zip_close frees it; each failure path
        // therefore has to discard it by hand.
        zip_discard(za);
        throw;
    }
    if (zip_close(za) != 0) {
        std::string m = std::string("No se pudo escribir el perfil: ") + zip_strerror(za);
        // A failed zip_close leaves the archive open, so its error text can still be read and it
        // still has to be discarded, in that order.
        zip_discard(za);
        throw std::runtime_error(m);
    }
    if (zip_source_open(fuente) != 0) throw std::runtime_error("No se pudo leer el perfil escrito");
    std::string bytes;
    char trozo[65536];
    for (;;) {
        zip_int64_t n = zip_source_read(fuente, trozo, sizeof trozo);
        if (n < 0) {
            zip_source_close(fuente);
            throw std::runtime_error("No se pudo leer el perfil escrito");
        }
        if (n == 0) break;
        bytes.append(trozo, static_cast<std::size_t>(n));
    }
    zip_source_close(fuente);
    return bytes;
}

// The uploaded image of a button, found by its exact file names in name
// order (jpg, png, webp): never by a pattern, which an id could bend.
std::optional<std::filesystem::path> imagen_subida(const std::string& id) {
    // The id is checked before it is put into a file name. An invalid one is treated like a button
    // with no image.
    if (!iconos::id_valido(id)) return std::nullopt;
    for (const char* ext : {"jpg", "png", "webp"}) {
        auto ruta = iconos::CARPETA() / ("subido_" + id + "." + ext);
        std::error_code ec;
        if (std::filesystem::is_regular_file(ruta, ec)) return ruta;
    }
    return std::nullopt;
}

std::string id_nuevo() { return "b" + azar::hex(4, false); }

}  // namespace

// ---------------------------------------------------------------- constants

const std::string& CASA() { return casa_guardada(); }
void fijar_casa_para_tests(const std::string& casa) { casa_guardada() = casa; }

// Page keys that _sin_personal erases before a page leaves this machine. aplicar sets "version"
// again from the edition of the configuration it installs into.
const std::vector<std::string>& QUITAR_DE_PAGINA() {
    static const std::vector<std::string> v{"canal", "version"};
    return v;
}

std::filesystem::path CARPETA_EJEMPLOS() { return programa::CARPETA() / "perfiles"; }

// ---------------------------------------------------------------- path rewrite

std::string detalle::_casa_para_rutas() {
    // Returns the home without trailing separators, or "" when nothing but a root would remain.
    // "/home/ana/" becomes "/home/ana", while "/" and "C:\" give "": replacing a bare root would
    // alter nearly every path in a profile.
    std::string casa = CASA();
    while (!casa.empty() && es_separador(casa.back())) casa.pop_back();
    // `resto` exists only to judge whether something is left after a drive letter and leading
    // separators; the value returned is the trimmed home with both still in place.
    std::string_view resto = casa;
    if (resto.size() >= 2 && resto[1] == ':' &&
        ((resto[0] >= 'A' && resto[0] <= 'Z') || (resto[0] >= 'a' && resto[0] <= 'z')))
        resto.remove_prefix(2);
    while (!resto.empty() && es_separador(resto.front())) resto.remove_prefix(1);
    return resto.empty() ? std::string() : casa;
}

// Walks a JSON value and replaces `de` with `a` inside every string, ignoring case; object keys,
// numbers, booleans and null stay as they are. For example "/home/ana/x.sh" with `de` "/home/ana"
// becomes "%USERPROFILE%/x.sh". An empty `de` changes nothing, and must not reach the loop, where
// it would match forever without advancing.
Json detalle::_cambiar_rutas(const Json& valor, std::string_view de, std::string_view a) {
    if (valor.is_string()) {
        if (de.empty()) return valor;
        const std::u32string texto = valores::a_puntos(valor.get_ref<const std::string&>());
        std::u32string patron = valores::a_puntos(de);
        // Simple case folding maps one code point to exactly one, so pattern and text keep their
        // lengths and can be compared position by position.
        for (auto& c : patron) c = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        const std::u32string nuevo = valores::a_puntos(a);
        if (patron.size() > texto.size()) return valor;
        std::u32string salida;
        bool cambiado = false;
        std::size_t i = 0;
        while (i < texto.size()) {
            bool coincide = i + patron.size() <= texto.size();
            for (std::size_t k = 0; coincide && k < patron.size(); ++k)
                coincide = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(texto[i + k]), U_FOLD_CASE_DEFAULT)) ==
                           patron[k];
            if (coincide) {
                // The scan jumps past the matched text and never looks at what it inserted, so a
                // replacement that contains the pattern cannot loop.
                salida += nuevo;
                i += patron.size();
                cambiado = true;
            } else {
                salida.push_back(texto[i++]);
            }
        }
        // With no match the original value is returned, not a re-encoded copy.
        return cambiado ? Json(valores::de_puntos(salida)) : valor;
    }
    if (valor.is_array()) {
        Json r = Json::array();
        for (const auto& e : valor) r.push_back(_cambiar_rutas(e, de, a));
        return r;
    }
    if (valor.is_object()) {
        Json r = Json::object();
        for (auto it = valor.begin(); it != valor.end(); ++it) r[it.key()] = _cambiar_rutas(it.value(), de, a);
        return r;
    }
    return valor;
}

// ---------------------------------------------------------------- export

Json detalle::_sin_personal(const Json& lista) {
    Json r = Json::array();
    if (!lista.is_array()) return r;
    // When the home is "", the calls below pass an empty pattern and return the pages unchanged.
    const std::string casa = _casa_para_rutas();
    for (Json pagina : lista) {
        if (pagina.is_object()) {
            // Each page is a copy made by the loop, so erasing keys and blanking texts here does
            // not touch the configuration being exported.
            for (const auto& k : QUITAR_DE_PAGINA()) pagina.erase(k);
            auto it = pagina.find("botones");
            if (it != pagina.end() && it->is_array())
                for (auto& b : *it)
                    if (b.is_object() && es_texto(valores::miembro(b, "accion"), "frase")) b["valor"] = "";
        }
        r.push_back(_cambiar_rutas(pagina, casa, MARCA_CASA));
    }
    return r;
}

std::string exportar(const Json& config, const Json& nombre, const std::optional<std::vector<std::int64_t>>& indices) {
    const Json& paginas = valores::miembro(config, "paginas");
    Json elegidas = Json::array();
    if (paginas.is_array()) {
        // No `indices` means all pages, while an empty list means none. Using a set makes repeats
        // harmless and keeps the pages in configuration order: {2, 0, 2} exports page 0 and then
        // page 2. Indices beyond the list match nothing.
        std::set<std::int64_t> quiero;
        if (indices) quiero.insert(indices->begin(), indices->end());
        for (std::size_t i = 0; i < paginas.size(); ++i)
            if (!indices || quiero.count(static_cast<std::int64_t>(i))) elegidas.push_back(paginas[i]);
    }
    Json exportadas = _sin_personal(elegidas);

    std::string texto_nombre = nombre.is_string() ? nombre.get<std::string>() : valores::texto_de(nombre);
    texto_nombre = valores::cortar(texto_nombre, 40);
    if (texto_nombre.empty()) texto_nombre = "Mi perfil";

    Json tema = Json::object();
    const Json& tema_config = valores::miembro(config, "tema");
    if (tema_config.is_object())
        for (auto it = tema_config.begin(); it != tema_config.end(); ++it)
            if (it.key() == "id" || it.key() == "mis_colores" || it.key() == "iconos") tema[it.key()] = it.value();

    Json doc = Json::object();
    doc["kestrin"] = VERSION;
    doc["nombre"] = texto_nombre;
    doc["paginas"] = exportadas;
    doc["tema"] = tema;

    std::vector<std::pair<std::string, std::string>> entradas;
    entradas.emplace_back("perfil.json", json::escribir(doc, 1));

    // Buttons sharing an id share one image file, so the set stops a second archive entry with the
    // same name. A button whose file is missing is exported without it.
    std::set<std::string> vistos;
    for (const auto& p : exportadas) {
        const Json& botones = valores::miembro(p, "botones");
        if (!botones.is_array()) continue;
        for (const auto& b : botones) {
            if (!es_texto(valores::miembro(b, "imagen"), "subida")) continue;
            const Json& id = valores::miembro(b, "id");
            if (!id.is_string() || !vistos.insert(id.get<std::string>()).second) continue;
            auto ruta = imagen_subida(id.get<std::string>());
            if (!ruta) continue;
            entradas.emplace_back("iconos/" + ruta->filename().string(), archivos::leer_texto(*ruta));
        }
    }
    return escribir_zip(entradas);
}

// ---------------------------------------------------------------- reading

namespace {

// Bytes claimed by all live Apartado objects in the process. It is atomic because the limit has to
// hold even when several profiles are opened at once.
std::atomic<std::uint64_t> abiertos{0};

}  // namespace

Apartado::Apartado(std::uint64_t bytes) : bytes_(bytes) {
    // Checks and adds as one step: if another thread changed the total in between, the exchange
    // fails, reloads `antes` and the limit is tested again. Testing `bytes` first keeps the
    // subtraction from wrapping. With a limit of 100 and 30 bytes asked, a total of 70 still
    // passes and 71 is refused.
    std::uint64_t antes = abiertos.load();
    do {
        if (bytes > MAX_ABIERTOS || antes > MAX_ABIERTOS - bytes)
            throw ErrorValidacion("Hay demasiados perfiles abiertos sin instalar: prueba dentro de un rato");
    } while (!abiertos.compare_exchange_weak(antes, antes + bytes));
}

// Removes the folder if one was made and gives the bytes back. It does not run when the
// constructor throws, which is right because nothing was added then. Errors while deleting are
// ignored.
Apartado::~Apartado() {
    if (!carpeta_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(carpeta_, ec);
    }
    abiertos -= bytes_;
}

const std::filesystem::path& Apartado::carpeta() {
    // The folder is made on first use, so a plain JSON profile or an archive without images never
    // creates one.
    if (carpeta_.empty()) {
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        std::string plantilla = ((ec ? std::filesystem::path("/tmp") : base) / "kestrin-perfil-XXXXXX").string();
        // mkdtemp makes it 0700 under a name nobody else can take.
        if (::mkdtemp(plantilla.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(),
                                    "No pude crear una carpeta temporal para el perfil");
        // Stored only after mkdtemp has filled in the name, so after a failure the member stays
        // empty and the destructor has nothing to delete.
        carpeta_ = plantilla;
    }
    return carpeta_;
}

std::uint64_t bytes_abiertos() { return abiertos.load(); }

// The first two bytes decide the format: "PK" is read as a ZIP archive, anything else as JSON
// text. Either way the result holds a reservation in `apartado`, which lasts as long as the
// returned object.
Leido leer(std::string_view datos) {
    if (datos.size() > MAX_ARCHIVO) throw ErrorValidacion(PESA_DEMASIADO);
    Leido r;
    if (datos.size() >= 2 && datos[0] == 'P' && datos[1] == 'K') {
        r.perfil = leer_zip(datos, r);
    } else {
        r.apartado = std::make_unique<Apartado>(datos.size());
        std::string_view texto = datos;
        // A UTF-8 byte order mark is dropped before parsing, so text saved by an editor that adds
        // one is still accepted.
        if (texto.size() >= 3 && texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);
        r.perfil = documento_de_texto(texto);
    }
    if (!r.perfil.is_object() || !r.perfil.contains("paginas")) throw ErrorValidacion(NO_ES_PERFIL);
    const std::string casa = _casa_para_rutas();
    // The placeholder is expanded before validation, so the checks see the real local paths. With
    // no usable home it stays in the text.
    Json paginas = casa.empty() ? r.perfil["paginas"] : _cambiar_rutas(r.perfil["paginas"], MARCA_CASA, casa);
    // The local variable has the same name as the namespace, but before `::` only namespaces,
    // types and templates are considered, so this reaches the validator.
    r.perfil["paginas"] = paginas::validar(paginas);
    return r;
}

// ---------------------------------------------------------------- preview

Json detalle::_delicados(const Json& perfil) {
    // Lists the actions worth showing to the user before an install. Each button is examined
    // together with its long press and the macro steps of both, so a command inside a step is
    // found as well.
    Json r = Json::array();
    const Json& paginas = valores::miembro(perfil, "paginas");
    if (!paginas.is_array()) return r;
    // Network locations start with two backslashes or two slashes; such targets are listed only
    // for "abrir" and "enfocar", whereas a "comando" is listed whatever its target.
    auto es_red = [](const std::string& t) { return t.rfind("\\\\", 0) == 0 || t.rfind("//", 0) == 0; };
    for (const auto& p : paginas) {
        const Json& botones = valores::miembro(p, "botones");
        if (!botones.is_array()) continue;
        for (const auto& b : botones) {
            std::string etiqueta = como_texto(valores::miembro(b, "texto"));
            if (etiqueta.empty()) etiqueta = como_texto(valores::miembro(b, "icono"));
            std::vector<const Json*> acciones{&b};
            if (valores::verdad(b, "larga")) acciones.push_back(&b["larga"]);
            for (const Json* accion : acciones) {
                std::vector<const Json*> unidades{accion};
                const Json& pasos = valores::miembro(*accion, "pasos");
                if (pasos.is_array())
                    for (const auto& paso : pasos) unidades.push_back(&paso);
                for (const Json* u : unidades) {
                    const std::string que = como_texto(valores::miembro(*u, "accion"));
                    std::string destino = como_texto(valores::miembro(*u, "si_no_esta"));
                    // "si_no_esta" is shown in preference to "valor"; the latter is used only when
                    // the former is absent or empty.
                    if (destino.empty()) destino = como_texto(valores::miembro(*u, "valor"));
                    bool arriesgada = que == "comando" || ((que == "abrir" || que == "enfocar") && es_red(destino));
                    if (arriesgada) r.push_back(valores::cortar(etiqueta + ": " + destino, 200));
                }
            }
        }
    }
    // Only the first 20 lines are kept, in page and button order.
    if (r.size() > 20) r.erase(r.begin() + 20, r.end());
    return r;
}

namespace {
// The profile's theme as an object; a theme that is not an object counts as none.
Json tema_de(const Json& perfil) {
    const Json& t = valores::miembro(perfil, "tema");
    return t.is_object() ? t : Json::object();
}
}  // namespace

Json previa(const Json& perfil) {
    Json r = Json::object();
    r["delicados"] = _delicados(perfil);
    r["nombre"] = valores::cortar(como_texto(valores::miembro(perfil, "nombre")), 40);
    const Json tema = tema_de(perfil);
    const Json& id = valores::miembro(tema, "id");
    // A missing id is shown as an empty string, so the key is present with no null in it.
    r["tema"] = id.is_null() ? Json("") : id;
    Json lista = Json::array();
    const Json& paginas = valores::miembro(perfil, "paginas");
    if (paginas.is_array())
        for (const auto& p : paginas) {
            Json e = Json::object();
            e["nombre"] = valores::miembro(p, "nombre");
            const Json& botones = valores::miembro(p, "botones");
            // Anything other than an array counts as zero buttons, and a page without a type is
            // reported below as "botones".
            e["botones"] = botones.is_array() ? botones.size() : 0;
            const Json& tipo = valores::miembro(p, "tipo");
            e["tipo"] = tipo.is_null() ? Json("botones") : tipo;
            lista.push_back(e);
        }
    r["paginas"] = lista;
    return r;
}

// ---------------------------------------------------------------- install

std::string aplicar(const std::filesystem::path& archivo_config, const Json& perfil, const Imagenes& imagenes,
                    const std::string& modo, bool con_tema) {
    // A configuration that cannot be read stops the install before any image is written.
    documento::leer_config(archivo_config);

    const Json& de_perfil = valores::miembro(perfil, "paginas");
    // Works on a copy, so the profile passed in keeps its own ids and can be installed again.
    Json nuevas = de_perfil.is_array() ? de_perfil : Json::array();

    // Fresh ids, and the images that pass the same checks as an upload; the
    // files are written now, before the document is locked.
    bool carpeta_lista = false;
    documento::cada_boton(nuevas, [&](Json& b) {
        const Json& id = valores::miembro(b, "id");
        // The old id is needed once more to find the image, because the map is keyed by the ids in
        // the profile; after this step only the new one survives.
        const std::string viejo = id.is_string() ? id.get<std::string>() : "";
        const std::string nuevo = id_nuevo();
        b["id"] = nuevo;
        if (!es_texto(valores::miembro(b, "imagen"), "subida")) return;
        auto img = imagenes.find(viejo);
        std::string bytes;
        std::optional<std::string> tipo;
        if (img != imagenes.end()) {
            std::error_code ec;
            // The size is checked again before the file is loaded, and an error counts as having
            // no image.
            const auto tamano = std::filesystem::file_size(img->second.archivo, ec);
            if (!ec && tamano <= iconos::MAX_SUBIDA) {
                bytes = archivos::leer_texto(img->second.archivo);
                tipo = iconos::tipo_subida(bytes);
            }
        }
        if (!tipo) {
            // Without an accepted image the mark is removed, so the button does not refer to a
            // file that was never written.
            b.erase("imagen");
            return;
        }
        if (!carpeta_lista) {
            archivos::carpeta_privada(iconos::CARPETA());
            carpeta_lista = true;
        }
        // The name is built from the new id and from the type found in the bytes, not from the
        // extension in the archive.
        archivos::escribir_directo(iconos::CARPETA() / ("subido_" + nuevo + "." + *tipo), bytes);
    });

    // One read-modify-write with one save: pages, OBS switch and theme go in
    // together or not at all, and no other writer comes between.
    std::lock_guard cerrojo(archivos::bloqueo_documento());
    // Read again under the lock, because the document may have changed since the first reading.
    // Everything below builds on this snapshot.
    const Json foto = documento::leer_config(archivo_config);
    if (!foto.is_object()) throw ErrorValidacion("config.json no es un objeto JSON");
    const std::string edicion = versiones::de(foto);
    for (auto& p : nuevas) {
        if (!p.is_object()) continue;
        // The incoming edition mark is discarded and replaced by that of this configuration;
        // "completo" is expressed by having no mark.
        p.erase("version");
        if (edicion != "completo") p["version"] = edicion;
    }
    const Json& actuales_ref = valores::miembro(foto, "paginas");
    const Json actuales = actuales_ref.is_array() ? actuales_ref : Json::array();
    Json resultado = Json::array();
    if (modo == "reemplazar") {
        // Replacing drops only the current pages visible in this edition. Those that are hidden
        // are kept and placed after the new ones.
        resultado = nuevas;
        for (const auto& p : actuales)
            if (!versiones::se_ve(edicion, p)) resultado.push_back(p);
    } else {
        // When adding, a typed page is skipped if the configuration already has one of that type,
        // while plain button pages always go in. The set comes from the current pages alone, so
        // new pages are not compared with each other.
        std::set<std::string> tipos;
        for (const auto& p : actuales) {
            const Json& t = valores::miembro(p, "tipo");
            if (!t.is_null()) tipos.insert(valores::texto_de(t));
        }
        Json quedan = Json::array();
        for (const auto& p : nuevas) {
            const Json& t = valores::miembro(p, "tipo");
            bool conservar = t.is_null() || es_texto(t, "botones");
            if (!conservar) conservar = !tipos.count(valores::texto_de(t));
            if (conservar) quedan.push_back(p);
        }
        // The limit applies to what remains after the skipping: 47 current and 3 new pages pass,
        // 48 and 3 do not.
        if (actuales.size() + quedan.size() > 50)
            throw ErrorValidacion("Son demasiadas páginas (máximo 50): mejor reemplaza");
        resultado = actuales;
        for (const auto& p : quedan) resultado.push_back(p);
        // From here `nuevas` holds just the pages really added, which the OBS test and the final
        // count rely on.
        nuevas = quedan;
    }
    // Changes go into a copy, so `foto` keeps the earlier content for the backup.
    Json doc = foto;
    doc["paginas"] = paginas::validar(resultado);

    Json solo_nuevas = Json::object();
    // Only the incoming pages are tested, so pages that were already there do not switch OBS on.
    solo_nuevas["paginas"] = nuevas;
    if (obs::se_usa(solo_nuevas)) ajustes::cambiar(doc, Json{{"funciones", Json{{"obs", true}}}});

    const Json tema = tema_de(perfil);
    if (con_tema && valores::verdad(tema, "id")) {
        const Json& iconos_tema = valores::miembro(tema, "iconos");
        try {
            temas::cambiar(doc, como_texto(tema["id"]), valores::verdad(tema, "mis_colores"),
                           iconos_tema.is_null() ? std::string("normal") : como_texto(iconos_tema));
        } catch (const ErrorValidacion&) {
            // A theme this PC does not have: the pages go in, the theme stays.
        }
    }
    // The backup comes before the write, and both follow every check that can throw, so a refused
    // profile leaves config.json as it was.
    documento::copia_de_seguridad(archivo_config, foto);
    documento::escribir_config(archivo_config, doc);
    return "Perfil «" + como_texto(valores::miembro(perfil, "nombre")) +
           "» instalado: " + std::to_string(nuevas.size()) + " páginas";
}

// ---------------------------------------------------------------- samples

Json ejemplos() {
    // Builds the list of bundled profiles from the JSON files in their folder. A missing folder
    // gives an empty list, and a file that cannot be read or parsed is skipped without affecting
    // the others.
    std::vector<std::filesystem::path> archivos_json;
    std::error_code ec;
    std::filesystem::directory_iterator it(CARPETA_EJEMPLOS(), ec);
    if (!ec)
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string nombre = it->path().filename().string();
            if (nombre.size() < 5 || valores::minusculas(nombre.substr(nombre.size() - 5)) != ".json") continue;
            std::error_code ec2;
            if (!it->is_regular_file(ec2)) continue;
            archivos_json.push_back(it->path());
        }
    std::sort(archivos_json.begin(), archivos_json.end(), [](const auto& x, const auto& y) {
        // Directory order is unspecified, so names are sorted without regard to case; the exact
        // names break ties, which keeps the order the same on every call.
        const std::string a = x.filename().string(), b = y.filename().string();
        const std::string la = valores::minusculas(a), lb = valores::minusculas(b);
        return la != lb ? la < lb : a < b;
    });
    Json lista = Json::array();
    for (const auto& ruta : archivos_json) {
        Json doc;
        try {
            doc = json::leer(archivos::leer_texto(ruta), MAX_ANIDADO);
        } catch (...) {
            continue;
        }
        // Only a document that could be a profile is offered.
        if (!doc.is_object()) continue;
        const Json& paginas = valores::miembro(doc, "paginas");
        // A missing page list is tolerated and counted as zero, but one of another type rules the
        // file out.
        if (!paginas.is_null() && !paginas.is_array()) continue;
        const std::string nombre = ruta.filename().string();
        // Drops the five characters of ".json"; the result also serves as the name when the
        // document gives none.
        const std::string id = nombre.substr(0, nombre.size() - 5);
        Json e = Json::object();
        e["id"] = id;
        e["nombre"] = doc.contains("nombre") ? doc["nombre"] : Json(id);
        e["icono"] = doc.contains("icono") ? doc["icono"] : Json("📦");
        e["descripcion"] = doc.contains("descripcion") ? doc["descripcion"] : Json("");
        e["paginas"] = paginas.is_array() ? paginas.size() : 0;
        lista.push_back(e);
    }
    return lista;
}

std::string ejemplo(const std::string& id_) {
    // The id becomes a file name, so only 1 to 30 lower-case ASCII letters, digits and underscores
    // are allowed. With no dots or slashes it cannot point outside the samples folder.
    bool bien = !id_.empty() && id_.size() <= 30;
    for (char c : id_)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) bien = false;
    if (!bien) throw ErrorValidacion(EJEMPLO_DESCONOCIDO);
    const auto ruta = CARPETA_EJEMPLOS() / (id_ + ".json");
    std::error_code ec;
    if (!std::filesystem::exists(ruta, ec)) throw ErrorValidacion(EJEMPLO_DESCONOCIDO);
    // The text is returned as stored, without being parsed or validated here; leer does both for
    // the same JSON format.
    return archivos::leer_texto(ruta);
}

}  // namespace kestrin::perfiles
