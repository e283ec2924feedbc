#pragma once
// OBS control.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "comun/json.hpp"
#include "modulos/obs_cliente.hpp"

namespace kestrin::obs {

// The 14 switches of the tablet's OBS page with their defaults (all on), in order.
const Json& OPCIONES();

// The switch set of `config`: the 14 switches of OPCIONES, in order, each the
// truth value of the stored `obs.opciones` entry or its default; other stored
// names are dropped. Throws ErrorValidacion when `obs`, or `opciones` in it,
// is set but is no object.
Json opciones(const Json& config);

// The OBS part of the configuration message: {"opciones": opciones(config)}.
// No host, port or password ever goes in it.
Json para_tablet(const Json& config);

// A new `obs` section for the caller to store: the stored one with every key
// carried over (a plain password under `contrasena` or `password` protected)
// and, when `cambios` is an object, its switches merged over opciones(config)
// and stored as all 14 booleans in order. Never refuses a change.
Json validar_opciones(const Json& cambios, const Json& config);

// The OBS WebSocket password in plain form: `contrasena`, else `password`,
// else the empty text (also for one that cannot be opened).
std::string contrasena(const Json& config);

// Protects in place a plain password stored in the section `obs` of
// `config`; true when there was one.
bool proteger_secretos(Json& config);

// Whether some page has type "obs" or holds a button that uses OBS: an
// action beginning "obs_", in the button, its long press or any macro step,
// to any depth. Only `paginas` is read; never fails on missing keys.
bool se_usa(const Json& config);

// ---- Talking to OBS ----
// Everything below blocks: run it on a worker thread. `ajustes` is always
// the section `obs` of the document (an empty object when it has none). At
// most one exchange with OBS runs at a time, on one kept connection.

// A failure to reach OBS, or its silence, whose message is the finished
// Spanish text for the user.
class ErrorObs : public std::runtime_error {
public:
    explicit ErrorObs(const std::string& texto) : std::runtime_error(texto) {}
};

inline const std::string AVISO_WEBSOCKET =
    "Enciende el servidor WebSocket en OBS: Herramientas → Ajustes del servidor WebSocket";

// OBS's process names, lower case; "obs" is its name on Linux.
const std::vector<std::string>& NOMBRES_OBS();

// Whether an OBS process runs (any failure to list processes: no).
bool obs_abierto();
// Whether OBS is installed: an "obs-studio" folder in ProgramFiles,
// ProgramW6432 or ProgramFiles(x86), else what the desktop says.
bool obs_instalado();

// Runs one OBS button action ("obs_escena", "obs_grabar", "obs_directo",
// "obs_micro", "obs_replay"); always answers a Spanish text.
std::string ejecutar(const std::string& accion, const std::string& valor, const Json& ajustes);

// The OBS page snapshot (FotoObs) as the switches `op` shape it; on any
// failure {"conectado": false, "motivo": text}. Never throws.
Json foto(const Json& ajustes, const Json& op);

// The filters of one source: [{nombre, activo}] in OBS's order. Throws
// ErrorObs, obs_cliente::Rechazo, or anything else that went wrong.
Json filtros(const Json& ajustes, const std::string& fuente);

// The page actions, action -> the switch it needs, in table order.
const std::vector<std::pair<std::string, std::string>>& NECESITA();

// One page action of the tablet's OBS page with the message's values; the
// notice text ("" for nothing). Throws only what it cannot word.
std::string hacer(const std::string& accion, const Json& msg, const Json& ajustes, const Json& op);

// OBS's small state {grabando, directo, silenciados} for the names in
// `micros`; null while OBS is closed or the state cannot be read.
Json estado(const Json& ajustes, const Json& micros);

// The button editor's lists {escenas, micros, error}. Never throws.
Json listas(const Json& ajustes);

namespace detalle {

using Pedido = std::function<Json(obs_cliente::Cliente&)>;

// OBS's own WebSocket settings file, or an empty object.
Json _config_de_obs();
// {host, puerto, contrasena, servidor_apagado}: the section completed with
// OBS's own settings when no password is configured.
Json _ajustes_completos(const Json& ajustes);
// Runs `que` on the kept connection under the one lock, connecting first
// when needed, once more on a fresh connection after any failure but a
// refusal or a time-out. Throws ErrorObs or the refusal.
Json _pedir(const Json& ajustes, const Pedido& que);
// Reads through `leer` until its truth equals `querido` or `segundos` pass.
bool _esperar(const Json& ajustes, const Pedido& leer, bool querido, double segundos);
// Closes and forgets the kept connection, taking the lock.
void _olvidar_ahora();
bool _hay_cliente();

std::string _texto_error(const obs_cliente::Rechazo& e);
std::string _texto_replay(const obs_cliente::Rechazo& e);

std::string _grabar(const Json& ajustes, bool encender);
std::string _directo(const Json& ajustes, bool encender);
std::string _pausar(const Json& ajustes, bool pausar);
std::string _silenciar(const Json& ajustes, const std::string& fuente, std::optional<bool> callar = std::nullopt);
std::string _captura(const Json& ajustes);

// The tablet's 0-100 slider and OBS's volume multiplier, by a cube law.
// _volumen_a_mul throws ErrorValidacion for a value that is no number.
double _volumen_a_mul(const Json& valor);
std::int64_t _mul_a_volumen(double mul);

// For tests: the wait for OBS (3 s) and a factor on the confirmation waits
// and their pauses (1).
void _fijar_tiempos(std::chrono::milliseconds espera, double escala);

}  // namespace detalle

}  // namespace kestrin::obs
