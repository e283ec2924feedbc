/*
 * Checks the table of editions and the questions asked of it: which edition a configuration has,
 * whether an edition allows a function, and whether a page is shown in it. de() turns a
 * configuration into a valid id, and permite() and se_ve() expect such an id.
 */
#include "modulos/versiones.hpp"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(Versiones, Lista) {
    Json l = versiones::lista();
    ASSERT_EQ(l.size(), 6u);
    const char* ids[] = {"pc", "cs2", "obs", "cs2_obs", "streamer", "completo"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(l[i]["id"], ids[i]);
        // The keys are compared as a sequence, so their order inside each entry is part of what is
        // checked, not just their presence.
        std::vector<std::string> claves;
        for (auto it = l[i].begin(); it != l[i].end(); ++it) claves.push_back(it.key());
        EXPECT_EQ(claves,
                  (std::vector<std::string>{"id", "icono", "nombre", "texto", "funciones", "enciende", "tipos"}));
    }
    // Null and an empty list mean different things. "completo" has null and allows any function
    // name, as the Permite test shows, while the empty "tipos" of "cs2" lets no typed page in.
    EXPECT_TRUE(l[5]["funciones"].is_null());
    EXPECT_TRUE(l[5]["tipos"].is_null());
    EXPECT_EQ(l[1]["tipos"], Json::array());
    EXPECT_EQ(l[0]["icono"], "\U0001F5A5\uFE0F");
    EXPECT_EQ(l[0]["funciones"],
              Json::parse(
                  R"(["macros","en_vivo","modo_noche","pomodoro","frases","avisos","sistema","tiempo","uso_claude"])"));
    EXPECT_EQ(l[4]["tipos"], Json::parse(R"(["obs","chat","twitch","sonidos","mezclador"])"));
    EXPECT_EQ(l[5]["enciende"], Json::parse(R"(["sistema","cs2","obs"])"));
}

TEST(Versiones, De) {
    // Missing settings, values of the wrong type and unknown ids all fall back to "completo"
    // without throwing.
    const char* completos[] = {R"({})",
                               R"({"ajustes": null})",
                               R"({"ajustes": {}})",
                               R"({"ajustes": {"version": "otra"}})",
                               R"({"ajustes": {"version": 3}})",
                               R"({"ajustes": {"version": ["pc"]}})",
                               R"({"ajustes": []})"};
    for (const char* c : completos) EXPECT_EQ(versiones::de(Json::parse(c)), "completo") << c;
    EXPECT_EQ(versiones::de(Json::parse(R"({"ajustes": {"version": "cs2_obs"}})")), "cs2_obs");
}

TEST(Versiones, Permite) {
    EXPECT_TRUE(versiones::permite("completo", "lo_que_sea"));
    EXPECT_FALSE(versiones::permite("pc", "cs2"));
    EXPECT_FALSE(versiones::permite("cs2", "obs"));
    EXPECT_FALSE(versiones::permite("obs", "sistema"));
    EXPECT_TRUE(versiones::permite("cs2", "macros"));
    EXPECT_TRUE(versiones::permite("obs", "streamer"));
    // An unknown id throws here instead of falling back, so a raw value from a configuration has
    // to go through de() first.
    EXPECT_THROW(versiones::permite("nada", "cs2"), std::out_of_range);
    EXPECT_THROW(versiones::se_ve("nada", Json::object()), std::out_of_range);
}

TEST(Versiones, SeVe) {
    struct Caso {
        const char* version;
        const char* pagina;
        bool esperado;
    };
    // A page shows if its type belongs to the edition, or if it is marked with that edition:
    // "streamer" shows an "obs" page marked "pc" because the type is enough. An unmarked page
    // without a type shows in "pc" but not in "cs2" or "streamer". A "cs2" section stays hidden in
    // "cs2_obs" even when marked for it.
    const Caso casos[] = {
        {"completo", R"({"seccion": "cs2"})", true},
        {"cs2_obs", R"({"seccion": "cs2", "version": "cs2_obs"})", false},
        {"cs2", R"({"version": "cs2"})", true},
        {"cs2", R"({"tipo": "cs2"})", false},
        {"cs2", R"({})", false},
        {"pc", R"({})", true},
        {"pc", R"({"version": "pc"})", true},
        {"pc", R"({"version": "streamer"})", false},
        {"streamer", R"({"tipo": "obs", "version": "pc"})", true},
        {"streamer", R"({})", false},
        {"obs", R"({"tipo": "sonidos"})", false},
        {"streamer", R"({"tipo": "sonidos"})", true},
        {"pc", R"({"tipo": "sonidos"})", true},
        {"pc", R"({"tipo": "botones", "version": ""})", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(versiones::se_ve(c.version, Json::parse(c.pagina)), c.esperado) << c.version << " " << c.pagina;
}
