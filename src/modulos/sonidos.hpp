#pragma once
// The sound board: the sounds folder beside the program, playing its MP3
// and WAV files, and adding sounds from a link, the sound library or an
// upload. All blocking but `hay_buscador`; callers run them on workers.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/json.hpp"

namespace kestrin::sonidos {

// The folder "sonidos" beside the program.
std::filesystem::path CARPETA();
// The most bytes of a sound, uploaded or downloaded (5 MiB).
inline constexpr std::size_t MAX_SUBIDA = 5242880;
// The most sounds open at once.
inline constexpr std::size_t MAX_A_LA_VEZ = 8;
// The read-me text of the folder (LEEME.txt).
const std::string& LEEME();

// Creates the folder and its read-me when they are missing.
void preparar_carpeta();
// EntradaSonido rows {archivo, nombre} of the folder's sounds, by name.
Json lista();
// The name of the virtual audio cable device, "" when there is none.
std::string cable_virtual();
// Whether sound search is offered: the sound library's application key is set.
bool hay_buscador();
// At most 20 ResultadoSonido of the sound library for `texto`; [] when the
// search is off or the text blank. A failure of the service throws.
Json buscar(const std::string& texto, bool con_atribucion);
// Queues `archivo` of the folder at `volumen` (0..100, 100 when not a
// number): "" when queued, else the reason ("No encuentro ese sonido").
std::string tocar(const std::string& archivo, const Json& volumen);
// Stops every sound playing.
void parar();
// The sound of a web link saved into the folder; the Spanish result text.
std::string desde_enlace(const std::string& url);
// The sound library's sound `sid` saved into the folder; the result text.
std::string instalar_freesound(const Json& sid, const std::string& nombre, const std::string& autor,
                               const std::string& licencia, const std::string& previa);
// An uploaded sound (a data URL) saved as `nombre`; the result text.
std::string guardar_subida(const std::string& nombre, const std::string& data_url);
// Moves `archivo` into the folder's "_borrados"; the result text.
std::string borrar(const std::string& archivo);

// Pieces of the module that its tests reach; not for other modules.
namespace detalle {

// The sound-name check: the resolved path of `nombre` when it is an MP3 or
// WAV file directly inside the folder.
std::optional<std::filesystem::path> _sonido(const std::string& nombre);
// Whether an upload's name matches NOMBRE_VALIDO as a whole.
bool _nombre_valido(const std::string& nombre);
// The volume of a play request, 0..100 (100 when it is no whole number).
int _volumen(const Json& volumen);
// ".wav", ".mp3" or "" (no sound), from the first bytes.
std::string _tipo(std::string_view datos);
// A clean file name from `base` plus `extension` that is free in the folder.
std::string _nombre_libre(const std::string& base, const std::string& extension);
// The guarded download of a sound: the body's bytes. ErrorValidacion with
// its Spanish text for a refused link or a body above MAX_SUBIDA; other
// errors for every other failure.
std::string _bajar(const std::string& url);
// One command to the player.
std::string _mci(const std::string& orden);
// The search with the given application key.
Json _buscar(const std::string& texto, bool con_atribucion, const std::string& clave);

// For tests: waits until the worker has taken every request queued so far
// and reviewed its sounds once after them (false after 5 s).
bool _esperar_repaso();
// For tests: ends the worker (it closes its sounds); the next request
// starts a fresh one.
void _parar_trabajador();

}  // namespace detalle

}  // namespace kestrin::sonidos
