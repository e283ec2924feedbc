// AI usage from fixture log folders in a temporary home (TZ=UTC, times of
// the files set with utime) and a fake local model server on loopback.
#include "modulos/uso_ia.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "apoyo/apoyo.hpp"
#include "apoyo/http_falso.hpp"
#include "comun/carpeta_usuario.hpp"
#include "comun/programa.hpp"
#include "comun/valores.hpp"

using namespace kestrin;
using namespace kestrin::uso_ia::detalle;
namespace fs = std::filesystem;
using pruebas::HttpFalso;
using pruebas::PeticionFalsa;
using pruebas::RespuestaFalsa;

namespace {

// Gives the instant in seconds since 1970 as a double, the unit of AHORA and of the `ahora`
// argument of _bloque_claude; the module itself counts in microseconds.
double seg(const char* iso) { return static_cast<double>(_hora(iso).us) / 1e6; }

// 2025-03-10 16:30:00 UTC, the "now" of most tests.
const double AHORA = 1741624200;

using Fila = std::tuple<std::int64_t, std::int64_t, std::optional<std::string>>;  // instant (µs), tokens, key
// Turns records into tuples, which can be compared and printed by the test macros in one go. The
// offset `desfase` is left out, so two records at the same instant written in different zones come
// out equal.
std::vector<Fila> filas(const std::deque<Registro>& rs) {
    std::vector<Fila> r;
    for (const auto& x : rs) r.emplace_back(x.hora.us, x.tokens, x.clave);
    return r;
}
// The same for the pointer lists that _registros returns; the order is kept, so a comparison also
// checks the sorting.
std::vector<Fila> filas(const std::vector<const Registro*>& rs) {
    std::vector<Fila> r;
    for (const auto* x : rs) r.emplace_back(x->hora.us, x->tokens, x->clave);
    return r;
}
std::int64_t us(const char* iso) { return _hora(iso).us; }

// Gives each test its own home folder, a fixed UTC zone and an empty module state. Tests write
// logs through log() with texts from claude() and codex(), then call the module with AHORA as the
// present, so that results do not depend on the real clock.
class UsoIa : public ::testing::Test {
protected:
    pruebas::CarpetaTemporal carpeta;
    // The TZ found before the test. Empty means that the variable was not set, which TearDown has
    // to tell apart from a variable set to an empty text.
    std::optional<std::string> tz;

    // TZ is read before zona() overwrites it. The module keeps file readings and the summary
    // between calls, and many tests use the same AHORA, so what an earlier test left must be
    // forgotten here.
    void SetUp() override {
        if (const char* v = std::getenv("TZ")) tz = v;
        zona("UTC");
        fijar_casa_para_tests(carpeta / "casa");
        olvidar_para_tests();
    }
    // Undoes the process-wide changes, also those that single tests make: the zone, the address of
    // the model server and the port passed to fijar_prueba_para_tests. Without this a later test
    // would inherit them.
    void TearDown() override {
        if (tz) ::setenv("TZ", tz->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
        ::unsetenv("KESTRIN_URL_MODELO_LOCAL");
        programa::fijar_prueba_para_tests(0);
        fijar_casa_para_tests(carpeta_usuario::casa());
        olvidar_para_tests();
    }
    // Changes the zone of the whole process. The call to tzset is needed because the C library may
    // go on using the zone it read before, and localtime_r need not read TZ again.
    static void zona(const char* z) {
        ::setenv("TZ", z, 1);
        ::tzset();
    }
    // Writes a log below the home folder, last modified `edad` seconds before AHORA.
    fs::path log(const std::string& ruta, const std::string& contenido, double edad = 60) {
        const fs::path p = carpeta / "casa" / ruta;
        pruebas::escribir(p, contenido);
        // The time is set after the content, since writing the file moves its modification time to
        // the real present. A larger `edad` makes an older file: 8 * 86400 is eight days before
        // AHORA.
        tocar(p, AHORA - edad);
        return p;
    }
    // Sets access and modification time to whole seconds; a fraction is cut off. It must return
    // void because ASSERT_EQ leaves by a plain return, and that ends this helper and not the test
    // that called it.
    static void tocar(const fs::path& p, double t) {
        utimbuf u{static_cast<std::time_t>(t), static_cast<std::time_t>(t)};
        ASSERT_EQ(::utime(p.c_str(), &u), 0) << p;
    }
    // One log line with its line break, so that calls can be joined into a file. `ts` and `id` go
    // in as they are, without JSON escaping, so a quote in them would break the line.
    static std::string claude(const char* ts, const char* id, int tokens) {
        return std::string(R"({"timestamp": ")") + ts + R"(", "message": {"id": ")" + id +
               R"(", "usage": {"input_tokens": )" + std::to_string(tokens) + "}}}\n";
    }
    // One usage line of the Codex kind. `limites` is raw JSON placed inside the payload next to
    // `info`; with an empty text the key `rate_limits` is absent, not null.
    static std::string codex(const char* ts, int tokens, const std::string& limites = "") {
        std::string l =
            std::string(R"({"timestamp": ")") + ts +
            R"(", "type": "event_msg", "payload": {"type": "token_count", "info": {"last_token_usage": {"total_tokens": )" +
            std::to_string(tokens) + "}}";
        if (!limites.empty()) l += R"(, "rate_limits": )" + limites;
        return l + "}}\n";
    }
};

}  // namespace

TEST_F(UsoIa, Hora) {
    EXPECT_EQ(us("2025-03-10T10:20:00Z"), 1741602000LL * 1000000);
    EXPECT_EQ(_hora("2025-03-10T10:20:00Z").desfase, 0);
    // The offset is subtracted to reach UTC: 12:20 at +02:00 is 10:20 UTC. The offset itself is
    // kept in minutes, here 120, because the five-hour block needs the record's own local hour.
    EXPECT_EQ(us("2025-03-10T12:20:00+02:00"), us("2025-03-10T10:20:00Z"));
    EXPECT_EQ(_hora("2025-03-10T12:20:00+02:00").desfase, 120);
    // A negative offset with minutes moves the other way: 05:50 plus 4 h 30 min is 10:20 UTC.
    EXPECT_EQ(us("2025-03-10T05:50:00-04:30"), us("2025-03-10T10:20:00Z"));
    EXPECT_EQ(us("2025-03-10T10:20:00"), us("2025-03-10T10:20:00Z"));  // no offset: UTC
    EXPECT_EQ(us("2025-03-10T10:20:00.5Z") - us("2025-03-10T10:20:00Z"), 500000);
    EXPECT_EQ(us("2025-03-10T10:20:00.123456Z") - us("2025-03-10T10:20:00Z"), 123456);
    EXPECT_EQ(us("2024-02-29T00:00:00Z"), 1709164800LL * 1000000);
    // One second before 1970 is a negative count of microseconds, not an error.
    EXPECT_EQ(us("1969-12-31T23:59:59Z"), -1000000);
    // The rules behind these refusals: a T between date and time, seconds present, a day that
    // exists in its month and year, hours up to 23, one to six fraction digits, an offset as Z or
    // sign, hh:mm, and nothing after it, not even a space.
    for (const char* mal :
         {"", "2025-03-10", "2025-03-10 10:20:00Z", "2025-03-10T10:20Z", "2025-02-29T00:00:00Z", "2025-04-31T00:00:00Z",
          "2025-13-01T00:00:00Z", "2025-03-10T24:00:00Z", "2025-03-10T10:60:00Z", "2025-03-10T10:20:00.Z",
          "2025-03-10T10:20:00.1234567Z", "2025-03-10T10:20:00+2", "2025-03-10T10:20:00+24:00", "2025-03-10T10:20:00ZZ",
          "2025-03-10T10:20:00Z ", "ayer", "0000-01-01T00:00:00Z", "+025-03-10T10:20:00Z"})
        EXPECT_THROW(_hora(mal), ErrorValidacion) << mal;
}

TEST_F(UsoIa, LectorDeClaude) {
    // The first line adds its four counts: 10 + 5 + 100 + 1000 = 1115. In the third, the empty id
    // gives way to the uuid, and "12", 3.9 and true count as 12, 3 and 1, which makes 16. In the
    // last, the invalid byte is dropped and the id reads m2; its literal is split because a hex
    // escape would otherwise take the digit 2 as well.
    const std::string lineas[] = {
        R"({"timestamp": "2025-03-10T10:20:00Z", "message": {"id": "m1", "usage": {"input_tokens": 10, "output_tokens": 5, "cache_creation_input_tokens": 100, "cache_read_input_tokens": 1000}}})",
        R"({"timestamp": "2025-03-10T10:21:00Z", "message": {"id": "m1", "usage": {"input_tokens": 1}}})",
        R"({"timestamp": "2025-03-10T12:22:00+02:00", "uuid": "u1", "message": {"id": "", "usage": {"input_tokens": "12", "output_tokens": 3.9, "cache_read_input_tokens": true}}})",
        R"({"timestamp": "2025-03-10T10:23:00Z", "message": {"usage": {"input_tokens": 0, "output_tokens": null}}})",
        R"({"timestamp": "2025-03-10T10:23:30Z", "uuid": 7.0, "message": {"usage": {"output_tokens": 2}}})",
        R"(no es JSON "usage" {)",
        R"({"timestamp": "2025-03-10T10:24:00Z", "message": {"usage": {"input_tokens": "abc"}}})",
        R"({"timestamp": "2025-03-10T10:24:00Z", "message": {"usage": {"input_tokens": [1]}}})",
        R"({"timestamp": "2025-03-10T10:25:00Z", "message": {"usage": {}}})",
        R"({"message": {"usage": {"input_tokens": 5}}})",
        R"({"timestamp": "ayer", "message": {"usage": {"input_tokens": 5}}})",
        R"({"timestamp": 1741602000, "message": {"usage": {"input_tokens": 5}}})",
        R"({"timestamp": "2025-03-10T10:26:00Z", "texto": "dijo \"usage\" aquí"})",
        R"({"timestamp": "2025-03-10T10:27:00Z", "message": "texto", "usage": 1})",
        R"(["usage", 1])",
        "{\"timestamp\": \"2025-03-10T10:28:00Z\", \"message\": {\"id\": \"m\xff"
        "2\", \"usage\": {\"output_tokens\": 7}}}",
    };
    // Lines end in LF, CR LF and a lone CR alike.
    std::string todo;
    const char* fines[] = {"\n", "\r\n", "\r"};
    for (std::size_t i = 0; i < std::size(lineas); ++i) todo += lineas[i] + fines[i % 3];
    const Lectura l = _leer_claude(log(".claude/projects/p/a.jsonl", todo));
    EXPECT_FALSE(l.limites);
    // Keys carry a letter for the type of the id: "s" for a text, "n" for a number, so that 7.0
    // gives "n7". Both m1 lines are here because the reader does not remove copies; _registros
    // does. A usage of zero tokens still makes a record, while an empty usage object makes none.
    const std::vector<Fila> esperado = {
        {us("2025-03-10T10:20:00Z"), 1115, "sm1"}, {us("2025-03-10T10:21:00Z"), 1, "sm1"},
        {us("2025-03-10T10:22:00Z"), 16, "su1"},   {us("2025-03-10T10:23:00Z"), 0, std::nullopt},
        {us("2025-03-10T10:23:30Z"), 2, "n7"},     {us("2025-03-10T10:28:00Z"), 7, "sm2"},
    };
    EXPECT_EQ(filas(l.registros), esperado);
    // A file that cannot be opened is an error to the caller, unlike a bad line, which is passed
    // over.
    EXPECT_THROW(_leer_claude(carpeta / "no-existe.jsonl"), std::system_error);
}

// What a line gave before the one-pass reader: the whole line, its invalid
// bytes dropped, parsed into a tree, and the Claude rules applied to it.
std::optional<Fila> como_antes(const std::string& linea) {
    // A line without "usage" can be dropped unparsed only if its bytes are valid. Dropping an
    // invalid byte may join the word, as in "us\xffage", so such a line is cleaned first and
    // searched again.
    if (linea.find("\"usage\"") == std::string::npos && valores::utf8_valido(linea)) return std::nullopt;
    const std::string l = valores::sin_bytes_invalidos(linea);
    if (l.find("\"usage\"") == std::string::npos) return std::nullopt;
    try {
        const Json o = json::leer(l);
        if (!o.is_object()) return std::nullopt;
        // A missing message or usage becomes an empty object, which then fails the test for an
        // empty usage below, so both cases end without a record.
        const Json m = o.contains("message") ? o["message"] : Json::object();
        if (!m.is_object()) return std::nullopt;
        const Json u = m.contains("usage") ? m["usage"] : Json::object();
        if (!u.is_object() || u.empty() || !o.contains("timestamp") || !o["timestamp"].is_string()) return std::nullopt;
        std::int64_t t = 0;
        // Simpler than the reader: just two counts, added as plain numbers, and a text id that has
        // to be there. The lines of the next test keep to this; one with a uuid, a cache count or
        // no id needs this function extended first.
        for (const char* k : {"input_tokens", "output_tokens"})
            if (u.contains(k)) t += u[k].get<std::int64_t>();
        return Fila{_hora(o["timestamp"].get<std::string>()).us, t, "s" + m["id"].get<std::string>()};
    } catch (const std::exception&) {
        // Bad JSON and a bad time both arrive here as exceptions and mean that the line gives no
        // record.
        return std::nullopt;
    }
}

// The one-pass reader against the whole parse over lines built to trip a
// scanner: escapes, repeats, numbers, surrogates, depth, bytes that are not
// UTF-8 inside and outside texts; across the reader's pieces too.
TEST_F(UsoIa, LectorRapidoComoElCompleto) {
    const std::string base =
        R"({"timestamp": "2025-03-10T10:20:00Z", "message": {"id": "m1", "usage": {"input_tokens": 3}}})";
    // Builds a line that counts 3 + 4 = 7 tokens, with `antes` placed ahead of "message" and
    // `despues` after it. What is inserted decides whether the line is still valid JSON, so
    // `antes` has to bring its own trailing comma.
    const auto con = [&](const std::string& antes, const std::string& despues = "") {
        return R"({"timestamp": "2025-03-10T10:20:00Z", )" + antes +
               R"("message": {"id": "m1", "usage": {"input_tokens": 3, "output_tokens": 4}})" + despues + "}";
    };
    // No expected values are written beside these lines: como_antes computes them, so a case is
    // added by adding its line. Damage sits both before and after the usage, since the reader must
    // refuse a line even when the fault comes after the figures it has already seen.
    std::vector<std::string> lineas = {
        base,
        R"({"timestamp": "2025-03-10T10:20:00Z", "mess\u0061ge": {"id": "m1", "usage": {"input_tokens": 3}}})",
        R"({"timestamp": "2025-03-10T10:20:00Z", "message": {"id": "a", "usage": {"input_tokens": 5}}, "message": {"id": "b", "usage": {"input_tokens": 7}}})",
        R"({"timestamp": "2025-03-10T10:20:00Z", "message": {"id": "a", "usage": {"input_tokens": 5}}, "message": {"id": "b"}})",
        "\t{ \"timestamp\" :\"2025-03-10T10:20:00Z\" ,\"message\":{ \"usage\" : { \"input_tokens\" : 1 } , "
        "\"id\":\"w\" } }  ",
        con(R"("x": "\ud83d\ude00 \/ \" \\ \b\f\n\r\t", "n": [-0, 1E+5, 0.5e-3, 12, true, false, null, {}, []], )"),
        con(R"("x": [1, 2,], )"),
        con(R"("x": "\ud800", )"),
        con(R"("x": "\udc00\ud800", )"),
        con(R"("x": "\ud800\u0041", )"),
        con("\"x\": \"a\tb\", "),
        con(R"("x": "\x", )"),
        con(R"("x": "\u12G4", )"),
        con(R"("x": 01, )"),
        con(R"("x": 1., )"),
        con(R"("x": -, )"),
        con(R"("x": .5, )"),
        con(R"("x": 1e, )"),
        con(R"("x": tru, )"),
        con(R"("x": nul, )"),
        con(R"("x": {"a" 1}, )"),
        con(R"("x": {"a": 1,}, )"),
        con(R"("x": {1: 2}, )"),
        con("", ", \"y\": 1} x"),
        con("", "]"),
        con(R"("x": [1 2], )"),
        con("\"x\": \"caf\xc3\xa9 \xff\xfe\", "),
        con("\"x\": 1 \xff, "),
        con("\"x\": \"\\\xff\", "),
        "{\"timestamp\": \"2025-03-10T10:20:00Z\", \"message\": {\"id\": \"m\xe9\", \"us\xff"
        "age\": {\"input_tokens\": 9}}}",
        "\xef\xbb\xbf" + base,
        "[\"usage\", 1]",
        "\"usage\"",
        "{\"usage\"}",
        "",
        " ",
        con(R"("x": ")" + std::string(5000, 'a') + R"(", )"),
        con(R"("\u0000": 1, )"),
        con(R"("message": 5, )"),
    };
    // The line's own object is one level, hence one bracket less: with `hondo` 200 there are 199
    // nested arrays inside it and a total depth of 200. The three values test just below, at and
    // just above that depth.
    for (int hondo : {199, 200, 201})
        lineas.push_back(con("\"x\": " + std::string(hondo - 1, '[') + std::string(hondo - 1, ']') + ", "));
    std::string todo;
    std::vector<Fila> esperado;
    for (const auto& l : lineas) {
        todo += l + "\n";
        if (auto f = como_antes(l)) esperado.push_back(*f);
    }
    // Lines of every length, so that some straddle the reader's pieces.
    for (int i = 0; i < 3000; ++i) {
        // 7 and 2500 share no factor, so 2500 consecutive values of i give each filler length from
        // 0 to 2499 once; i = 358, for example, gives 2506 % 2500 = 6.
        const std::string l =
            con("\"relleno\": \"" + std::string(static_cast<std::size_t>(i * 7 % 2500), 'z') + "\", ");
        todo += l + (i % 2 ? "\n" : "\r\n");
        // The dereference relies on these lines being valid, as the filler is plain letters;
        // como_antes returns a value for such a line.
        esperado.push_back(*como_antes(l));
    }
    // The loop alone adds 3000 records, so this demands more than ten from the special lines. It
    // keeps the comparison from passing when nearly all of those were refused on both sides.
    ASSERT_GT(esperado.size(), 3010u);
    EXPECT_EQ(filas(_leer_claude(log(".claude/projects/p/d.jsonl", todo)).registros), esperado);
}

// A line past the limit is passed over whole; the lines around it count.
TEST_F(UsoIa, UnaLineaDemasiadoLargaSeSalta) {
    // Valid JSON apart from its length of over 5 MiB. Were it read, it would show up as a record
    // with the key "slarga".
    const std::string larga = R"({"timestamp": "2025-03-10T10:20:00Z", "x": ")" + std::string(5 * 1024 * 1024, 'a') +
                              R"(", "message": {"id": "larga", "usage": {"input_tokens": 1}}})";
    // The long line stands twice: between two normal ones, where reading must resume after its
    // line break, and at the end of the file, where no line break follows.
    const std::string todo = claude("2025-03-10T10:00:00Z", "antes", 1) + larga + "\n" +
                             claude("2025-03-10T10:30:00Z", "despues", 2) + larga;
    const Lectura l = _leer_claude(log(".claude/projects/p/l.jsonl", todo));
    const std::vector<Fila> esperado = {{us("2025-03-10T10:00:00Z"), 1, "santes"},
                                        {us("2025-03-10T10:30:00Z"), 2, "sdespues"}};
    EXPECT_EQ(filas(l.registros), esperado);
}

// Reads usage and limits from the same lines, but separately: a line may give a record, limits,
// both or neither. The second line has a null `info` and gives limits alone; the one with the time
// "mal" gives neither, or its 99 percent would be the final limits.
TEST_F(UsoIa, LectorDeCodex) {
    const std::string contenido =
        codex("2025-03-10T11:00:00Z", 500, R"({"primary": {"used_percent": 10}})") +
        R"({"timestamp": "2025-03-10T12:00:00Z", "payload": {"type": "token_count", "info": null, "rate_limits": {"primary": {"used_percent": 20}, "hora": "x"}}})"
        "\n" +
        R"({"timestamp": "2025-03-10T11:30:00Z", "payload": {"type": "token_count", "info": {"last_token_usage": {"total_tokens": "7"}, "total_token_usage": {"total_tokens": 99}}, "rate_limits": {"primary": {"used_percent": 30}}}})"
        "\n" +
        codex("mal", 1, R"({"primary": {"used_percent": 99}})") +
        R"({"timestamp": "2025-03-10T11:40:00Z", "payload": {"type": "token_count", "rate_limits": [1]}})"
        "\n" +
        codex("2025-03-10T11:00:00Z", 500);
    const Lectura l = _leer_codex(log(".codex/sessions/2025/03/10/rollout-a.jsonl", contenido));
    // The key is made of the file name, without its folder, and the time as written in the line.
    // The first and last lines therefore share a key, and both stay at this stage.
    const std::string k = "srollout-a.jsonl|";
    // The 7 of the second record comes from `last_token_usage`, a text turned into a number; the
    // running total of 99 in the same line is not used.
    const std::vector<Fila> esperado = {{us("2025-03-10T11:00:00Z"), 500, k + "2025-03-10T11:00:00Z"},
                                        {us("2025-03-10T11:30:00Z"), 7, k + "2025-03-10T11:30:00Z"},
                                        {us("2025-03-10T11:00:00Z"), 500, k + "2025-03-10T11:00:00Z"}};
    EXPECT_EQ(filas(l.registros), esperado);
    // The last line with limits gives them, whatever its time.
    ASSERT_TRUE(l.limites);
    // The time of the line is added to the limits as `hora`, ahead of the other keys. _registros
    // needs it to choose between the limits of several files.
    EXPECT_EQ(json::escribir_compacto(*l.limites), R"({"hora":"2025-03-10T11:30:00Z","primary":{"used_percent":30}})");
    // Without a time there can be no record, yet the limits are still taken. The `hora` in the
    // result is then the one that the limits already held.
    const Lectura solo = _leer_codex(log(
        ".codex/sessions/b.jsonl",
        R"({"payload": {"type": "token_count", "info": null, "rate_limits": {"primary": {"used_percent": 20}, "hora": "x"}}})"));
    EXPECT_TRUE(solo.registros.empty());
    EXPECT_EQ(json::escribir_compacto(*solo.limites), R"({"hora":"x","primary":{"used_percent":20}})");
}

TEST_F(UsoIa, LectorDeCopilot) {
    const fs::path p = log(
        ".copilot/session-state/s.jsonl",
        R"({"type": "session.usage_record", "id": "c1", "timestamp": "2025-03-10T09:00:00Z", "data": {"usage": {"inputTokens": 100, "outputTokens": 20}}})"
        "\n"
        R"({"type": "session.usage_record", "timestamp": "2025-03-10T09:05:00Z", "data": {}})"
        "\n"
        R"({"type": "session.usage_record", "data": {"usage": {"inputTokens": 5}}})"
        "\n"
        R"({"type": "session.usage_record", "id": 5, "timestamp": "2025-03-10T09:06:00Z", "data": {"usage": {"inputTokens": 1.0}}})"
        "\n"
        R"({"type": "session.usage_record", "timestamp": "2025-03-10T09:07:00Z", "data": {"usage": {"inputTokens": [1]}}})"
        "\n"
        R"({"type": "otra cosa", "timestamp": "2025-03-10T09:08:00Z", "data": {"usage": {"inputTokens": 3}}})"
        "\n");
    // Input and output tokens add up to 120. A record without an id gets the full path and its
    // time as key, and empty data counts as zero tokens. The lines without a time, with a list as
    // a count or of another type give nothing.
    const std::vector<Fila> esperado = {{us("2025-03-10T09:00:00Z"), 120, "sc1"},
                                        {us("2025-03-10T09:05:00Z"), 0, "s" + p.string() + "|2025-03-10T09:05:00Z"},
                                        {us("2025-03-10T09:06:00Z"), 1, "n5"}};
    EXPECT_EQ(filas(_leer_copilot(p).registros), esperado);
}

// Builds a folder tree with one obstacle of each kind and checks which files the walk takes, which
// copies it drops and in what order the records come out.
TEST_F(UsoIa, RegistrosSinCopiasPorOrdenYSoloRecientes) {
    log(".claude/projects/p1/a.jsonl",
        claude("2025-03-10T12:00:00Z", "m1", 5) + claude("2025-03-10T10:00:00Z", "m2", 3) +
            R"({"timestamp": "2025-03-10T11:00:00Z", "message": {"usage": {"input_tokens": 1}}})"
            "\n");
    // The extension counts in capitals too. m1 appears in both files and must be counted once.
    log(".claude/projects/p2/b.JSONL",
        claude("2025-03-10T12:00:00Z", "m1", 5) + claude("2025-03-10T09:00:00Z", "m3", 4) +
            R"({"timestamp": "2025-03-10T08:00:00Z", "message": {"usage": {"input_tokens": 2}}})"
            "\n");
    log(".claude/projects/viejo.jsonl", claude("2025-03-10T07:00:00Z", "v1", 100), 8 * 86400 + 1);
    // The age limit of eight days includes its end: exactly 8 * 86400 seconds is still read, one
    // second more is not. The age is that of the file, so its record of 1 February counts although
    // it is far older.
    log(".claude/projects/justo.jsonl", claude("2025-02-01T07:00:00Z", "j1", 50), 8 * 86400);
    log(".claude/projects/p1/notas.txt", claude("2025-03-10T07:00:00Z", "t1", 100));
    // A folder of a log's name, a pipe and a link loop: skipped, and the walk ends.
    fs::create_directories(carpeta / "casa/.claude/projects/carpeta.jsonl");
    // The folder named like a log is not read as a file, but it is entered: the log inside it
    // gives the 6 tokens.
    log(".claude/projects/carpeta.jsonl/dentro.jsonl", claude("2025-03-10T06:00:00Z", "d1", 6));
    // Opening a pipe that has no writer blocks, so the walk has to look at the file type before it
    // opens anything.
    ASSERT_EQ(::mkfifo((carpeta / "casa/.claude/projects/tubo.jsonl").c_str(), 0600), 0);
    fs::create_directory_symlink(carpeta / "casa/.claude/projects", carpeta / "casa/.claude/projects/p1/bucle");

    const Registros r = _registros("claude", AHORA);
    EXPECT_EQ(r.limites, nullptr);
    std::vector<std::int64_t> tokens;
    for (const auto* x : r.registros) tokens.push_back(x->tokens);
    // Oldest first, m1 once, and of the two keyless records only the one
    // of the file walked first.
    const bool de_b = std::find(tokens.begin(), tokens.end(), 2) != tokens.end();
    EXPECT_EQ(tokens,
              de_b ? (std::vector<std::int64_t>{50, 6, 2, 4, 3, 5}) : (std::vector<std::int64_t>{50, 6, 4, 3, 1, 5}))
        << ::testing::PrintToString(filas(r.registros));
    EXPECT_TRUE(std::is_sorted(r.registros.begin(), r.registros.end(),
                               [](const Registro* a, const Registro* b) { return a->hora.us < b->hora.us; }));
    // The four are a.jsonl, b.JSONL, justo.jsonl and dentro.jsonl. Files left out for their age,
    // extension or type take no place in the cache.
    EXPECT_EQ(_archivos_en_cache(), 4u);
    EXPECT_TRUE(_registros("copilot", AHORA).registros.empty());  // no folder
}

TEST_F(UsoIa, CacheDeArchivos) {
    const fs::path a = log(".claude/projects/a.jsonl", claude("2025-03-10T12:00:00Z", "m1", 5));
    const fs::path b = log(".claude/projects/b.jsonl", claude("2025-03-10T12:00:01Z", "m2", 6));
    EXPECT_EQ(_registros("claude", AHORA).registros.size(), 2u);
    EXPECT_EQ(_archivos_en_cache(), 2u);

    // Same size and time: the cached reading stands.
    pruebas::escribir(a, claude("2025-03-10T12:00:00Z", "m9", 5));
    // Puts back the time that log() had set. As m9 is as long as m1, neither size nor time shows
    // the change, and the old key "sm1" below proves that the file was not read again.
    tocar(a, AHORA - 60);
    auto r = _registros("claude", AHORA);
    ASSERT_EQ(r.registros.size(), 2u);
    EXPECT_EQ(r.registros[0]->clave, "sm1");
    // A line more changes the size: read again.
    pruebas::escribir(a, claude("2025-03-10T12:00:00Z", "m9", 5) + claude("2025-03-10T12:00:02Z", "m3", 7));
    // The same time once more, so that the size is the sole difference.
    tocar(a, AHORA - 60);
    r = _registros("claude", AHORA);
    ASSERT_EQ(r.registros.size(), 3u);
    // The first record now carries m9, so the whole file was read anew and not just the added
    // line.
    EXPECT_EQ(r.registros[0]->clave, "sm9");

    // Files gone or grown old leave the cache.
    fs::remove(b);
    EXPECT_EQ(_registros("claude", AHORA).registros.size(), 2u);
    EXPECT_EQ(_archivos_en_cache(), 1u);
    // Nine days on, the remaining file is past the limit of eight days, so the walk leaves it out
    // and its entry goes too.
    EXPECT_TRUE(_registros("claude", AHORA + 9 * 86400).registros.empty());
    EXPECT_EQ(_archivos_en_cache(), 0u);
}

TEST_F(UsoIa, LimitesDeVariosArchivosYCopiasDeCodex) {
    // The third file has the highest percentage but no time on its limits. The other two are dated
    // 10:00 and 11:00.
    log(".codex/sessions/1/r.jsonl", codex("2025-03-10T10:00:00Z", 5, R"({"primary": {"used_percent": 1}})"));
    log(".codex/sessions/2/r.jsonl",
        codex("2025-03-10T10:00:00Z", 5) + codex("2025-03-10T11:00:00Z", 8, R"({"primary": {"used_percent": 2}})"));
    log(".codex/sessions/3/s.jsonl",
        R"({"payload": {"type": "token_count", "rate_limits": {"primary": {"used_percent": 3}}}})"
        "\n");
    const Registros r = _registros("codex", AHORA);
    // The same file name and time in two folders is one usage.
    ASSERT_EQ(r.registros.size(), 2u);
    EXPECT_EQ(r.registros[0]->tokens, 5);
    EXPECT_EQ(r.registros[1]->tokens, 8);
    ASSERT_NE(r.limites, nullptr);
    // The limits with the latest time win, here those of 11:00; limits without a time lose to
    // dated ones.
    EXPECT_EQ((*r.limites)["primary"]["used_percent"], 2);
}

TEST_F(UsoIa, SieteDias) {
    auto r = [](const char* iso, std::int64_t t) { return Registro{_hora(iso), t, std::nullopt}; };
    // Each amount is a different power of two, so a sum shows exactly which records went into it:
    // 12 is 4 + 8, and 48 is 16 + 32.
    const std::vector<Registro> rs = {r("2025-03-03T23:59:59Z", 1),  r("2025-03-04T00:00:00Z", 2),
                                      r("2025-03-09T22:30:00Z", 4),  r("2025-03-09T23:59:59Z", 8),
                                      r("2025-03-10T00:00:00Z", 16), r("2025-03-10T16:00:00+02:00", 32),
                                      r("2025-03-11T00:00:00Z", 64)};
    std::vector<const Registro*> p;
    for (const auto& x : rs) p.push_back(&x);
    // Seven days ending today, oldest first, with zeros for days without usage. The 1 falls just
    // before the first day and the 64 belongs to tomorrow, so neither is counted. The record at
    // 16:00+02:00 is 14:00 UTC, still today.
    EXPECT_EQ(json::escribir_compacto(_dias(p, AHORA)),
              R"([{"dia":"2025-03-04","tokens":2},{"dia":"2025-03-05","tokens":0},{"dia":"2025-03-06","tokens":0},)"
              R"({"dia":"2025-03-07","tokens":0},{"dia":"2025-03-08","tokens":0},{"dia":"2025-03-09","tokens":12},)"
              R"({"dia":"2025-03-10","tokens":48}])");
    // Two hours east of UTC, today began at 22:00 UTC the day before.
    zona("<+02>-2");
    // In a POSIX zone text the number is what is added to local time to reach UTC, hence -2 for a
    // zone to the east. The 4 at 22:30 UTC and the 8 now fall on the 10th, and the 1 moves into
    // the first day; the 64 is 02:00 on the 11th and stays out.
    Json d = _dias(p, AHORA);
    EXPECT_EQ(d[6], (Json{{"dia", "2025-03-10"}, {"tokens", 4 + 8 + 16 + 32}}));
    EXPECT_EQ(d[0], (Json{{"dia", "2025-03-04"}, {"tokens", 1 + 2}}));
    EXPECT_EQ(json::escribir_compacto(_dias({}, AHORA)[3]), R"({"dia":"2025-03-07","tokens":0})");
}

TEST_F(UsoIa, BloqueDeCincoHoras) {
    // One run of _bloque_claude: the records in time order, the present and the exact JSON
    // expected.
    struct Caso {
        std::vector<std::pair<const char*, std::int64_t>> registros;
        const char* ahora;
        const char* esperado;
    };
    // In the first case the record of 10:20 opens a block from 10:00 to 15:00. The one at 15:10
    // lies outside it and opens 15:00 to 20:00, which alone is reported: 8 tokens, and 210 minutes
    // from 16:30. Minutes are rounded down, so 30 seconds left show as 0, and at 15:00:00 sharp
    // the block is over. With +05:30, 12:50 starts the block at 12:00 local, 06:30 UTC, which ends
    // at 11:30.
    const Caso casos[] = {
        {{{"2025-03-10T10:20:00Z", 1},
          {"2025-03-10T12:00:00Z", 2},
          {"2025-03-10T14:59:00Z", 4},
          {"2025-03-10T15:10:00Z", 8}},
         "2025-03-10T16:30:00Z",
         R"({"activo":true,"nombre":"Bloque de 5 h","tokens":8,"minutos_quedan":210})"},
        {{{"2025-03-10T10:20:00Z", 1}, {"2025-03-10T12:00:00Z", 2}, {"2025-03-10T14:59:00Z", 4}},
         "2025-03-10T14:59:30Z",
         R"({"activo":true,"nombre":"Bloque de 5 h","tokens":7,"minutos_quedan":0})"},
        {{{"2025-03-10T10:20:00Z", 1}, {"2025-03-10T14:59:59Z", 2}}, "2025-03-10T15:00:00Z", R"({"activo":false})"},
        {{{"2025-03-10T09:00:00Z", 1}},
         "2025-03-10T13:59:30Z",
         R"({"activo":true,"nombre":"Bloque de 5 h","tokens":1,"minutos_quedan":0})"},
        // Exactly 5 hours after the start opens a new block; a second less does not.
        {{{"2025-03-10T09:00:00Z", 1}, {"2025-03-10T13:59:59Z", 2}, {"2025-03-10T14:00:00Z", 4}},
         "2025-03-10T14:30:00Z",
         R"({"activo":true,"nombre":"Bloque de 5 h","tokens":4,"minutos_quedan":270})"},
        // The block starts at the record's whole hour in its own offset.
        {{{"2025-03-10T12:50:00+05:30", 3}},
         "2025-03-10T07:30:00Z",
         R"({"activo":true,"nombre":"Bloque de 5 h","tokens":3,"minutos_quedan":240})"},
        // A clock set wrong: a block in the future.
        {{{"2025-03-11T10:00:00Z", 5}},
         "2025-03-10T16:30:00Z",
         R"({"activo":true,"nombre":"Bloque de 5 h","tokens":5,"minutos_quedan":1350})"},
        {{}, "2025-03-10T16:30:00Z", R"({"activo":false})"},
    };
    for (const auto& c : casos) {
        std::vector<Registro> rs;
        for (const auto& [t, n] : c.registros) rs.push_back({_hora(t), n, std::nullopt});
        // The pointers are taken once the vector is complete, because push_back can move its
        // elements and would leave earlier pointers dangling.
        std::vector<const Registro*> p;
        for (const auto& x : rs) p.push_back(&x);
        EXPECT_EQ(json::escribir_compacto(_bloque_claude(p, seg(c.ahora))), c.esperado) << c.ahora;
    }
}

// Windows of 10080 and 43200 minutes have names of their own; others are given in whole hours, so
// 90 minutes reads 1 h and a missing window 0 h. Minutes left are rounded down: 1741625400 is 1200
// seconds after AHORA, which is 20, and 30 seconds ago gives -1, not 0. A reset time of 0 or an
// empty text counts as unknown.
TEST_F(UsoIa, LimitesDeCodex) {
    const std::pair<const char*, const char*> casos[] = {
        {R"({"hora": "h", "primary": {"used_percent": 12.5, "window_minutes": 300, "resets_at": 1741625400},
             "secondary": {"used_percent": 40, "window_minutes": 10080, "resets_at": "1741624170"}, "plan_type": "plus"})",
         R"([{"nombre":"Límite de 5 h","porcentaje":12.5,"minutos_quedan":20},)"
         R"({"nombre":"Límite semanal","porcentaje":40.0,"minutos_quedan":-1},{"nombre":"Plan","texto":"plus"}])"},
        {R"({"primary": {"used_percent": 1, "window_minutes": 43200}, "secondary": {"used_percent": 2}})",
         R"([{"nombre":"Límite mensual","porcentaje":1.0,"minutos_quedan":null},)"
         R"({"nombre":"Límite de 0 h","porcentaje":2.0,"minutos_quedan":null}])"},
        {R"({"primary": {"used_percent": 1, "window_minutes": 90, "resets_at": 0}, "secondary": {"used_percent": "3", "window_minutes": 1440.0, "resets_at": ""}})",
         R"([{"nombre":"Límite de 1 h","porcentaje":1.0,"minutos_quedan":null},)"
         R"({"nombre":"Límite de 24 h","porcentaje":3.0,"minutos_quedan":null}])"},
        {R"({"primary": {"used_percent": null, "window_minutes": 300}, "secondary": {}, "plan_type": "pro"})",
         R"([{"nombre":"Plan","texto":"pro"}])"},
        {R"({"hora": "h", "plan_type": null})", "[]"},
        {"{}", "[]"},
    };
    for (const auto& [lim, esperado] : casos) {
        // The limits are passed by pointer, since a provider may have none; the null case below
        // gives an empty list.
        const Json l = Json::parse(lim);
        EXPECT_EQ(json::escribir_compacto(_limites_codex(&l, AHORA)), esperado) << lim;
    }
    EXPECT_EQ(_limites_codex(nullptr, AHORA), Json::array());
    // A value that is present but unreadable is an error, unlike one that is missing or null. The
    // summary turns such an error into a text on the card.
    for (const char* mal :
         {R"({"primary": {"used_percent": 1, "resets_at": "pronto"}})", R"({"primary": {"used_percent": "mucho"}})",
          R"({"primary": {"used_percent": 1, "window_minutes": "x"}})", R"({"primary": 5})"}) {
        const Json l = Json::parse(mal);
        EXPECT_THROW(_limites_codex(&l, AHORA), std::runtime_error) << mal;
    }
}

TEST_F(UsoIa, ServidorDeModelosLocal) {
    // These three are captured by reference, so changing them changes the next answers of the
    // server. They are declared before it and so outlive it.
    std::string ps = R"({"models": [{"name": "llama3:8b", "size": 1}, {"size": 2}]})";
    std::string tags = R"({"models": [{}, {}, {}, {}, {}]})";
    int estado = 200;
    HttpFalso f([&](const PeticionFalsa& p) {
        if (p.ruta == "/api/ps") return RespuestaFalsa{estado, ps, "application/json", {}};
        if (p.ruta == "/api/tags") return RespuestaFalsa{200, tags, "application/json", {}};
        return RespuestaFalsa{404, "{}", "application/json", {}};
    });
    programa::fijar_prueba_para_tests(f.puerto());
    ::setenv("KESTRIN_URL_MODELO_LOCAL", f.url().c_str(), 1);
    // A loaded model without a name is listed as an empty text, not skipped; for the installed
    // ones just the number of entries counts, so empty objects will do.
    EXPECT_EQ(json::escribir_compacto(_ollama()), R"({"cargados":["llama3:8b",""],"instalados":5,"abierto":true})");
    const std::string cerrado = R"({"cargados":[],"instalados":null,"abierto":false})";
    // Each pair spoils one of the two answers: `models` that is not a list, an entry or a whole
    // answer of the wrong type, a null, text that is not JSON, and an invalid byte. Any of them
    // gives the same result as a closed server, without partial figures.
    const std::pair<std::string, std::string> malos[] = {
        {R"({"models": "x"})", R"({"models": []})"},
        {R"({"models": [1]})", R"({"models": []})"},
        {"[]", R"({"models": []})"},
        {"{}", R"({"models": null})"},
        {"{}", "no es JSON"},
        {"{\"models\": [{\"name\": \"\xff\"}]}", R"({"models": []})"},
    };
    for (const auto& [a, b] : malos) {
        ps = a;
        tags = b;
        EXPECT_EQ(json::escribir_compacto(_ollama()), cerrado) << a << " " << b;
    }
    // A missing `models` is not an error and counts as an empty list, in contrast to the null
    // above.
    ps = "{}";
    tags = "{}";
    EXPECT_EQ(json::escribir_compacto(_ollama()), R"({"cargados":[],"instalados":0,"abierto":true})");
    // An error status stops before the list of installed models is asked for.
    estado = 500;
    // The count is taken before the call, as the fake server has recorded the requests of the
    // earlier cases too.
    const auto antes = f.peticiones().size();
    EXPECT_EQ(json::escribir_compacto(_ollama()), cerrado);
    EXPECT_EQ(f.peticiones().size(), antes + 1);
    // Nobody listening.
    ::setenv("KESTRIN_URL_MODELO_LOCAL", ("http://127.0.0.1:" + std::to_string(pruebas::puertos_libres())).c_str(), 1);
    EXPECT_EQ(json::escribir_compacto(_ollama()), cerrado);
}

TEST_F(UsoIa, Bonito) {
    // Exact halves go to the even neighbour: 1500 and 2500 both give 2 k, and 1250000 gives 1.2 M.
    // 1050000 gives 1.1 M because 1.05 as a double lies slightly above the half. The unit is
    // chosen before rounding, so 999500 reads 1000 k and not 1.0 M.
    const std::pair<std::int64_t, const char*> casos[] = {
        {0, "0"},           {999, "999"},       {1000, "1 k"},        {1500, "2 k"},
        {2500, "2 k"},      {999499, "999 k"},  {999500, "1000 k"},   {1000000, "1.0 M"},
        {1050000, "1.1 M"}, {1250000, "1.2 M"}, {12345678, "12.3 M"}, {-5, "-5"},
    };
    for (const auto& [n, t] : casos) EXPECT_EQ(uso_ia::bonito(n), t) << n;
}

TEST_F(UsoIa, ResumenSinCarpetasYSoloGemini) {
    EXPECT_EQ(json::escribir_compacto(_resumen(AHORA)), R"({"tarjetas":[]})");
    fs::create_directories(carpeta / "casa/.gemini");
    EXPECT_EQ(
        json::escribir_compacto(_resumen(AHORA + 21)),
        R"({"tarjetas":[{"id":"gemini","nombre":"Gemini","web":"https://aistudio.google.com/usage","solo_web":true}]})");
}

TEST_F(UsoIa, ResumenConTodasLasTarjetas) {
    HttpFalso f([](const PeticionFalsa& p) {
        if (p.ruta == "/api/ps")
            return RespuestaFalsa{200, R"({"models": [{"name": "qwen"}]})", "application/json", {}};
        return RespuestaFalsa{200, R"({"models": [{}, {}]})", "application/json", {}};
    });
    programa::fijar_prueba_para_tests(f.puerto());
    ::setenv("KESTRIN_URL_MODELO_LOCAL", f.url().c_str(), 1);
    log(".claude/projects/p/a.jsonl",
        claude("2025-03-09T20:00:00Z", "a", 1000) + claude("2025-03-10T15:10:00Z", "b", 1534000));
    log(".codex/sessions/r.jsonl",
        codex("2025-03-10T11:00:00Z", 700,
              R"({"primary": {"used_percent": 5, "window_minutes": 300, "resets_at": "luego"}})"));
    // An empty folder is enough for a card: Copilot appears with zero tokens, and the Ollama card
    // depends on its folder as well as on the server's answers. No folder is made for Gemini,
    // which leaves four cards.
    fs::create_directories(carpeta / "casa/.copilot/session-state");
    fs::create_directories(carpeta / "casa/.ollama");

    const Json r = _resumen(AHORA);
    const Json& t = r["tarjetas"];
    ASSERT_EQ(t.size(), 4u) << r.dump();
    // A copy, because `dias` is erased from it for a shorter comparison, while `r` must stay whole
    // for the check of the kept summary below.
    Json de_claude = t[0];
    EXPECT_EQ(json::escribir_compacto(de_claude["dias"][5]), R"({"dia":"2025-03-09","tokens":1000})");
    de_claude.erase("dias");
    EXPECT_EQ(
        json::escribir_compacto(de_claude),
        R"({"id":"claude","nombre":"Claude Code","web":"https://claude.ai/settings/usage","hoy":1534000,"semana":1535000,)"
        R"("ahora":{"activo":true,"nombre":"Bloque de 5 h","tokens":1534000,"minutos_quedan":210}})");
    // A reset time that is no number: the figures made so far stay, with the error.
    Json de_codex = t[1];
    EXPECT_EQ(de_codex["dias"].size(), 7u);
    de_codex.erase("dias");
    EXPECT_EQ(json::escribir_compacto(de_codex),
              R"({"id":"codex","nombre":"ChatGPT / Codex","web":"https://chatgpt.com/codex/settings/usage","hoy":700,)"
              R"("semana":700,"error":"Hora de reinicio no válida: luego"})");
    EXPECT_EQ(t[2]["id"], "copilot");
    EXPECT_EQ(t[2]["hoy"], 0);
    EXPECT_FALSE(t[2].contains("ahora"));
    // The raw string needs its own delimiter: the name of the card contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(
        json::escribir_compacto(t[3]),
        R"j({"id":"ollama","nombre":"Ollama (en tu PC)","web":null,"ollama":{"cargados":["qwen"],"instalados":2,"abierto":true}})j");

    // Kept 20 seconds: a new log is not seen before, the server is not asked again.
    log(".claude/projects/p/b.jsonl", claude("2025-03-10T16:00:00Z", "c", 1));
    const auto pedidas = f.peticiones().size();
    // The new log and its token exist by now, yet half a second before the 20 seconds are up the
    // result is the same, and no request is made.
    EXPECT_EQ(_resumen(AHORA + 19.5), r);
    EXPECT_EQ(f.peticiones().size(), pedidas);
    EXPECT_EQ(_resumen(AHORA + 21)["tarjetas"][0]["hoy"], 1534001);
    // Two more requests: one for the loaded models and one for the installed ones.
    EXPECT_EQ(f.peticiones().size(), pedidas + 2);
}

TEST_F(UsoIa, TarjetaDeUnProveedor) {
    log(".codex/sessions/r.jsonl", codex("2025-03-10T11:00:00Z", 700));
    // tarjeta() works on the real clock: the log must be recent then.
    tocar(carpeta / "casa/.codex/sessions/r.jsonl", static_cast<double>(std::time(nullptr)));
    // Just the id is checked, as the sums would depend on the day the test runs: the usage inside
    // the log keeps its date of 2025.
    EXPECT_EQ(uso_ia::tarjeta("codex")["id"], "codex");
    // A known provider without its folder and an unknown name both give null, so a caller cannot
    // tell them apart by this result.
    EXPECT_TRUE(uso_ia::tarjeta("claude").is_null());
    EXPECT_TRUE(uso_ia::tarjeta("nadie").is_null());
    ASSERT_NE(uso_ia::proveedor("ollama"), nullptr);
    EXPECT_FALSE(uso_ia::proveedor("ollama")->web);
    EXPECT_EQ(uso_ia::proveedor("claude")->carpeta, carpeta / "casa" / ".claude" / "projects");
    // Having a reader does not depend on the folder: Copilot has none in this test.
    EXPECT_TRUE(uso_ia::tiene_lector("copilot"));
    EXPECT_FALSE(uso_ia::tiene_lector("gemini"));
}
