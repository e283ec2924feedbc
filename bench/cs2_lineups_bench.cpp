// Line-up photos and the statistics request:
//  - storing a 4000 × 3000 PNG photo (decode, bicubic into 1280 × 960, JPEG
//    82, atomic write) and a 3840 × 2160 screenshot made into the tablet's
//    data URL (fake desktop capture, 1280 × 720, JPEG 82, Base64), each with
//    the peak memory of one run, measured in a child process;
//  - storing 40-megapixel PNG (plain and interlaced), baseline JPEG and
//    palette WebP photos, each reduced while decoded, with its peak memory
//    (expected under 100 MB);
//  - listing a store of 500 line-ups;
//  - the cs2_estadisticas request answered from the cache, against one that
//    asks the three outside services (faked on loopback) each time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "apoyo/png_prueba.hpp"
#include "apoyo/tablet_prueba.hpp"
#include "comun/programa.hpp"
#include "modulos/cs2_lineups.hpp"
#include "modulos/cs2_stats.hpp"
#include "plataforma/plataforma.hpp"

using namespace kestrin;
namespace fs = std::filesystem;

namespace {

// A program folder with the fake desktop, for one benchmark.
class Banco {
public:
    Banco() {
        ::setenv("KESTRIN_PLATAFORMA_FALSA", (carpeta_ / "falsa").c_str(), 1);
        fs::create_directories(carpeta_ / "falsa");
        plataforma::fijar_backend_para_tests(plataforma::Backend::FALSA);
        programa::fijar_carpeta(carpeta_.ruta());
    }
    const pruebas::CarpetaTemporal& carpeta() const { return carpeta_; }

private:
    pruebas::CarpetaTemporal carpeta_;
};

std::string png(int ancho, int alto) {
    std::vector<std::uint8_t> fila(static_cast<std::size_t>(ancho) * 4);
    for (int x = 0; x < ancho; ++x) {
        fila[static_cast<std::size_t>(x) * 4] = static_cast<std::uint8_t>(x * 255 / ancho);
        fila[static_cast<std::size_t>(x) * 4 + 1] = static_cast<std::uint8_t>(x % 7 * 30);
        fila[static_cast<std::size_t>(x) * 4 + 2] = 90;
        fila[static_cast<std::size_t>(x) * 4 + 3] = x % 3 == 0 ? 0 : 255;
    }
    imagen::Rgba img{ancho, alto, {}};
    for (int y = 0; y < alto; ++y) {
        fila[0] = static_cast<std::uint8_t>(y);
        img.pixeles.insert(img.pixeles.end(), fila.begin(), fila.end());
    }
    pruebas::CarpetaTemporal c;
    pruebas::escribir_png(c / "f.png", img);
    return pruebas::leer(c / "f.png");
}

long rss_kb() {
    std::ifstream f("/proc/self/statm");
    long total = 0, residente = 0;
    f >> total >> residente;
    return residente * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident memory that one run of `f` adds, in MB: run in a
// child, whose own peak (reset by the kernel at the fork) is compared with
// what it held when it started.
template <class F>
double pico_mb(F f) {
    int tubo[2];
    if (::pipe(tubo) != 0) return -1;
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        // Free memory the allocator kept goes back first: what the run
        // takes from it would not show as growth otherwise.
        ::malloc_trim(0);
        const long antes = rss_kb();
        f();
        rusage uso{};
        ::getrusage(RUSAGE_SELF, &uso);
        const double mb = static_cast<double>(uso.ru_maxrss - antes) / 1024.0;
        if (::write(tubo[1], &mb, sizeof mb) != sizeof mb) ::_exit(1);
        ::_exit(0);
    }
    ::close(tubo[1]);
    double mb = -1;
    if (::read(tubo[0], &mb, sizeof mb) != sizeof mb) mb = -1;
    ::close(tubo[0]);
    ::waitpid(hijo, nullptr, 0);
    return mb;
}

void BM_FotoPng4000x3000(benchmark::State& s) {
    Banco banco;
    const std::string bytes = png(4000, 3000);
    for (auto _ : s) cs2_lineups::detalle::foto(bytes, "0123456789ab");
    s.counters["pico_MB"] = pico_mb([&] { cs2_lineups::detalle::foto(bytes, "0123456789ab"); });
    s.counters["png_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_FotoPng4000x3000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 40 megapixels (7296 × 5472), each decoded reduced on its way to the box:
// a PNG read row by row, a baseline JPEG through its scaled decoding and a
// palette WebP (four colours, lossless) through its decoder's scaling.
constexpr int ANCHO_40MP = 7296, ALTO_40MP = 5472;

imagen::Rgb bandas(int ancho, int alto) {
    static const std::uint8_t colores[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}};
    imagen::Rgb r{ancho, alto, std::vector<std::uint8_t>(static_cast<std::size_t>(ancho) * alto * 3)};
    for (int y = 0; y < alto; ++y)
        for (int x = 0; x < ancho; ++x) {
            const auto* c = colores[(x / 97 + y / 61) % 4];
            std::memcpy(&r.pixeles[(static_cast<std::size_t>(y) * ancho + x) * 3], c, 3);
        }
    return r;
}

std::string webp_paleta(const imagen::Rgb& img) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.method = 0;
    config.quality = 0;
    WebPPicture foto;
    WebPPictureInit(&foto);
    foto.use_argb = 1;
    foto.width = img.ancho;
    foto.height = img.alto;
    WebPPictureImportRGB(&foto, img.pixeles.data(), img.ancho * 3);
    WebPMemoryWriter escrito;
    WebPMemoryWriterInit(&escrito);
    foto.writer = WebPMemoryWrite;
    foto.custom_ptr = &escrito;
    const bool bien = WebPEncode(&config, &foto) != 0;
    WebPPictureFree(&foto);
    std::string r(reinterpret_cast<const char*>(escrito.mem), escrito.size);
    WebPMemoryWriterClear(&escrito);
    if (!bien) throw std::runtime_error("webp");
    return r;
}

void foto_40mp(benchmark::State& s, const std::string& bytes) {
    Banco banco;
    for (auto _ : s) cs2_lineups::detalle::foto(bytes, "0123456789ab");
    s.counters["pico_MB"] = pico_mb([&] { cs2_lineups::detalle::foto(bytes, "0123456789ab"); });
    s.counters["archivo_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}

void BM_FotoPng40Mpx(benchmark::State& s) {
    static const std::string bytes = png(ANCHO_40MP, ALTO_40MP);
    foto_40mp(s, bytes);
}
BENCHMARK(BM_FotoPng40Mpx)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FotoPngEntrelazado40Mpx(benchmark::State& s) {
    static const std::string bytes = pruebas::png_entrelazado(bandas(ANCHO_40MP, ALTO_40MP));
    foto_40mp(s, bytes);
}
BENCHMARK(BM_FotoPngEntrelazado40Mpx)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FotoJpegBase40Mpx(benchmark::State& s) {
    static const std::string bytes = imagen::jpeg(bandas(ANCHO_40MP, ALTO_40MP), 90);
    foto_40mp(s, bytes);
}
BENCHMARK(BM_FotoJpegBase40Mpx)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FotoWebpPaleta40Mpx(benchmark::State& s) {
    static const std::string bytes = webp_paleta(bandas(ANCHO_40MP, ALTO_40MP));
    foto_40mp(s, bytes);
}
BENCHMARK(BM_FotoWebpPaleta40Mpx)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Captura3840x2160(benchmark::State& s) {
    Banco banco;
    pruebas::escribir(banco.carpeta() / "falsa" / "estado.json", R"({"pantalla": {"ancho": 3840, "alto": 2160}})");
    std::size_t largo = 0;
    std::int64_t n = 0;
    for (auto _ : s) {
        largo = cs2_lineups::captura_pc().size();
        if (++n % 50 == 0) {
            s.PauseTiming();
            fs::remove(banco.carpeta() / "falsa" / "acciones.jsonl");
            s.ResumeTiming();
        }
    }
    s.counters["pico_MB"] = pico_mb([] { cs2_lineups::captura_pc(); });
    s.counters["url_KB"] = static_cast<double>(largo) / 1024.0;
}
BENCHMARK(BM_Captura3840x2160)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Lista500(benchmark::State& s) {
    Banco banco;
    Json l = Json::array();
    for (int i = 0; i < 500; ++i) {
        char id[13];
        std::snprintf(id, sizeof id, "%012x", i);
        l.push_back({{"id", id},
                     {"foto", i % 2 == 0},
                     {"mapa", "mirage"},
                     {"lado", "CT"},
                     {"tipo", "humo"},
                     {"nombre", "Humo a ventana desde T spawn " + std::to_string(i)},
                     {"notas", "Apunta a la antena, salta y tira. Sale en la ronda de pistolas."}});
    }
    cs2_lineups::detalle::guardar_lista(l);
    for (auto _ : s) benchmark::DoNotOptimize(cs2_lineups::lista());
}
BENCHMARK(BM_Lista500)->Unit(benchmark::kMicrosecond);

// The three services on loopback and the settings that name an account and both keys.
class Servicios {
public:
    Servicios() {
        programa::fijar_prueba_para_tests(42000);
        ::setenv("KESTRIN_URL_STEAM_API", api_.url().c_str(), 1);
        ::setenv("KESTRIN_URL_FACEIT", faceit_.url().c_str(), 1);
        ::setenv("KESTRIN_URL_STEAM_COMUNIDAD", comunidad_.url().c_str(), 1);
        pruebas::escribir(programa::CARPETA() / "config.json",
                          R"({"clave": "ABC", "paginas": [], "cs2": {"steamid": "76561198000000001",
                              "claves": {"steam": "STEAMKEY0123456789", "faceit": "FACEITKEY012345678"}}})");
        cs2_stats::detalle::olvidar_cache();
    }
    ~Servicios() {
        cs2_stats::detalle::olvidar_cache();
        programa::fijar_prueba_para_tests(0);
    }

private:
    pruebas::HttpFalso api_{[](const pruebas::PeticionFalsa&) {
        return pruebas::RespuestaFalsa{200,
                                       R"({"playerstats": {"stats": [{"name": "total_kills", "value": 500},
            {"name": "total_deaths", "value": 400}]}})",
                                       "application/json",
                                       {}};
    }};
    pruebas::HttpFalso faceit_{[](const pruebas::PeticionFalsa& p) {
        if (p.ruta.find("/stats/") != std::string::npos)
            return pruebas::RespuestaFalsa{200, R"({"lifetime": {"Matches": "40"}})", "application/json", {}};
        return pruebas::RespuestaFalsa{200, R"({"player_id": "p1", "nickname": "z"})", "application/json", {}};
    }};
    pruebas::HttpFalso comunidad_{[](const pruebas::PeticionFalsa&) {
        return pruebas::RespuestaFalsa{200, "<profile><steamID>Z</steamID></profile>", "text/xml", {}};
    }};
};

void BM_EstadisticasDeLaCache(benchmark::State& s) {
    Banco banco;
    Servicios servicios;
    pruebas::TabletPrueba t;
    const Json m = {{"tipo", "cs2_estadisticas"}};
    t.atender(m);
    for (auto _ : s) benchmark::DoNotOptimize(t.atender(m));
}
BENCHMARK(BM_EstadisticasDeLaCache)->Unit(benchmark::kMicrosecond);

void BM_EstadisticasPreguntando(benchmark::State& s) {
    Banco banco;
    Servicios servicios;
    pruebas::TabletPrueba t;
    const Json m = {{"tipo", "cs2_estadisticas"}};
    for (auto _ : s) {
        cs2_stats::detalle::olvidar_cache();
        benchmark::DoNotOptimize(t.atender(m));
    }
}
BENCHMARK(BM_EstadisticasPreguntando)->Unit(benchmark::kMicrosecond);

}  // namespace
