// readSettings on Wine's own profile functions, from an ini in a fresh current folder.
#include "startup/settings.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the table. A null ini and an empty one differ: the first leaves the folder without
// the file, the second would write a file with nothing in it.
struct SettingsCase {
    const char* name;
    const char* ini;  // nullptr: no morva.ini at all
    Settings expected;
};

// Starts from the defaults and lets change overwrite single fields, so a row states just what
// differs. The parameter is a plain function pointer, which a lambda converts to only while it
// captures nothing.
Settings with(void (*change)(Settings&))
{
    Settings s;
    change(s);
    return s;
}

const SettingsCase settingsCases[] = {
    {"no_file", nullptr, Settings{}},
    {"empty_section", "[Main]\n", Settings{}},
    {"other_section_ignored", "[Other]\ngWidth=1024\n", Settings{}},
    {"every_key",
     "[Main]\ngWidth=1920\ngHeight=1080\nUseCompatibleZBuffer=1\nUseSysMemOverlay=2\n"
     "OverlayColourKey=63519\nDisableWindowsKey=1\nAnisotropicFiltering=1\nRefreshRate=75\nRenderScale=3\n"
     "ShowFrameRate=1\nFrameLog=1\nTexturePath=packs\\hd\\\n",
     with([](Settings& s) {
         s.gWidth = 1920;
         s.gHeight = 1080;
         s.UseCompatibleZBuffer = 1;
         s.UseSysMemOverlay = 2;
         s.OverlayColourKey = 63519;
         s.DisableWindowsKey = 1;
         s.AnisotropicFiltering = 1;
         s.RefreshRate = 75;
         s.RenderScale = 3;
         s.ShowFrameRate = 1;
         s.FrameLog = 1;
         std::strcpy(s.TexturePath, "packs\\hd\\");
     })},
    {"smaller_than_menu_accepted", "[Main]\ngWidth=640\ngHeight=400\n", with([](Settings& s) {
         s.gWidth = 640;
         s.gHeight = 400;
     })},
    {"negative_and_hex_free", "[Main]\nRefreshRate=-1\nOverlayColourKey=12abc\n", with([](Settings& s) {
         s.RefreshRate = -1;
         // Digits count up to the first other character, so "12abc" is expected to give 12 and not
         // the default.
         s.OverlayColourKey = 12;
     })},
    {"empty_texture_path_uses_default", "[Main]\nTexturePath=\n", Settings{}},
    {"texture_path_cut_to_127",
     "[Main]\nTexturePath=" "0123456789012345678901234567890123456789012345678901234567890123456789"
     "012345678901234567890123456789012345678901234567890123456789XYZ\n",
     with([](Settings& s) {
         // The ini line holds 70 + 60 digits and "XYZ", 133 characters; the expected text is its
         // first 70 + 57 = 127.
         std::strcpy(s.TexturePath, "0123456789012345678901234567890123456789012345678901234567890123456789"
                                 "012345678901234567890123456789012345678901234567890123456");
     })},
    // A key name, read like the game's own key settings: letter case free; a
    // name that is no key gives none.
    {"reload_key_named", "[Main]\nReloadKey=f5\n", with([](Settings& s) {
         s.ReloadKey = 0x74;
         std::strcpy(s.ReloadKeyName, "f5");
     })},
    {"reload_key_letter", "[Main]\nReloadKey=R\n", with([](Settings& s) {
         s.ReloadKey = 'R';
         std::strcpy(s.ReloadKeyName, "R");
     })},
    {"reload_key_unknown_is_none", "[Main]\nReloadKey=F99\n", with([](Settings& s) {
         // ReloadKey keeps its default 0 here, while the name keeps the text as written.
         std::strcpy(s.ReloadKeyName, "F99");
     })},
};

class SettingsTable : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTable, ReadsKeysAndDefaults)
{
    // Declared before inFolder, so it is destroyed after it.
    TestFolder folder;
    if (GetParam().ini)
        folder.write("morva.ini", GetParam().ini);
    CurrentDirectory inFolder(folder.path());

    // Junk in the global settings first: in the "no_file" row a reader that left gWidth alone
    // would show 12345 instead of 800.
    settings = with([](Settings& s) { s.gWidth = s.gHeight = s.RefreshRate = 12345; });
    readSettings();

    const Settings& want = GetParam().expected;
// Expanded once per entry of the settings list; the fallback is ignored and the name is printed on
// failure.
#define MORVA_EXPECT_SETTING(name, fallback) EXPECT_EQ(settings.name, want.name) << #name;
    MORVA_INTEGER_SETTINGS(MORVA_EXPECT_SETTING)
#undef MORVA_EXPECT_SETTING
    EXPECT_STREQ(settings.TexturePath, want.TexturePath);
    EXPECT_EQ(settings.ReloadKey, want.ReloadKey);
    EXPECT_STREQ(settings.ReloadKeyName, want.ReloadKeyName);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsTable, testing::ValuesIn(settingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsDefaults, MatchTheSampleIni)
{
    // The table compares against Settings{} itself, so a changed default would pass there; the
    // literals here catch it.
    Settings defaults;
    EXPECT_EQ(defaults.gWidth, 800);
    EXPECT_EQ(defaults.gHeight, 600);
    EXPECT_STREQ(defaults.TexturePath, "res\\morva\\");
    EXPECT_STREQ(defaults.TexturePath, defaultTexturePath);
    EXPECT_EQ(defaults.Thief2Extensions, 0);
    EXPECT_EQ(defaults.ReloadKey, 0) << "no reload key unless asked for";
}

}  // namespace
