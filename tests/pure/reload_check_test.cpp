// The reload key's pure parts: the key names a player writes for it, whether
// a replacement's file changed since its load, and whether its new image fits
// the game's surfaces.
#include "startup/key_names.h"
#include "textures/reload_check.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    const char* name;
    std::int32_t code;  // 0: no key, -1: not a key name
};

// Upper and lower case are alike, but the rest must match exactly: no leading zero (F05), no
// trailing space, no abbreviation (Ins). Function keys count up from 0x70, so F24 is 0x70 + 23 =
// 0x87; numpad digits count up from 0x60; a single letter or digit gives its upper-case character
// code, which makes F alone a letter key.
TEST(KeyNames, EachNameGivesItsVirtualKey)
{
    const KeyCase cases[] = {
        {"F5", 0x74},       {"f5", 0x74},         {"F1", 0x70},       {"F12", 0x7B},     {"F24", 0x87},
        {"F0", -1},         {"F25", -1},          {"F05", -1},        {"F", 'F'},        {"r", 'R'},
        {"Z", 'Z'},         {"7", '7'},           {"Numpad0", 0x60},  {"numpad9", 0x69}, {"Numpad", -1},
        {"Numpad10", -1},   {"Insert", 0x2D},     {"INSERT", 0x2D},   {"Delete", 0x2E},  {"Home", 0x24},
        {"End", 0x23},      {"PageUp", 0x21},     {"PageDown", 0x22}, {"Pause", 0x13},   {"ScrollLock", 0x91},
        {"", 0},            {"none", 0},          {"None", 0},        {"F5 ", -1},       {"Fünf", -1},
        {"PrintScreen", -1}, {"Insertx", -1},     {"!", -1},          {"Ins", -1},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(virtualKeyOfName(c.name), c.code) << '"' << c.name << '"';
    // A null name is taken like an empty one: no key, rather than a wrong name.
    EXPECT_EQ(virtualKeyOfName(nullptr), 0);
}

TEST(ReloadCheck, AFileChangedWhenItsTimeOrSizeDiffersOrItCannotBeRead)
{
    const FileStamp loaded{true, 1000, 64};
    struct Case {
        FileStamp now;
        bool changed;
    } cases[] = {
        {{true, 1000, 64}, false},
        {{true, 1001, 64}, true},
        {{true, 999, 64}, true},   // an older copy put back counts too
        {{true, 1000, 65}, true},  // same time, other size (a copy that kept its time)
        {{false, 0, 0}, true},     // gone
    };
    // The stamps are compared for difference, not for which is newer.
    for (const Case& c : cases)
        EXPECT_EQ(fileChanged(loaded, c.now), c.changed) << c.now.writeTime << " " << c.now.bytes;
    // Here the stamp from the load is the unread one, the reverse of the case above where the file
    // is gone; either side unread counts as changed.
    EXPECT_TRUE(fileChanged(FileStamp{}, loaded)) << "a stamp not read at load";
}

TEST(ReloadCheck, OnlyTheSameShapeGoesIntoTheGamesSurfaces)
{
    TextureShape loaded;
    loaded.width = 64;
    loaded.height = 32;
    // A full chain for 64 x 32: the longer side halves from 64 to 1 in seven levels.
    loaded.levels = 7;
    loaded.formatFlags = 0x41;
    loaded.bits = 32;
    loaded.masks[0] = 0xFF0000;
    loaded.masks[1] = 0xFF00;
    loaded.masks[2] = 0xFF;
    loaded.masks[3] = 0xFF000000;

    struct Case {
        const char* what;
        // Each change is a lambda without captures, so it converts to this plain function pointer.
        // A different number of levels counts as another size even when width and height agree,
        // and the compressed case leaves bits and masks as loaded, so the flags and fourCC alone
        // must tell it apart.
        void (*change)(TextureShape&);
        ReloadFit fit;
    } cases[] = {
        {"the same", [](TextureShape&) {}, ReloadFit::same},
        {"wider", [](TextureShape& s) { s.width = 128; }, ReloadFit::otherSize},
        {"taller", [](TextureShape& s) { s.height = 64; }, ReloadFit::otherSize},
        {"fewer levels", [](TextureShape& s) { s.levels = 1; }, ReloadFit::otherSize},
        {"24 bits", [](TextureShape& s) { s.bits = 24; }, ReloadFit::otherFormat},
        {"no alpha", [](TextureShape& s) { s.masks[3] = 0; s.formatFlags = 0x40; }, ReloadFit::otherFormat},
        {"compressed", [](TextureShape& s) { s.formatFlags = 4; s.fourCC = 0x31545844; }, ReloadFit::otherFormat},
        {"now a video", [](TextureShape& s) { s.video = true; }, ReloadFit::otherFormat},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's change out of the next.
        TextureShape now = loaded;
        c.change(now);
        EXPECT_EQ(reloadFit(loaded, now), c.fit) << c.what;
    }
}

}  // namespace
