/*
 * Answers HTTP requests and EventSub WebSocket sessions with canned data, and runs the program's
 * code against a temporary configuration. TwitchFalso picks a reply by method and path: queued
 * one-time answers come before fixed handlers, and built-in defaults come last. EventSubFalso
 * gives each connection a session with a queue of actions; calls from the test add to that queue,
 * and servir runs them in order on the connection's side. One mutex in each fake guards what the
 * test and the serving code share, and cambio_ announces new sessions, new actions and ended
 * sessions.
 */
#include "apoyo/twitch_falso.hpp"

#include <chrono>
#include <thread>

#include "comun/programa.hpp"

namespace kestrin::pruebas {

namespace {

// Undoes form encoding: "a+b%21" becomes "a b!". A '%' with fewer than two characters after it is
// kept as it is.
std::string decodificar(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            r.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size()) {
            r.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

}  // namespace

// "a=1&b" gives a -> "1" and b -> "". Pairs are split before decoding, so an encoded '&' or '='
// stays inside its value. A repeated key keeps its last value.
std::map<std::string, std::string> leer_formulario(const std::string& texto) {
    std::map<std::string, std::string> r;
    std::size_t i = 0;
    while (i < texto.size()) {
        std::size_t fin = texto.find('&', i);
        if (fin == std::string::npos) fin = texto.size();
        const std::string par = texto.substr(i, fin - i);
        const auto igual = par.find('=');
        if (igual == std::string::npos) r[decodificar(par)] = "";
        else r[decodificar(par.substr(0, igual))] = decodificar(par.substr(igual + 1));
        i = fin + 1;
    }
    return r;
}

// Without a '?', find gives npos and substr returns the whole path.
std::string sin_consulta(const std::string& ruta) { return ruta.substr(0, ruta.find('?')); }

std::map<std::string, std::string> consulta_de(const std::string& ruta) {
    const auto q = ruta.find('?');
    return q == std::string::npos ? std::map<std::string, std::string>{} : leer_formulario(ruta.substr(q + 1));
}

RespuestaFalsa json_falso(int estado, const Json& cuerpo) {
    RespuestaFalsa r;
    r.estado = estado;
    r.cuerpo = cuerpo.dump();
    return r;
}

TwitchFalso::TwitchFalso() : http_([this](const PeticionFalsa& p) { return atender(p); }) {}

void TwitchFalso::fijar(const std::string& clave, Manejador m) {
    std::lock_guard g(cerrojo_);
    fijos_[clave] = std::move(m);
}

// Answers queued under one key are given out in order, one per request; once they run out, the
// fixed handler or the default answers again.
void TwitchFalso::una_vez(const std::string& clave, RespuestaFalsa r) {
    std::lock_guard g(cerrojo_);
    colas_[clave].push_back(std::move(r));
}

void TwitchFalso::tokens_validos(std::set<std::string> tokens) {
    std::lock_guard g(cerrojo_);
    validos_ = std::move(tokens);
}

// The key has the form "GET /helix/users"; the query is left out of the comparison, so requests
// with different parameters match alike.
std::vector<PeticionFalsa> TwitchFalso::de(const std::string& clave) const {
    std::vector<PeticionFalsa> r;
    for (auto& p : http_.peticiones())
        if (p.metodo + " " + sin_consulta(p.ruta) == clave) r.push_back(p);
    return r;
}

// Drops the "/helix" prefix but keeps the query: "GET /helix/users?id=1" is listed as "GET
// /users?id=1".
std::vector<std::string> TwitchFalso::helix() const {
    std::vector<std::string> r;
    for (auto& p : http_.peticiones())
        if (p.ruta.rfind("/helix/", 0) == 0) r.push_back(p.metodo + " " + p.ruta.substr(6));
    return r;
}

RespuestaFalsa TwitchFalso::atender(const PeticionFalsa& p) {
    const std::string clave = p.metodo + " " + sin_consulta(p.ruta);
    Manejador fijo;
    {
        std::lock_guard g(cerrojo_);
        // The token check comes before the queue, so a refused request does not use up a queued
        // answer. While no valid tokens are set, any token passes.
        if (p.ruta.rfind("/helix/", 0) == 0 && !validos_.empty()) {
            auto a = p.cabeceras.find("authorization");
            // Skips the 7 characters of "Bearer "; the min keeps substr from throwing on a shorter
            // header.
            const std::string token =
                a == p.cabeceras.end() ? "" : a->second.substr(std::min<std::size_t>(7, a->second.size()));
            if (!validos_.count(token)) return json_falso(401, {{"status", 401}, {"message", "Invalid OAuth token"}});
        }
        auto& cola = colas_[clave];
        if (!cola.empty()) {
            RespuestaFalsa r = cola.front();
            cola.pop_front();
            return r;
        }
        if (auto it = fijos_.find(clave); it != fijos_.end()) fijo = it->second;
    }
    // The handler was copied under the lock and runs outside it, so it may itself call fijar or
    // una_vez without a deadlock.
    if (fijo) return fijo(p);
    if (clave == "POST /oauth2/device")
        return json_falso(200, {{"device_code", "DEV-SECRETO"},
                                {"user_code", "ABCD-1234"},
                                {"verification_uri", "https://www.twitch.tv/activate"},
                                {"expires_in", 1800},
                                {"interval", 1}});
    if (clave == "POST /oauth2/token") {
        const auto f = leer_formulario(p.cuerpo);
        // A refresh gives the second pair of tokens, so a test can tell renewed ones from those of
        // the first sign-in.
        if (f.count("grant_type") && f.at("grant_type") == "refresh_token")
            return json_falso(200, {{"access_token", "acceso-2"}, {"refresh_token", "refresco-2"}});
        return json_falso(200, {{"access_token", "acceso-1"}, {"refresh_token", "refresco-1"}});
    }
    if (clave == "GET /helix/users")
        return json_falso(200, {{"data", {{{"id", "1234"}, {"login", "ana"}, {"display_name", "Ana"}}}}});
    if (clave == "POST /helix/eventsub/subscriptions")
        return json_falso(202, {{"data", Json::array({Json::object()})}});
    return json_falso(200, {{"data", Json::array()}});
}

// ---- EventSub ------------------------------------------------------------

struct EventSubFalso::Sesion {
    ConexionFalsa* c = nullptr;
    std::deque<std::function<void(ConexionFalsa&)>> acciones;
    bool fin = false;
};

EventSubFalso::EventSubFalso(bool bienvenida) : bienvenida_(bienvenida) {
    ws_ = std::make_unique<WsFalso>([this](ConexionFalsa& c, int n) { servir(c, n); });
}

// Each session gets a last action that cuts its connection, which wakes a servir waiting for work.
// The server is then destroyed here, while the members servir uses still exist.
EventSubFalso::~EventSubFalso() {
    {
        std::lock_guard g(cerrojo_);
        for (auto& s : sesiones_) s->acciones.push_back([](ConexionFalsa& c) { c.cortar(); });
    }
    cambio_.notify_all();
    ws_.reset();
}

int EventSubFalso::conexiones() const {
    std::lock_guard g(cerrojo_);
    return static_cast<int>(sesiones_.size());
}

bool EventSubFalso::esperar_conexiones(int n, std::chrono::milliseconds limite) const {
    std::unique_lock l(cerrojo_);
    return cambio_.wait_for(l, limite, [&] { return static_cast<int>(sesiones_.size()) >= n; });
}

// `n` counts from 1 in order of connection: 2 waits for sesiones_[1]. The size is tested first, so
// the index is valid.
bool EventSubFalso::esperar_fin(int n, std::chrono::milliseconds limite) const {
    std::unique_lock l(cerrojo_);
    return cambio_.wait_for(l, limite, [&] {
        return static_cast<int>(sesiones_.size()) >= n && sesiones_[static_cast<std::size_t>(n - 1)]->fin;
    });
}

namespace {

std::string reconexion(const std::string& url) {
    Json m = {{"metadata", {{"message_id", "r1"}, {"message_type", "session_reconnect"}}},
              {"payload", {{"session", {{"id", "vieja"}, {"status", "reconnecting"}, {"reconnect_url", url}}}}}};
    return m.dump();
}

}  // namespace

// Lives as long as its connection. A reader thread notices the client's close and sets fin, while
// this thread runs the queued actions; without the reader, a close would go unseen between
// actions.
void EventSubFalso::servir(ConexionFalsa& c, int) {
    auto s = std::make_shared<Sesion>();
    s->c = &c;
    int numero = 0;
    {
        std::lock_guard g(cerrojo_);
        sesiones_.push_back(s);
        // Taken under the same lock as the insertion, so each session gets its own number, which
        // goes into the id of its welcome: "sesion-1", then "sesion-2".
        numero = static_cast<int>(sesiones_.size());
    }
    cambio_.notify_all();
    auto terminar = [&] {
        {
            std::lock_guard g(cerrojo_);
            s->fin = true;
        }
        cambio_.notify_all();
    };
    if (cerrar_al_abrir) {
        c.cerrar(*cerrar_al_abrir);
        return terminar();
    }
    if (bienvenida_) {
        Json m = {{"metadata", {{"message_id", "m0"}, {"message_type", "session_welcome"}}},
                  {"payload",
                   {{"session",
                     {{"id", "sesion-" + std::to_string(numero)},
                      {"status", "connected"},
                      {"keepalive_timeout_seconds", 10},
                      {"reconnect_url", nullptr}}}}}};
        c.enviar(m.dump());
    }
    if (reconectar_al_abrir) c.enviar(reconexion(*reconectar_al_abrir));
    // Reads (and so answers pings and sees the client's close) beside the actions.
    std::thread lector([&] {
        while (c.recibir()) {
        }
        {
            std::lock_guard g(cerrojo_);
            s->fin = true;
        }
        cambio_.notify_all();
    });
    for (;;) {
        std::function<void(ConexionFalsa&)> accion;
        {
            std::unique_lock l(cerrojo_);
            cambio_.wait(l, [&] { return s->fin || !s->acciones.empty(); });
            // Actions still queued when the session ends are run before leaving, since the loop
            // stops only on an empty queue.
            if (s->acciones.empty()) break;
            accion = std::move(s->acciones.front());
            s->acciones.pop_front();
        }
        // Run without the lock, so the test and the reader can go on using the shared state while
        // the action sends or closes.
        accion(c);
    }
    c.cortar();
    // The reader uses `c` and `s` by reference, so it must finish before this function returns.
    lector.join();
    terminar();
}

// Goes to the newest session that has not ended, and is dropped when there is none. It returns
// without waiting for the action to run. The loop must stop after the first match because `accion`
// has been moved away.
void EventSubFalso::hacer(std::function<void(ConexionFalsa&)> accion) {
    {
        std::lock_guard g(cerrojo_);
        for (auto it = sesiones_.rbegin(); it != sesiones_.rend(); ++it)
            if (!(*it)->fin) {
                (*it)->acciones.push_back(std::move(accion));
                break;
            }
    }
    cambio_.notify_all();
}

void EventSubFalso::enviar(const std::string& texto) {
    hacer([texto](ConexionFalsa& c) { c.enviar(texto); });
}

void EventSubFalso::notificar(const std::string& tipo, const Json& evento) {
    Json m = {{"metadata", {{"message_id", "n1"}, {"message_type", "notification"}, {"subscription_type", tipo}}},
              {"payload", {{"subscription", {{"id", "s1"}, {"type", tipo}, {"version", "1"}}}, {"event", evento}}}};
    enviar(m.dump());
}

void EventSubFalso::pedir_reconexion(const std::string& url) { enviar(reconexion(url)); }

void EventSubFalso::cerrar(int codigo) {
    hacer([codigo](ConexionFalsa& c) { c.cerrar(codigo); });
}

void EventSubFalso::cortar() {
    hacer([](ConexionFalsa& c) { c.cortar(); });
}

// ---- The program's code against the fakes --------------------------------

EntornoTwitch::EntornoTwitch() {
    programa::fijar_prueba_para_tests(43210);
    // Before "::" the name lookup considers only namespaces and types, so the first `programa` is
    // the namespace and the second the member holding the folder.
    programa::fijar_carpeta(programa.ruta());
    escribir_config(Json{{"clave", "ABC123"}, {"emparejada", true}, {"paginas", Json::array()}});
}

EntornoTwitch::~EntornoTwitch() { programa::fijar_prueba_para_tests(0); }

Json EntornoTwitch::cuenta_ana() {
    return Json{{"access", "acceso-1"}, {"refresh", "refresco-1"}, {"id", "1234"}, {"login", "ana"}, {"nombre", "Ana"}};
}

// Reads the whole document and writes it back, so the other settings survive. The "twitch" object
// is created if absent.
void EntornoTwitch::enlazar(const Json& cuenta) {
    Json doc = config();
    doc["twitch"]["cuenta"] = cuenta;
    escribir_config(doc);
}

Json EntornoTwitch::config() const { return Json::parse(leer(programa / "config.json")); }

void EntornoTwitch::escribir_config(const Json& doc) { escribir(programa / "config.json", doc.dump(2) + "\n"); }

}  // namespace kestrin::pruebas
