#pragma once
// One HTTP request or WebSocket upgrade as the server read it, and the
// answer a route gives: plain records, free of sockets.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/json.hpp"
#include "comun/valores.hpp"

namespace kestrin::servidor {

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

// One HTTP request or WebSocket upgrade as the server read it.
struct Peticion {
    std::string metodo;    // "GET", "HEAD", "POST", …
    std::string ruta;      // the path, percent-decoded
    std::string consulta;  // the raw query string, without "?"
    Cabeceras cabeceras;   // names in lower case, values as sent (bytes)
    std::string cuerpo;
    std::string cliente;     // the peer's address ("127.0.0.1"); empty when unknown
    bool websocket = false;  // an upgrade request

    // The last value of a header (lower-case name), or none.
    std::optional<std::string> cabecera(std::string_view nombre) const;
    // A query value, decoded ("+" is a blank), or none.
    std::optional<std::string> parametro(std::string_view nombre) const;
};

// A file as the server holds it in memory: read once, sent without a copy.
struct ArchivoEnMemoria {
    std::string bytes;
    std::string gzip;  // the gzip form of a text when it is worth it, else empty
    std::string etag;  // the validator of `bytes`, quoted
    std::string tipo;  // the media type
    // The validator of the gzip form.
    std::string etag_gzip() const { return etag.substr(0, etag.size() - 1) + "-gz\""; }
};

// An answer: a body in memory, or a file that the server streams.
struct Respuesta {
    int estado = 200;
    Cabeceras cabeceras;
    std::string cuerpo;
    std::optional<std::filesystem::path> archivo;
    // A file held in memory; when set, `compartido` is what goes out (its
    // bytes, or their gzip form once the request has been looked at) and
    // `archivo` only names it.
    std::shared_ptr<const ArchivoEnMemoria> contenido;
    std::shared_ptr<const std::string> compartido;
    // Work that may block (adapters, program icons, the game feed): the
    // server runs it on a worker thread and answers with what it returns.
    std::function<Respuesta()> diferida;
    // That work waits on outside servers: it runs in the downloads' lane.
    bool descarga = false;

    // Sets a header, replacing every header of that name (any case).
    void poner(std::string_view nombre, std::string valor);
    std::optional<std::string> cabecera(std::string_view nombre) const;

    static Respuesta texto(int estado, std::string cuerpo);  // UTF-8, no media type
    static Respuesta json(int estado, const Json& valor);    // application/json, compact
    static Respuesta vacia(int estado);
    static Respuesta de_archivo(const std::filesystem::path& ruta);  // media type by extension
};

// The media type the server gives a file by its extension.
std::string tipo_de_archivo(const std::filesystem::path& ruta);
using valores::decodificar_url;

}  // namespace kestrin::servidor
