/*
 * Pins the exact text the JSON writer produces and what the reader accepts or refuses. The writing
 * tests cover layout, escapes, bytes that are not UTF-8 and the form of reals; the reading tests
 * cover strict syntax, nesting depth and repeated keys. Some written texts go back through the
 * reader, so the two sides have to agree.
 */
#include "comun/json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kestrin;

TEST(JsonEscritura, FormaDeDosBlancos) {
    // Keys must come out in the order they were read, b before a, and 25.0 must not shrink to 25.
    Json d = Json::parse(R"({"b": 1, "a": [true, null, {}], "c": {"x": "ó", "y": []}, "d": 25.0})");
    EXPECT_EQ(json::escribir(d, 2),
              "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    {}\n  ],\n  \"c\": {\n    \"x\": \"ó\",\n"
              "    \"y\": []\n  },\n  \"d\": 25.0\n}");
    EXPECT_EQ(json::escribir(Json::parse(R"({"a":[1,2]})"), 1), "{\n \"a\": [\n  1,\n  2\n ]\n}");
    EXPECT_EQ(json::escribir_compacto(Json::parse(R"({"a":[1,"x"]})")), R"({"a":[1,"x"]})");
    // A negative indent gives one line but keeps a space after each colon and comma, which
    // escribir_compacto leaves out.
    EXPECT_EQ(json::escribir(Json::parse(R"({"a":[1,"x"]})"), -1), R"({"a": [1, "x"]})");
}

TEST(JsonEscritura, Escapes) {
    Json s = std::string("comillas \" barra \\ nl \n tab \t uno \x01 del \x7f ñ 🎯 \u2028");
    EXPECT_EQ(json::escribir(s, 2), "\"comillas \\\" barra \\\\ nl \\n tab \\t uno \\u0001 del \x7f ñ 🎯 \u2028\"");
}

TEST(JsonEscritura, BytesQueNoSonUtf8SalenComoSustituto) {
    const std::string F = "\xEF\xBF\xBD";  // U+FFFD
    // An unfinished but valid start becomes one mark: E2 82 before x gives a single F. Bytes that
    // cannot begin or continue a sequence get one each, so ED A0 80 gives three, because A0 may
    // not follow ED.
    const std::pair<std::string, std::string> casos[] = {
        {"caf\xE9", "caf" + F},  // a Latin-1 file name
        {"\xC3", F},             // cut short at the end
        {"\xE2\x82x", F + "x"},  // cut short before another character
        {"\xF0\x9F\x8Ey", F + "y"},
        {"\xC0\xAF", F + F},                  // overlong form
        {"\xED\xA0\x80", F + F + F},          // a surrogate
        {"\xF4\x90\x80\x80", F + F + F + F},  // past U+10FFFF
        {"\x80\x80"
         "a\xFF",
         F + F + "a" + F},             // stray bytes
        {"año 🎯 " + F, "año 🎯 " + F},  // valid text stays as it is
    };
    for (const auto& [bytes, texto] : casos) {
        const std::string esperado = "\"" + texto + "\"";
        EXPECT_EQ(json::escribir_compacto(Json(bytes)), esperado);
        EXPECT_EQ(json::escribir(Json(bytes), 2), esperado);
    }
    // Keys too; what is written always reads back.
    Json o = Json::object();
    // The literal is split because a hex escape takes every hex digit after it, and b would be
    // read as part of the escape.
    o["a\xFF"
      "b"] = Json::array({"\xFE"});
    const std::string t = json::escribir_compacto(o);
    EXPECT_EQ(t, "{\"a" + F + "b\":[\"" + F + "\"]}");
    EXPECT_NO_THROW(json::leer(t));
}

TEST(JsonEscritura, Reales) {
    // The neighbours 1e15 and 1e16, and 1e-4 and 1e-5, mark where plain digits give way to an
    // exponent.
    const std::pair<double, const char*> casos[] = {
        {25.0, "25.0"},
        {0.1, "0.1"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {123456.789, "123456.789"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {1e22, "1e+22"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& [x, e] : casos) EXPECT_EQ(json::texto_real(x), e) << e;
    // What is written reads back to the same value.
    for (double x : {0.1, 2.0 / 3, 1e300, 6.02e23, 123.456e-10})
        EXPECT_EQ(json::leer(json::texto_real(x)).get<double>(), x);
}

TEST(JsonLectura, Estricta) {
    EXPECT_EQ(json::leer(R"( {"a": 1} )")["a"], 1);
    const char* malos[] = {
        "\xEF\xBB\xBF{}",  // byte-order mark
        "{\"a\": NaN}",      "[Infinity]", "[-Infinity]", "{} x", "{\"a\":1,}", "",
        "{\"a\": \"\xC3\"}",  // invalid UTF-8 inside a text
        "[1e400]",            // beyond the range of a real
        "{'a': 1}",
    };
    for (const char* t : malos) EXPECT_THROW(json::leer(t), ErrorJson) << t;
}

TEST(JsonLectura, ProfundidadLimitada) {
    // A reader that recursed once per bracket without a limit could exhaust the stack here, so the
    // depth has to be cut off with ErrorJson.
    std::string hondo(100000, '[');
    hondo += std::string(100000, ']');
    EXPECT_THROW(json::leer(hondo), ErrorJson);
    // The limit is inclusive: exactly PROFUNDIDAD_MAXIMA levels are still read.
    std::string justo = std::string(json::PROFUNDIDAD_MAXIMA, '[') + std::string(json::PROFUNDIDAD_MAXIMA, ']');
    EXPECT_NO_THROW(json::leer(justo));
    // Brackets inside texts do not count.
    EXPECT_NO_THROW(json::leer("[\"" + std::string(5000, '[') + "\"]"));
}

TEST(JsonLectura, ClavesRepetidasYOrden) {
    // The last value of a repeated key wins, but the key keeps its first position, so z stays
    // ahead of a with the value 3.
    Json d = json::leer(R"({"z": 1, "a": 2, "z": 3})");
    EXPECT_EQ(json::escribir_compacto(d), R"({"z":3,"a":2})");
}
