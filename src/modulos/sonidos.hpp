#pragma once
// The sound board: the sounds folder beside the program, playing its MP3
// and WAV files, and adding sounds from a link, the sound library or an
// upload. All blocking but `hay_buscador`; callers run them on workers.
#include <filesystem>
#include <string>

#include "comun/json.hpp"

namespace kestrin::sonidos {

// The folder "sonidos" beside the program.
std::filesystem::path CARPETA();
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

}  // namespace kestrin::sonidos
