/*
 * Checks Base64 both ways, the URL form, and that decoding refuses anything but exact, padded
 * text.
 */
#include "comun/base64.hpp"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(Base64, IdaYVuelta) {
    const std::pair<std::string, std::string> casos[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& [bytes, texto] : casos) {
        EXPECT_EQ(base64::codificar(bytes), texto);
        EXPECT_EQ(base64::decodificar(texto), bytes);
    }
    // The standard alphabet would give "//79++++"; here - and _ replace + and /, and padding is
    // dropped.
    EXPECT_EQ(base64::codificar_url(std::string("\xff\xfe\xfd\xfb\xef\xbe", 6)), "__79----");
    EXPECT_EQ(base64::codificar_url("f"), "Zg");
}

TEST(Base64, LecturaEstricta) {
    // Missing or misplaced padding, foreign characters, the URL alphabet and a space.
    for (const char* malo : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "-_-_", "Zm 9v"})
        EXPECT_FALSE(base64::decodificar(malo)) << malo;
}
