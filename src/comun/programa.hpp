#pragma once
// Program-wide constants: version, maker, build identifier, test number,
// ports, and the program's folder.
#include <chrono>
#include <filesystem>
#include <string>

namespace kestrin::programa {

inline const std::string VERSION = "0.9";
inline const std::string AUTOR = "Velmora";
inline const std::string COPIA = "KN-INSTALADOR-0.9";
inline const std::string NOMBRE_APP = "Kestrin";
inline constexpr int PUERTO_NORMAL = 8765;

// Reads KESTRIN_PRUEBA once (later calls return the first reading). Throws
// ErrorValidacion when the variable holds something that is not a whole number.
void cargar_constantes();

// The test number: 0 in a normal copy, else the copy is a test instance.
int PRUEBA();
inline bool es_prueba() { return PRUEBA() != 0; }

// The HTTP and HTTPS ports (8765/8766, or the test instance's N/N+1).
int PUERTO();
int PUERTO_SEGURO();

// A test instance started with KESTRIN_PUERTOS_LIBRES=1 takes whatever
// ports the system gives (port 0) and writes them to puertos.json in its
// folder, {"http": P, "https": Q or null}, so that parallel tests never race
// for a port. Once a listener is open its port is the one these give.
bool puertos_libres();
void fijar_puerto_abierto(int http);
void fijar_puerto_seguro_abierto(int https);

// In a test instance, the milliseconds that the environment variable
// `nombre` holds, in place of `normal` (the greeting's wait, the first
// version check's, the pairing page's after start-up, the push loop's period).
std::chrono::milliseconds espera(const char* nombre, std::chrono::milliseconds normal);

// For unit tests: pretend to be test instance `n` (0: a normal copy).
void fijar_prueba_para_tests(int n);

// The program's folder: the folder of the running executable, unless fixed.
const std::filesystem::path& CARPETA();
// For tests and start-up: the folder that holds the program's files.
void fijar_carpeta(const std::filesystem::path& carpeta);

}  // namespace kestrin::programa
