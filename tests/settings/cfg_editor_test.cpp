/*
 * Tests set_cfg_value on client settings text. It only acts when an exact [ClientGame] header
 * exists. In that case it replaces the value on every line whose key matches, in any section. If
 * no line matches, it inserts key=value directly below the header. Either way the lines are split
 * at line feeds and re-joined with single line feeds, which drops one final empty piece.
 */
#include <gtest/gtest.h>

#include "settings/cfg_editor.hpp"

namespace halvorn {
namespace {

TEST(SetCfgValue, EditsLinesAsTheClientExpects) {
    struct Case {
        const char* name;
        std::string text, key, value, expected;
    };
    // A line matches only when its key, after leading white space (Unicode white space included),
    // is exactly the given key followed by at most one space before "=". A longer key, a different
    // letter case, two spaces or a tab all count as another key. That line is kept, and the new
    // line goes above it.
    const Case cases[] = {
        {"empty text stays empty", "", "k", "v", ""},
        {"header only", "[ClientGame]\n", "k", "v", "[ClientGame]\nk=v"},
        {"indented key with space before =", "[ClientGame]\n \t maximumFps = 30\n", "maximumFps", "60",
         "[ClientGame]\nmaximumFps=60"},
        {"unicode white space before the key", "\xC2\xA0\xE3\x80\x80k=1", "k", "2", "k=2"},
        {"longer key is another key", "[ClientGame]\nmaximumFpsCap=1", "maximumFps", "60",
         "[ClientGame]\nmaximumFps=60\nmaximumFpsCap=1"},
        {"two spaces before =", "[ClientGame]\nk  =1", "k", "2", "[ClientGame]\nk=2\nk  =1"},
        {"tab before =", "[ClientGame]\nk\t=1", "k", "2", "[ClientGame]\nk=2\nk\t=1"},
        {"other letter case", "[ClientGame]\nK=1", "k", "2", "[ClientGame]\nk=2\nK=1"},
        {"key in two sections", "[ClientGame]\nk=1\n[Other]\nk=3\n", "k", "2", "[ClientGame]\nk=2\n[Other]\nk=2"},
        {"crlf becomes lf, lone cr stays", "[ClientGame]\r\na=1\rb\r\n", "k", "v", "[ClientGame]\nk=v\na=1\rb"},
        {"no header: not added but re-joined", "[clientgame]\r\na=1\n", "k", "v", "[clientgame]\na=1"},
        {"final empty line keeps one line feed", "[ClientGame]\n\n", "k", "v", "[ClientGame]\nk=v\n"},
        {"header inside a line is split", "; see [ClientGame] below\n", "k", "v", "; see [ClientGame]\nk=v below"},
        {"single line feed is one empty line", "\n", "k", "v", ""},
        {"value is written as it stands", "[ClientGame]", "k", " = x ", "[ClientGame]\nk= = x "},
        {"existing key replaced in place", "[ClientGame]\na=1\nk=0\nb=2", "k", "9", "[ClientGame]\na=1\nk=9\nb=2"},
    };
    // Traced: "[ClientGame]\n\n" splits into the header, one empty line and a final empty piece.
    // The final piece is dropped, so the result ends in "k=v\n". A single trailing line feed adds
    // no empty line.
    for (const auto& c : cases) EXPECT_EQ(set_cfg_value(c.text, c.key, c.value), c.expected) << c.name;
}

TEST(SetCfgValue, KeysAddedInTurnLandInReverseOrderBelowTheHeader) {
    // Each insertion lands directly under the header, so a later key ends up above an earlier one.
    // Setting an existing key again then edits it where it stands.
    std::string text = "[ClientGame]\n[ClientGraphics]\n";
    text = set_cfg_value(text, "maximumFps", "60");
    text = set_cfg_value(text, "freeChaseCameraMaximumZoom", "64.000000");
    EXPECT_EQ(text, "[ClientGame]\nfreeChaseCameraMaximumZoom=64.000000\nmaximumFps=60\n[ClientGraphics]");
    EXPECT_EQ(set_cfg_value(text, "maximumFps", "30"),
              "[ClientGame]\nfreeChaseCameraMaximumZoom=64.000000\nmaximumFps=30\n[ClientGraphics]");
}

}  // namespace
}  // namespace halvorn
