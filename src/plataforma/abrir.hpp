#pragma once
// Opening files, folders, programs and links with their default program.
#include <stdexcept>
#include <string>

namespace kestrin::plataforma::abrir {

// Opens `destino` (a path, a link or a bare program name) with its default
// program; the program opened is not waited for. linux: a Start-menu app's
// launch value through its desktop entry, a bare name (no "/", no link
// scheme) from PATH or from the desktop entry of that id or whose Exec runs
// it, anything else through xdg-open by argv, waited for its exit code;
// ninguna: fails; falsa: records {"que": "abrir", "valor": destino}. Throws
// std::runtime_error naming `destino` when nothing was started or xdg-open
// failed.
void abrir(const std::string& destino);

// Opens `url` in the default web browser, not waited for. falsa records
// {"que": "web", "url": url}. Throws like abrir.
void web(const std::string& url);

// What a desktop answers; the defaults are a desktop that opens nothing.
class Escritorio {
public:
    virtual ~Escritorio() = default;
    virtual void abrir(const std::string& destino) { throw std::runtime_error("No pude abrir " + destino); }
    virtual void web(const std::string& url) { throw std::runtime_error("No pude abrir " + url); }
};

// The backend chosen at start-up (defined with the others in plataforma.cpp).
Escritorio& escritorio();

}  // namespace kestrin::plataforma::abrir
