#pragma once
// A fake desktop with sound for the tests of the sound requests: three
// programs, the system sounds, a session whose process ended, two sessions
// of obs64 (the first muted), a master level of 0.375 and a song playing;
// and the mixer rows it gives.
#include "comun/json.hpp"

namespace kestrin::pruebas {

inline Json escritorio_con_sonido() {
    return {{"procesos",
             {{{"pid", 100}, {"nombre", "Discord.exe"}, {"memoria", 300 << 20}},
              {{"pid", 200}, {"nombre", "obs64.exe"}, {"memoria", 200 << 20}},
              {{"pid", 300}, {"nombre", "setup.EXE"}, {"memoria", 100 << 20}}}},
            {"audio",
             {{"salida", {{"nivel", 0.375}, {"silencio", false}}},
              {"micro", {{"silencio", false}}},
              {"sesiones",
               {{{"id", "s0"}, {"pid", 0}, {"nivel", 1.0}},
                {{"id", "s1"}, {"pid", 200}, {"nivel", 0.3}, {"silencio", true}},
                {{"id", "s2"}, {"pid", 100}, {"nivel", 0.6}},
                {{"id", "s3"}, {"pid", 777}, {"nivel", 0.6}},
                {{"id", "s4"}, {"pid", 200}, {"nivel", 0.9}},
                {{"id", "s5"}, {"pid", 300}, {"nivel", 0.5}}}}}},
            {"medios", {{"sesion", {{"titulo", "T"}, {"artista", "A"}, {"app", "spotify"}, {"estado", "Playing"}}}}}};
}

inline const Json& FILAS_DE_EJEMPLO() {
    static const Json f = Json::parse(R"([
        {"nombre":"Discord","proceso":"Discord.exe","volumen":60,"silencio":false},
        {"nombre":"Obs64","proceso":"obs64.exe","volumen":30,"silencio":true},
        {"nombre":"Setup.exe","proceso":"setup.EXE","volumen":50,"silencio":false}])");
    return f;
}

}  // namespace kestrin::pruebas
