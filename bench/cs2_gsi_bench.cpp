// The game-state feed: posts per second to /cs2/gsi on the in-process
// server with no, 1 and 10 paired tablets (each post's `cs2` message read by
// every tablet before the next post, as the game posts one after another),
// GET /acerca on the same server for the ratio, and cs2::procesar alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clientes_crudos.hpp"
#include "comun/json.hpp"
#include "modulos/cs2.hpp"
#include "servidor_en_proceso.hpp"

using namespace kestrin;

namespace {

const std::string TOKEN = "BancoDePruebas_0123456";

// A post as the game sends it in a live round: every section the
// integration config asks for, four weapons.
Json envio(int ronda) {
    Json d = Json::parse(R"({
      "provider": {"name": "Counter-Strike: Global Offensive", "appid": 730, "version": 14000,
                   "steamid": "76561190000000001", "timestamp": 1700000000},
      "map": {"mode": "competitive", "name": "de_mirage", "phase": "live", "round": 0,
              "team_ct": {"score": 7, "consecutive_round_losses": 0, "timeouts_remaining": 1, "matches_won_this_series": 0},
              "team_t": {"score": 5, "consecutive_round_losses": 2, "timeouts_remaining": 1, "matches_won_this_series": 0},
              "num_matches_to_win_series": 0},
      "round": {"phase": "live", "bomb": "planted"},
      "player": {"steamid": "76561190000000001", "name": "Jugador", "observer_slot": 1, "team": "CT",
                 "activity": "playing",
                 "state": {"health": 76, "armor": 94, "helmet": true, "defusekit": true, "flashed": 0, "smoked": 0,
                           "burning": 0, "money": 3400, "round_kills": 2, "round_killhs": 1, "round_totaldmg": 187,
                           "equip_value": 5700},
                 "match_stats": {"kills": 14, "assists": 3, "deaths": 9, "mvps": 2, "score": 35},
                 "weapons": {
                   "weapon_0": {"name": "weapon_knife", "paintkit": "default", "type": "Knife", "state": "holstered"},
                   "weapon_1": {"name": "weapon_usp_silencer", "paintkit": "default", "type": "Pistol",
                                "ammo_clip": 12, "ammo_clip_max": 12, "ammo_reserve": 24, "state": "holstered"},
                   "weapon_2": {"name": "weapon_m4a1", "paintkit": "default", "type": "Rifle", "ammo_clip": 21,
                                "ammo_clip_max": 30, "ammo_reserve": 60, "state": "active"},
                   "weapon_3": {"name": "weapon_flashbang", "paintkit": "default", "type": "Grenade",
                                "ammo_reserve": 2, "state": "holstered"}}},
      "phase_countdowns": {"phase": "bomb", "phase_ends_in": "27.4"},
      "bomb": {"state": "planted", "position": "-1.0, 2.0, 3.0", "countdown": "27.4"}})");
    d["map"]["round"] = ronda;
    d["auth"] = {{"token", TOKEN}};
    return d;
}

// The request of the post of round `ronda`, made without JSON work on the
// client's side: the body's text around the round number is made once.
std::string peticion(int puerto, int ronda) {
    static const auto partes = [] {
        const std::string t = envio(424242).dump();
        const auto i = t.find("424242");
        return std::pair(t.substr(0, i), t.substr(i + 6));
    }();
    return bancos::ClienteCrudo::post(puerto, "/cs2/gsi", partes.first + std::to_string(ronda) + partes.second);
}

struct Entorno {
    std::string clave = "ABC123";
    bancos::ServidorEnProceso srv{"gsi", [this](const std::filesystem::path& carpeta) {
                                      Json config = {{"clave", clave},
                                                     {"emparejada", true},
                                                     {"paginas", Json::array()},
                                                     {"cs2_token", TOKEN},
                                                     {"ajustes", {{"funciones", {{"cs2", true}}}}}};
                                      pruebas::escribir(carpeta / "config.json", json::escribir(config, 2) + "\n");
                                  }};
    int puerto = srv.puerto;
    int ronda = 0;
};

Entorno& entorno() {
    static Entorno e;
    return e;
}

void BM_EnvioGsi(benchmark::State& state) {
    auto& e = entorno();
    std::vector<std::unique_ptr<bancos::TabletCruda>> tablets;
    for (int i = 0; i < state.range(0); ++i) {
        tablets.push_back(std::make_unique<bancos::TabletCruda>(e.puerto));
        tablets.back()->enviar("{\"clave\":\"" + e.clave + "\"}");
        tablets.back()->recibir();  // config
    }
    bancos::ClienteCrudo juego(e.puerto, "");
    long fallos = 0;
    for (auto _ : state) {
        // Each post carries its own round, so every tablet waits for this post's state.
        const int ronda = ++e.ronda;
        if (!juego.pedir(peticion(e.puerto, ronda))) ++fallos;
        const std::string marca = "\"ronda\":" + std::to_string(ronda + 1) + ",";
        for (auto& t : tablets)
            while (t->recibir().find(marca) == std::string::npos) {
            }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fallos"] = static_cast<double>(fallos);
}

void BM_AcercaJuntoAlJuego(benchmark::State& state) {
    auto& e = entorno();
    bancos::ClienteCrudo c(e.puerto, bancos::ClienteCrudo::get(e.puerto, "/acerca"));
    long fallos = 0;
    for (auto _ : state)
        if (!c.pedir()) ++fallos;
    state.SetItemsProcessed(state.iterations());
    state.counters["fallos"] = static_cast<double>(fallos);
}

void BM_Procesar(benchmark::State& state) {
    const Json d = envio(3);
    for (auto _ : state) benchmark::DoNotOptimize(cs2::procesar(d));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_EnvioGsi)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AcercaJuntoAlJuego)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Procesar)->Unit(benchmark::kMicrosecond);
