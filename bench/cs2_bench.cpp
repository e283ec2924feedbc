// One console command to the game with the fake desktop (filter, the
// program in front, the config-folder lookup through Steam, the command
// file and the recorded key press), and the lookup alone, with the game in
// the last of five libraries: Steam's own folder and four listed ones.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "apoyo/steam_falso.hpp"
#include "modulos/cs2.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// A temporary HOME with the Steam tree and the fake desktop, for one benchmark.
class Banco {
public:
    Banco() {
        carpeta_ = fs::temp_directory_path() / ("kestrin-banco-cs2-" + std::to_string(::getpid()));
        fs::create_directories(carpeta_ / "casa");
        if (const char* h = std::getenv("HOME")) casa_antes_ = h;
        ::setenv("HOME", (carpeta_ / "casa").c_str(), 1);
        ::setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta_ / "falsa").c_str(), 1);
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        pruebas::SteamFalso steam(carpeta_ / "casa");
        std::vector<fs::path> listadas;
        for (int i = 1; i <= 4; ++i) listadas.push_back(carpeta_ / "casa" / ("biblioteca" + std::to_string(i)));
        for (std::size_t i = 0; i + 1 < listadas.size(); ++i)
            pruebas::SteamFalso::biblioteca(listadas[i], false, false);
        pruebas::SteamFalso::biblioteca(listadas.back(), true, true);
        steam.lista(listadas);
        pruebas::escribir(carpeta_ / "falsa" / "estado.json", pruebas::con_delante("cs2").dump());
    }
    ~Banco() {
        if (casa_antes_) ::setenv("HOME", casa_antes_->c_str(), 1);
        fs::remove_all(carpeta_);
    }
    // Forget the recorded key presses, so the record file does not grow without end.
    void olvidar() { fs::remove(carpeta_ / "falsa" / "acciones.jsonl"); }

private:
    fs::path carpeta_;
    std::optional<std::string> casa_antes_;
};

void BM_Cs2Ejecutar(benchmark::State& s) {
    Banco banco;
    if (!cs2::carpeta_cfg()) s.SkipWithError("sin carpeta del juego");
    std::int64_t n = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(cs2::ejecutar("buy {rifle}; buy {molotov}", "F13", "CT"));
        if (++n % 1000 == 0) {
            s.PauseTiming();
            banco.olvidar();
            s.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Cs2Ejecutar)->Unit(benchmark::kMicrosecond);

void BM_Cs2CarpetaCfg(benchmark::State& s) {
    Banco banco;
    for (auto _ : s) benchmark::DoNotOptimize(cs2::carpeta_cfg());
}
BENCHMARK(BM_Cs2CarpetaCfg)->Unit(benchmark::kMicrosecond);

}  // namespace
