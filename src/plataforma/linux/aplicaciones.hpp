#pragma once
// The installed applications as the desktop lists them: XDG desktop entries
// (".desktop" files) in $XDG_DATA_HOME/applications, then in the
// "applications" folder of each of $XDG_DATA_DIRS. An entry is known by its
// desktop-file id (its path below that folder with "/" turned into "-", as
// "org.example.Notas.desktop"); where two folders hold the same id, the
// earlier folder wins, also when its entry says Hidden=true (which deletes
// the entry).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::plataforma::aplicaciones {

struct Entrada {
    std::string id;                    // desktop-file id
    std::filesystem::path ruta;        // the file
    std::string tipo;                  // Type ("Application", "Link", "Directory")
    std::string nombre;                // Name, in the user's language when the entry has it
    std::string exec;                  // Exec, as written (with its field codes)
    std::string try_exec;              // TryExec
    std::string icono;                 // Icon: a theme icon name or an absolute path
    std::string carpeta;               // Path: the working folder to launch in
    bool no_display = false;           // NoDisplay=true: installed but not for menus
    bool oculta = false;               // Hidden=true: deleted
    bool terminal = false;             // Terminal=true
    std::vector<std::string> solo_en;  // OnlyShowIn
    std::vector<std::string> no_en;    // NotShowIn
};

// The user's languages, most wanted first, in the form desktop entries use
// for localised keys ("es_MX", "es_419", "es"): from $LANGUAGE, $LC_ALL,
// $LC_MESSAGES and $LANG; a Latin-American Spanish region also tries "es_419".
std::vector<std::string> lenguas();

// Parses the text of a desktop entry; none without a [Desktop Entry] group.
// `lenguas` picks Name[…] (the first that the entry has), else Name.
std::optional<Entrada> analizar(std::string_view texto, const std::vector<std::string>& lenguas);
// Reads and parses one file (id and path filled in); none when unreadable.
std::optional<Entrada> leer(const std::filesystem::path& ruta, const std::string& id = "");

// The folders searched, earlier first.
std::vector<std::filesystem::path> carpetas();
// The user's and the system's configuration folders, earlier first:
// $XDG_CONFIG_HOME (~/.config), then each of $XDG_CONFIG_DIRS (/etc/xdg).
std::vector<std::filesystem::path> carpetas_de_configuracion();
// Every entry that is not deleted, one per id, in folder order and, within a
// folder, by id.
std::vector<Entrada> todas();
// What a menu shows: Type=Application entries that are not NoDisplay, whose
// OnlyShowIn/NotShowIn let the current desktop ($XDG_CURRENT_DESKTOP) show
// them and whose TryExec program exists.
std::vector<Entrada> del_menu();
// Whether the current desktop shows an entry by its OnlyShowIn/NotShowIn.
bool para_este_escritorio(const Entrada& e);

// An entry by desktop-file id ("org.example.Notas.desktop"; the ".desktop"
// may be left out), NoDisplay ones included.
std::optional<Entrada> por_id(const std::string& id);
// The entry of a program, by the file name of its Exec or TryExec program
// ("firefox-esr"), letter case not counting; menu entries first.
std::optional<Entrada> por_programa(const std::string& programa);

// The Exec line as an argument list: quoting undone, field codes expanded as
// when no file is given (%f %F %u %U and the deprecated ones dropped, %i the
// icon, %c the name, %k the file, %% a percent sign).
std::vector<std::string> argumentos(const Entrada& e);
// Starts the application, not waited for: through `gio launch` when GLib's
// tool is there (it knows D-Bus activation and terminals), else its Exec
// line by argv. Throws std::runtime_error when it cannot be started.
void lanzar(const Entrada& e);

}  // namespace kestrin::plataforma::aplicaciones
