#pragma once
// The files the web server sends, held in memory: the static folders
// (their real paths resolved once and kept, with every file's bytes, until
// inotify reports a change below them), any other file (kept while its
// size and time stay), the gzip form of texts, the validators, and the
// choice among plain, gzip and 304 for each request.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/http.hpp"

namespace kestrin::servidor {

// The static folders: the file below `carpeta` that `resto` names, or none
// for a folder, a missing file, a NUL, "..", an absolute path or a link
// leading outside.
std::optional<std::filesystem::path> archivo_estatico(const std::filesystem::path& carpeta, std::string_view resto);

}  // namespace kestrin::servidor

namespace kestrin::servidor::estaticos {

// Files larger than this are streamed from disk, never held.
inline constexpr std::uintmax_t MAX_EN_MEMORIA = 8 * 1024 * 1024;

// The answer for the file that `resto` names below the static folder
// `nombre` of CARPETA(): 200 with the file, or 404 for a folder, a missing
// file, a NUL, "..", an absolute path or a link leading outside.
Respuesta servir(std::string_view nombre, std::string_view resto);

// A file anywhere, as an answer with its bytes held in memory (or just its
// path, when it is large or cannot be read now).
Respuesta de_archivo(const std::filesystem::path& ruta);

// For an answer holding a file: 304 when the request's If-None-Match names
// the validator of the form it would get, else that form (gzip when the
// request accepts it and the file has one). Others pass untouched.
void negociar(const Peticion& p, Respuesta& r);

// The module scripts a page names (`<script type="module" src>`), as paths.
std::vector<std::string> modulos_de_pagina(std::string_view html);

// The entry page of the panel with the preloads of every module its module
// scripts import, at any depth, that it does not preload already: the
// browser then asks for all of them at once instead of level by level.
// `leer` gives a module's text as it is served (a joined entry imports
// nothing) by its path in the folder (without "/panel/"), or none.
std::string con_precargas(std::string_view html,
                          const std::function<std::optional<std::string>(const std::string&)>& leer);

// The file's bytes made ready to send: validator, media type, gzip form.
std::shared_ptr<const ArchivoEnMemoria> preparar(std::string bytes, const std::filesystem::path& ruta);

// For tests: every held file forgotten.
void olvidar_para_tests();

}  // namespace kestrin::servidor::estaticos
