/*
 * Checks the helpers that turn JSON values and user text into truth values, text, numbers and
 * rounded reals, along with the UTF-8, blank and case functions. The expected results follow
 * Python's conventions: None and True as text, single quotes inside lists, underscores between
 * digits, ties rounded to even. Each test calls the functions directly and shares no state with
 * the others. The loops over tables stream the input into the message, so a failure names its row.
 */
#include "comun/valores.hpp"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::valores;

TEST(Valores, VacioYVerdad) {
    for (const char* t : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) EXPECT_TRUE(vacio(Json::parse(t))) << t;
    // Emptiness decides, not content: the texts "false" and "0" have characters, and [0] and
    // {"a":null} have an element, so they are all true.
    for (const char* t : {"true", "1", "-1", "0.5", "\"false\"", "\"0\"", "[0]", "{\"a\":null}"})
        EXPECT_TRUE(verdad(Json::parse(t))) << t;
    Json o = {{"a", 1}};
    EXPECT_TRUE(verdad(o, "a"));
    EXPECT_FALSE(verdad(o, "falta"));
    // An array has no keys, so the lookup gives false instead of throwing.
    EXPECT_FALSE(verdad(Json::array(), "a"));
}

TEST(Valores, FormaDeTexto) {
    // Text is bare at the top level but quoted inside a container, with double quotes once it
    // holds an apostrophe. Reals change to an exponent at 1e16 and below 0.0001: 1e15 is still
    // written out, while 0.00001 becomes 1e-05.
    const std::pair<const char*, const char*> casos[] = {
        {"null", "None"},
        {"true", "True"},
        {"false", "False"},
        {"1", "1"},
        {"-7", "-7"},
        {"1.0", "1.0"},
        {"25.5", "25.5"},
        {"1e16", "1e+16"},
        {"1e15", "1000000000000000.0"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"1.5e-7", "1.5e-07"},
        {"0.1", "0.1"},
        {"\"hola\"", "hola"},
        {"[1, \"a\", null]", "[1, 'a', None]"},
        {"{\"k\": true}", "{'k': True}"},
        {"\"it's\"", "it's"},
        {"[\"it's\"]", "[\"it's\"]"},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(texto_de(Json::parse(entrada)), esperado) << entrada;
}

TEST(Valores, EnterosDeTexto) {
    // Unicode blanks around the number are dropped and a single underscore between digits is
    // accepted. A number beyond 64 bits gives nullopt, not a wrapped value.
    const std::pair<const char*, std::optional<std::int64_t>> casos[] = {
        {"12", 12},
        {"  -3 ", -3},
        {"+8", 8},
        {"1_000", 1000},
        {"\u00a07\u2003", 7},
        {"2.0", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"abc", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [t, e] : casos) EXPECT_EQ(entero_de_texto(t), e) << t;
    // A JSON real is cut towards zero, although the text "2.0" is refused above.
    EXPECT_EQ(entero_de(Json(2.9)), 2);
    EXPECT_EQ(entero_de(Json(-2.9)), -2);
    EXPECT_EQ(entero_de(Json(true)), 1);
    EXPECT_EQ(entero_de(Json("4")), 4);
    EXPECT_EQ(entero_de(Json::array()), std::nullopt);
    EXPECT_EQ(entero_de(Json()), std::nullopt);
}

TEST(Valores, RealesDeTexto) {
    EXPECT_EQ(real_de_texto(" 1.5 "), 1.5);
    EXPECT_EQ(real_de_texto("-2e3"), -2000.0);
    EXPECT_EQ(real_de_texto(".5"), 0.5);
    EXPECT_EQ(real_de_texto("7."), 7.0);
    // strtod would accept inf, nan and 0x1p3, so these rows hold the stricter grammar; 1e999 is
    // well formed but overflows a double.
    for (const char* t : {"inf", "nan", "Infinity", "1e999", "", "1.2.3", "e5", "1e", "0x1p3", "--1"})
        EXPECT_EQ(real_de_texto(t), std::nullopt) << t;
    EXPECT_EQ(real_de(Json(3)), 3.0);
    EXPECT_EQ(real_de(Json("2.5")), 2.5);
    EXPECT_EQ(real_de(Json(nullptr)), std::nullopt);
}

TEST(Valores, PuntosDeCodigo) {
    // 13 code points in 14 bytes, since ó takes two.
    EXPECT_EQ(largo("Cerrar sesión"), 13u);
    EXPECT_EQ(largo("🎯ñ"), 2u);
    EXPECT_EQ(cortar("añoñé", 3), "año");
    EXPECT_EQ(cortar("🎯🎬", 1), "🎯");
    EXPECT_EQ(cortar("ab", 5), "ab");
    EXPECT_TRUE(utf8_valido("año 🎯"));
    EXPECT_FALSE(utf8_valido("\xC3"));
    EXPECT_FALSE(utf8_valido("\xC0\xAF"));          // overlong
    EXPECT_FALSE(utf8_valido("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(utf8_valido("\xF4\x90\x80\x80"));  // past U+10FFFF
    // Undecodable bytes dropped, one at a time, whatever follows them.
    EXPECT_EQ(sin_bytes_invalidos("caf\xE9 ok"), "caf ok");
    // The first two bytes start a three-byte character that the A interrupts: they go, the A
    // stays, and the complete € after it survives. The literal is split so that the A is not read
    // as part of the hex escape.
    EXPECT_EQ(sin_bytes_invalidos("\xE2\x82"
                                  "A\xE2\x82\xAC"),
              "A€");
    EXPECT_EQ(sin_bytes_invalidos("\xF0\x9F\x98\xC0\xAF\xED\xA0\x80z"), "z");
    EXPECT_EQ(sin_bytes_invalidos("\xEF\xBB\xBF"
                                  "año 🎯"),
              "\xEF\xBB\xBF"
              "año 🎯");
    EXPECT_EQ(sin_bytes_invalidos("año 🎯"), "año 🎯");
    EXPECT_EQ(sin_bytes_invalidos("a\xC3"
                                  "b\xC0\xAF"
                                  "c\xED\xA0\x80"
                                  "d\xF0\x9F\x8E"
                                  "e\xFF"),
              "abcde");
}

TEST(Valores, BlancosYMayusculas) {
    EXPECT_EQ(quitar_blancos(" \t\n hola \u00a0\u3000"), "hola");
    EXPECT_EQ(quitar_blancos("\u200b x"), "\u200b x");  // a zero-width space is not white space
    EXPECT_EQ(quitar_blancos("\x1c"
                             "a"
                             "\x1f"),
              "a");
    // One ß becomes two letters, so the result can have more code points than the input.
    EXPECT_EQ(mayusculas("straße ñ"), "STRASSE Ñ");
    EXPECT_EQ(minusculas("ÁRBOL Ω"), "árbol ω");
    EXPECT_EQ(mayusculas("0a9f"), "0A9F");
    // These signs sit right beside the ASCII letter ranges and catch a bound that is off by one.
    EXPECT_EQ(mayusculas("az@[`{AZ"), "AZ@[`{AZ");
    EXPECT_EQ(minusculas("AZ@[`{az"), "az@[`{az");
}

TEST(Valores, RedondeoAlPar) {
    const std::pair<double, double> casos[] = {{0.5, 0},   {1.5, 2}, {2.5, 2}, {-0.5, -0.0},
                                               {-1.5, -2}, {2.4, 2}, {2.6, 3}};
    for (const auto& [x, e] : casos) EXPECT_EQ(redondear(x), e) << x;
    EXPECT_EQ(redondear(2.675, 2), 2.67);  // the binary value lies below the half
    // 0.125 and 0.375 are exact in binary, so these are real ties: 12.5 goes to 12 and 37.5 to 38.
    EXPECT_EQ(redondear(0.125, 2), 0.12);
    EXPECT_EQ(redondear(0.375, 2), 0.38);
}
