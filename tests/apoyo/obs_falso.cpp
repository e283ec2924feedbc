/*
 * Plays the server side of an OBS WebSocket session over a JSON model that the test can inspect
 * and alter. Each connection goes through servir: greeting, identification, then a loop that
 * records a request, applies the scripted modes and asks responder_a for the outcome. That method
 * tries the test's hook, the scripted refusals and the scripted answers before it lets atender
 * read or change the model. Refusals inside the model travel as a thrown Rechazo and become a
 * status code and comment in the reply. One non-recursive mutex guards the model, the scripts and
 * the logs, so callbacks that run under it must not call back into the object.
 */
#include "apoyo/obs_falso.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>

#include "comun/base64.hpp"

namespace kestrin::pruebas {

namespace {

// Returns the 32 raw digest bytes, not hexadecimal text, because the authentication scheme
// base64-encodes the bytes themselves.
std::string sha256(const std::string& t) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(t.data()), t.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// OBS as a test finds it: three scenes (the program scene holds a group),
// five inputs of which three carry sound, no output running.
Json modelo() {
    // "items" is keyed by scene or group name, so the group HUD has its own entry without being in
    // "escenas". Volumes keep both forms in step: 20 * log10(0.125) is about -18.06 dB, and a
    // multiplier of 0 has null because its decibels would be minus infinity, which JSON cannot
    // hold.
    return Json::parse(R"({
      "escenas": ["Inicio", "Juego", "Pausa"],
      "actual": "Juego", "previa": "Inicio", "estudio": false,
      "transiciones": ["Fundido", "Corte"], "transicion": "Fundido", "duracion": 300,
      "items": {
        "Inicio": [{"sceneItemId": 1, "sourceName": "Logo", "sceneItemEnabled": true, "isGroup": false}],
        "Juego": [{"sceneItemId": 1, "sourceName": "Captura de juego", "sceneItemEnabled": true, "isGroup": false},
                  {"sceneItemId": 2, "sourceName": "HUD", "sceneItemEnabled": true, "isGroup": true},
                  {"sceneItemId": 3, "sourceName": "Cámara", "sceneItemEnabled": false, "isGroup": null}],
        "Pausa": [],
        "HUD": [{"sceneItemId": 4, "sourceName": "Marcador", "sceneItemEnabled": true, "isGroup": false},
                {"sceneItemId": 5, "sourceName": "Chat", "sceneItemEnabled": false, "isGroup": false}]
      },
      "entradas": [
        {"inputName": "Mic/Aux", "inputKind": "pulse_input_capture", "mul": 0.125, "db": -18.06179973983887, "muted": false},
        {"inputName": "Audio del escritorio", "inputKind": "pulse_output_capture", "mul": 1.0, "db": 0.0, "muted": false},
        {"inputName": "Captura de juego", "inputKind": "game_capture", "settings": {"capture_audio": true}, "mul": 0.0, "db": null, "muted": true},
        {"inputName": "Navegador", "inputKind": "browser_source", "settings": {"reroute_audio": false}, "mul": 1.0, "db": 0.0, "muted": false},
        {"inputName": "Logo", "inputKind": "image_source", "mul": 1.0, "db": 0.0, "muted": false}
      ],
      "grabando": false, "pausa": false, "directo": false,
      "replay": {"hay": true, "activo": false}, "camara": {"hay": true, "activo": false},
      "no_arranca": false,
      "perfiles": ["Principal", "Directos"], "perfil": "Principal",
      "colecciones": ["Escenas", "Torneo"], "coleccion": "Escenas",
      "filtros": {"Cámara": [{"filterName": "Croma", "filterEnabled": true}, {"filterName": "Nitidez", "filterEnabled": false}],
                  "Logo": []},
      "carpeta": "/home/yo/Vídeos/",
      "capturas": [],
      "stats": {"activeFps": 59.94, "cpuUsage": 3.25, "availableDiskSpace": 51200.0, "renderSkippedFrames": 2, "renderTotalFrames": 9000},
      "emision": {"outputDuration": 0, "outputBytes": 0, "outputReconnecting": false, "outputSkippedFrames": 0, "outputTotalFrames": 0},
      "duracion_grabacion": 0
    })");
}

// Thrown by atender to abandon a request, and caught in responder_a, which copies both fields into
// the reply's status.
struct Rechazo {
    int codigo;
    std::string comentario;
};

// The pointer leads into the model itself, so writing through it changes the state later requests
// see. Null when no input has that name.
Json* entrada(Json& e, const Json& nombre) {
    for (auto& i : e["entradas"])
        if (i["inputName"] == nombre) return &i;
    return nullptr;
}

// Compares whole JSON values, so a missing name (null) or a number is simply not found among the
// strings.
bool tiene(const Json& lista, const Json& v) { return std::find(lista.begin(), lista.end(), v) != lista.end(); }

// The scene is needed as well as the id, since ids repeat between scenes: 1 is Logo in Inicio and
// Captura de juego in Juego. A group's name works as `escena` too. A scene that is not a string
// gives null here instead of a type error from get.
Json* item(Json& e, const Json& escena, const Json& id) {
    if (!escena.is_string() || !e["items"].contains(escena.get<std::string>())) return nullptr;
    for (auto& i : e["items"][escena.get<std::string>()])
        if (i["sceneItemId"] == id) return &i;
    return nullptr;
}

// One request against the model: the answer's data, or a refusal thrown.
Json atender(Json& e, const std::string& tipo, const Json& d) {
    // The same 600 refusal serves scenes, inputs, transitions, profiles, collections and filters
    // alike.
    auto falta = [](const std::string& que) {
        return Rechazo{600, "No source was found by the name of `" + que + "`."};
    };
    // Gives the field as raw JSON, null when the request lacks it, so a setter without a prior
    // check stores that null in the model.
    auto nombre = [&](const char* k) { return d.value(k, Json()); };
    // For messages and map keys, where a string is required: a value that is not a string is
    // written as its JSON text, so a missing name reads `null` in the refusal.
    auto texto = [&](const char* k) {
        const Json v = d.value(k, Json());
        return v.is_string() ? v.get<std::string>() : v.dump();
    };
    if (tipo == "GetSceneList") {
        Json escenas = Json::array();
        int i = 0;
        // The index is the position in "escenas", from 0: Inicio 0, Juego 1, Pausa 2.
        for (const auto& n : e["escenas"]) escenas.push_back({{"sceneIndex", i++}, {"sceneName", n}});
        return {{"currentProgramSceneName", e["actual"]},
                {"currentPreviewSceneName", e["estudio"].get<bool>() ? e["previa"] : Json()},
                {"scenes", escenas}};
    }
    if (tipo == "GetStudioModeEnabled") return {{"studioModeEnabled", e["estudio"]}};
    if (tipo == "SetStudioModeEnabled") {
        e["estudio"] = nombre("studioModeEnabled");
        return Json::object();
    }
    if (tipo == "SetCurrentProgramScene" || tipo == "SetCurrentPreviewScene") {
        // The name is checked before studio mode, so an unknown preview scene gets 600 even with
        // studio mode off, while a known one gets 506.
        if (!tiene(e["escenas"], nombre("sceneName"))) throw falta(texto("sceneName"));
        if (tipo == "SetCurrentPreviewScene" && !e["estudio"].get<bool>())
            throw Rechazo{506, "Studio mode is not active."};
        e[tipo == "SetCurrentProgramScene" ? "actual" : "previa"] = nombre("sceneName");
        return Json::object();
    }
    if (tipo == "TriggerStudioModeTransition") {
        if (!e["estudio"].get<bool>()) throw Rechazo{506, "Studio mode is not active."};
        // With the starting scenes and studio mode on, Juego on program and Inicio on preview
        // become Inicio on program and Juego on preview.
        std::swap(e["actual"], e["previa"]);
        return Json::object();
    }
    if (tipo == "GetCurrentProgramScene") return {{"currentProgramSceneName", e["actual"]}, {"sceneName", e["actual"]}};
    if (tipo == "GetSceneTransitionList") {
        Json l = Json::array();
        for (const auto& t : e["transiciones"])
            l.push_back({{"transitionName", t}, {"transitionKind", "fade_transition"}});
        return {{"currentSceneTransitionName", e["transicion"]},
                {"currentSceneTransitionKind", "fade_transition"},
                {"transitions", l}};
    }
    if (tipo == "GetCurrentSceneTransition") {
        Json r = {{"transitionName", e["transicion"]}};
        // A null duration in the model leaves the field out of the answer altogether, rather than
        // sending it as null.
        if (!e["duracion"].is_null()) r["transitionDuration"] = e["duracion"];
        return r;
    }
    if (tipo == "SetCurrentSceneTransition") {
        if (!tiene(e["transiciones"], nombre("transitionName"))) throw falta(texto("transitionName"));
        e["transicion"] = nombre("transitionName");
        return Json::object();
    }
    if (tipo == "SetCurrentSceneTransitionDuration") {
        e["duracion"] = nombre("transitionDuration");
        return Json::object();
    }
    if (tipo == "GetSceneItemList" || tipo == "GetGroupSceneItemList") {
        const std::string s = texto("sceneName");
        // Both request types look in the same map, so neither checks whether the name is a scene
        // or a group. Pausa exists with no items and gives an empty list, not a refusal.
        if (!e["items"].contains(s)) throw falta(s);
        return {{"sceneItems", e["items"][s]}};
    }
    if (tipo == "SetSceneItemEnabled") {
        Json* i = item(e, nombre("sceneName"), nombre("sceneItemId"));
        // An unknown item id is refused with the scene's name in the message, just like an unknown
        // scene.
        if (i == nullptr) throw falta(texto("sceneName"));
        (*i)["sceneItemEnabled"] = nombre("sceneItemEnabled");
        return Json::object();
    }
    if (tipo == "GetInputList") {
        Json l = Json::array();
        for (const auto& i : e["entradas"]) {
            Json x = {
                {"inputName", i["inputName"]}, {"inputKind", i["inputKind"]}, {"unversionedInputKind", i["inputKind"]}};
            // The starting model has no "caps"; a test adds it to an input through cambiar when it
            // wants the field in the list.
            if (i.contains("caps")) x["inputKindCaps"] = i["caps"];
            l.push_back(x);
        }
        return {{"inputs", l}};
    }
    // True when "Input" starts exactly at position 3, as in GetInputMute or SetInputVolume; the
    // toggle has a longer verb and is named apart. GetInputList must be handled earlier, because
    // it carries no inputName and would be refused here. A type that matches no case inside goes
    // on to the final 204, provided its input exists.
    if (tipo.rfind("Input", 3) == 3 || tipo == "ToggleInputMute") {
        Json* i = entrada(e, nombre("inputName"));
        if (i == nullptr) throw falta(texto("inputName"));
        if (tipo == "GetInputSettings")
            return {{"inputSettings", i->value("settings", Json::object())}, {"inputKind", (*i)["inputKind"]}};
        if (tipo == "GetInputVolume") return {{"inputVolumeMul", (*i)["mul"]}, {"inputVolumeDb", (*i)["db"]}};
        if (tipo == "SetInputVolume") {
            // Only the multiplier is read from the request, and the decibels are derived from it:
            // 0.5 stores about -6.02, and 0 stores null because log10 has no finite value there.
            const double m = nombre("inputVolumeMul").get<double>();
            (*i)["mul"] = m;
            (*i)["db"] = m > 0 ? Json(20 * std::log10(m)) : Json();
            return Json::object();
        }
        if (tipo == "GetInputMute") return {{"inputMuted", (*i)["muted"]}};
        if (tipo == "SetInputMute") {
            (*i)["muted"] = nombre("inputMuted");
            return Json::object();
        }
        if (tipo == "ToggleInputMute") {
            (*i)["muted"] = !(*i)["muted"].get<bool>();
            return {{"inputMuted", (*i)["muted"]}};
        }
    }
    if (tipo == "GetStreamStatus") {
        // A copy, so the fields added below never enter the model.
        Json r = e["emision"];
        r["outputActive"] = e["directo"];
        r["outputTimecode"] = "00:00:00.000";
        r["outputCongestion"] = 0.0;
        return r;
    }
    if (tipo == "GetRecordStatus")
        return {{"outputActive", e["grabando"]},
                {"outputPaused", e["pausa"]},
                {"outputTimecode", "00:00:00.000"},
                {"outputDuration", e["duracion_grabacion"]},
                {"outputBytes", 0}};
    // One start and stop pair with the model key of the flag both of them drive; pausing is
    // treated as a third output.
    struct Salida {
        const char* empezar;
        const char* parar;
        const char* clave;
    };
    for (const Salida& s :
         {Salida{"StartRecord", "StopRecord", "grabando"}, Salida{"StartStream", "StopStream", "directo"},
          Salida{"PauseRecord", "ResumeRecord", "pausa"}}) {
        if (tipo != s.empezar && tipo != s.parar) continue;
        const bool querer = tipo == s.empezar;
        // Pausing and resuming both need a recording under way, and this is tested before the flag
        // itself.
        if (std::string(s.clave) == "pausa" && !e["grabando"].get<bool>())
            throw Rechazo{501, "Recording is not active."};
        // Asking for the state it is already in is refused: 500 for a start when active, 501 for a
        // stop when not. On the starting model StopRecord gives 501.
        if (e[s.clave].get<bool>() == querer) throw Rechazo{querer ? 500 : 501, ""};
        // With "no_arranca" set, a start is answered as a success while the flag stays false, so a
        // client that trusts the reply alone is misled. The same holds for PauseRecord; stops
        // still take effect.
        if (!(querer && e["no_arranca"].get<bool>())) e[s.clave] = querer;
        return Json::object();
    }
    for (const char* clave : {"replay", "camara"}) {
        // The request names are built from this stem, for example GetReplayBufferStatus or
        // StartVirtualCam.
        const std::string n = std::string(clave) == "replay" ? "ReplayBuffer" : "VirtualCam";
        if (tipo != "Get" + n + "Status" && tipo != "Start" + n && tipo != "Stop" + n && tipo != "Save" + n) continue;
        Json& o = e[clave];
        // Comes before the status answer, so with "hay" false even asking for the state is refused
        // with 604.
        if (!o["hay"].get<bool>()) throw Rechazo{604, "The output is not available."};
        if (tipo == "Get" + n + "Status") return {{"outputActive", o["activo"]}};
        if (tipo == "Save" + n) {
            if (!o["activo"].get<bool>()) throw Rechazo{501, "Replay buffer is not active."};
            return Json::object();
        }
        const bool querer = tipo == "Start" + n;
        if (o["activo"].get<bool>() == querer) throw Rechazo{querer ? 500 : 501, ""};
        o["activo"] = querer;
        return Json::object();
    }
    if (tipo == "GetProfileList") return {{"currentProfileName", e["perfil"]}, {"profiles", e["perfiles"]}};
    if (tipo == "GetSceneCollectionList")
        return {{"currentSceneCollectionName", e["coleccion"]}, {"sceneCollections", e["colecciones"]}};
    if (tipo == "SetCurrentProfile" || tipo == "SetCurrentSceneCollection") {
        const bool perfil = tipo == "SetCurrentProfile";
        const Json n = nombre(perfil ? "profileName" : "sceneCollectionName");
        // Checked before writing, so an unknown name leaves the current profile or collection as
        // it was.
        if (!tiene(e[perfil ? "perfiles" : "colecciones"], n))
            throw falta(n.is_string() ? n.get<std::string>() : n.dump());
        e[perfil ? "perfil" : "coleccion"] = n;
        return Json::object();
    }
    if (tipo == "GetStats") {
        Json r = e["stats"];
        r["memoryUsage"] = 200.5;
        return r;
    }
    if (tipo == "GetSourceFilterList" || tipo == "SetSourceFilterEnabled") {
        const std::string s = texto("sourceName");
        // What counts is a key in "filtros", not a place in a scene: Logo has an empty list and
        // answers with it, while Chat, which has no key, gets 600.
        if (!e["filtros"].contains(s)) throw falta(s);
        if (tipo == "GetSourceFilterList") {
            Json l = Json::array();
            int i = 0;
            for (const auto& f : e["filtros"][s])
                l.push_back({{"filterEnabled", f["filterEnabled"]},
                             {"filterIndex", i++},
                             {"filterKind", "x"},
                             {"filterName", f["filterName"]}});
            return {{"filters", l}};
        }
        for (auto& f : e["filtros"][s])
            if (f["filterName"] == nombre("filterName")) {
                f["filterEnabled"] = nombre("filterEnabled");
                return Json::object();
            }
        // Reached when the source is known but none of its filters has that name.
        throw falta(texto("filterName"));
    }
    if (tipo == "GetRecordDirectory") return {{"recordDirectory", e["carpeta"]}};
    if (tipo == "SaveSourceScreenshot") {
        // No image is made; the request's data is kept in the model so that a test can check what
        // was asked for.
        e["capturas"].push_back(d);
        return Json::object();
    }
    // Whatever no branch above answered ends here, including the empty type.
    throw Rechazo{204, "Your request type is not valid."};
}

}  // namespace

ObsFalso::ObsFalso(std::string contrasena) : contrasena_(std::move(contrasena)), estado_(modelo()) {
    // Created in the body, once the other members exist, since the callback captures this object
    // and uses them.
    ws_ = std::make_unique<WsFalso>([this](ConexionFalsa& c, int numero) { servir(c, numero); });
}

ObsFalso::~ObsFalso() { ws_.reset(); }

Json ObsFalso::estado() const {
    std::lock_guard g(cerrojo_);
    return estado_;
}

void ObsFalso::cambiar(const std::function<void(Json&)>& cambio) {
    std::lock_guard g(cerrojo_);
    // Runs with the mutex held, so no request sees a half-made change. The callback must work on
    // its argument alone: calling estado() or another locking method from it would deadlock.
    cambio(estado_);
}

void ObsFalso::antes_de_cada(std::function<void(const std::string&, Json&)> f) {
    std::lock_guard g(cerrojo_);
    // The hook later runs under the mutex, with the same restriction as the callback of cambiar.
    // An empty function removes it.
    antes_ = std::move(f);
}

void ObsFalso::rechazar(const std::string& tipo, int codigo, const std::string& comentario) {
    std::lock_guard g(cerrojo_);
    // Stays in force for later requests, and a second call for the same type replaces it. It wins
    // over responder for that type. A code of 100 would be sent as a success, because servir tells
    // the two apart by that number.
    rechazos_[tipo] = {codigo, comentario};
}

void ObsFalso::responder(const std::string& tipo, const Json& datos) {
    std::lock_guard g(cerrojo_);
    // The model is bypassed, so a setter answered this way reports success and changes nothing in
    // it.
    respuestas_[tipo] = datos;
}

void ObsFalso::callar(bool si) {
    std::lock_guard g(cerrojo_);
    callar_ = si;
}

void ObsFalso::caer_una_vez() {
    std::lock_guard g(cerrojo_);
    caer_ = true;
}

void ObsFalso::con_ruido(bool si) {
    std::lock_guard g(cerrojo_);
    ruido_ = si;
}

std::vector<Json> ObsFalso::peticiones() const {
    std::lock_guard g(cerrojo_);
    return peticiones_;
}

std::vector<std::string> ObsFalso::tipos() const {
    std::vector<std::string> r;
    // Works on the copy from peticiones(), which takes the lock itself; locking here as well would
    // deadlock.
    for (const auto& p : peticiones()) r.push_back(p["tipo"].get<std::string>());
    return r;
}

void ObsFalso::olvidar_peticiones() {
    std::lock_guard g(cerrojo_);
    peticiones_.clear();
}

std::vector<Json> ObsFalso::identificaciones() const {
    std::lock_guard g(cerrojo_);
    return identificaciones_;
}

Json ObsFalso::responder_a(const std::string& tipo, const Json& datos, int& codigo, std::string& comentario) {
    // Held from the hook to the end of the answer, so what the hook changes is what the model
    // answers from, with no other change in between.
    std::lock_guard g(cerrojo_);
    // Runs ahead of the refusals and scripted answers, so it also sees requests that never reach
    // the model.
    if (antes_) antes_(tipo, estado_);
    if (auto r = rechazos_.find(tipo); r != rechazos_.end()) {
        codigo = r->second.first;
        comentario = r->second.second;
        return Json();
    }
    // `codigo` is left untouched on the successful paths, so the caller has to set it to 100
    // beforehand.
    if (auto r = respuestas_.find(tipo); r != respuestas_.end()) return r->second;
    try {
        return atender(estado_, tipo, datos);
    } catch (const Rechazo& r) {
        codigo = r.codigo;
        comentario = r.comentario;
        return Json();
    }
}

void ObsFalso::servir(ConexionFalsa& c, int numero) {
    // Derived from the connection number, so they are predictable in a test yet differ between
    // connections: an answer computed from reto-1 and sal-1 does not fit connection 2.
    const std::string reto = "reto-" + std::to_string(numero), sal = "sal-" + std::to_string(numero);
    Json hola = {{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}};
    // A client learns that a password is needed from the presence of this field, so without a
    // password it is left out.
    if (!contrasena_.empty()) hola["authentication"] = {{"challenge", reto}, {"salt", sal}};
    c.enviar(Json{{"op", 0}, {"d", hola}}.dump());
    auto texto = c.recibir();
    if (!texto) return;
    const Json identificar = Json::parse(*texto, nullptr, false);
    {
        std::lock_guard g(cerrojo_);
        // Logged before it is judged, so a test can also look at an identification that is then
        // refused.
        identificaciones_.push_back(identificar.value("d", Json()));
    }
    if (!identificar.is_object() || identificar.value("op", -1) != 1) return c.cerrar(4007, "Not identified.");
    if (!contrasena_.empty()) {
        // The password and salt are hashed and base64-encoded, the challenge is appended to that
        // text, and the result is hashed and encoded again. Swapping the order or joining the raw
        // digest would reject correct clients.
        const std::string esperada = base64::codificar(sha256(base64::codificar(sha256(contrasena_ + sal)) + reto));
        // A client that sends no authentication yields null here, which differs from the expected
        // string and is refused too.
        if (identificar["d"].value("authentication", Json()) != esperada)
            return c.cerrar(4009, "Authentication failed.");
    }
    c.enviar(Json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}.dump());
    while (auto m = c.recibir()) {
        const Json pedido = Json::parse(*m, nullptr, false);
        const Json& d = pedido.is_object() ? pedido["d"] : Json();
        const std::string tipo = d.is_object() ? d.value("requestType", "") : "";
        const Json datos = d.is_object() ? d.value("requestData", Json::object()) : Json::object();
        // Copied under the lock and used after it is released, because responder_a takes the same
        // mutex.
        bool callar, caer, ruido;
        {
            std::lock_guard g(cerrojo_);
            // Recorded ahead of the drop and silent modes, so requests that get no reply still
            // show up in peticiones().
            peticiones_.push_back({{"conexion", numero}, {"tipo", tipo}, {"datos", datos}});
            callar = callar_;
            // Reading and clearing in one step under the lock makes the drop hit a single request;
            // a client that reconnects is served normally.
            caer = std::exchange(caer_, false);
            ruido = ruido_;
        }
        if (caer) return c.cortar();
        // The hook and the model are skipped too, so a silenced setter changes nothing.
        if (callar) continue;
        int codigo = 100;
        std::string comentario;
        Json respuesta = responder_a(tipo, datos, codigo, comentario);
        // Sent after the real outcome is known but ahead of its reply. A client that takes the
        // next message as its answer would read a failure with code 600; matching requestId avoids
        // that. The event's scene, Otra, is not put in the model.
        if (ruido) {
            c.enviar(Json{{"op", 5},
                          {"d", {{"eventType", "CurrentProgramSceneChanged"}, {"eventData", {{"sceneName", "Otra"}}}}}}
                         .dump());
            c.enviar(Json{
                {"op", 7},
                {"d",
                 {{"requestType", tipo}, {"requestId", "otro"}, {"requestStatus", {{"result", false}, {"code", 600}}}}}}
                         .dump());
        }
        // The request's own id is echoed so that the client can pair the reply with it.
        Json r = {{"requestType", tipo}, {"requestId", d.value("requestId", Json())}};
        if (codigo == 100) {
            r["requestStatus"] = {{"result", true}, {"code", 100}};
            // Setters return an empty object, and for them the field is left out instead of being
            // sent empty.
            if (!respuesta.empty()) r["responseData"] = respuesta;
        } else {
            r["requestStatus"] = {{"result", false}, {"code", codigo}};
            // Some refusals carry no text, such as starting an output that is already active; the
            // comment is then absent and the code stands alone.
            if (!comentario.empty()) r["requestStatus"]["comment"] = comentario;
        }
        c.enviar(Json{{"op", 7}, {"d", r}}.dump());
    }
}

}  // namespace kestrin::pruebas
