/*
 * Checks how DOSBox settings kept as JSON become the entries of a DOSBox configuration file. The
 * writer tests build a launch document and a client record with the two helpers below, let the
 * writer edit a file in a temporary folder, and read that file back through an ini reader or
 * compare it byte for byte. The option lists that supply many of the defaults are loaded once from
 * the source tree and shared through a pointer in the client record. The remaining tests cover the
 * settings record itself, telling DOSBox flavours apart by their version text, naming the
 * configuration file and recognising known builds.
 */
#include "service/clienttypes_dosbox.h"

#include "foundation/KEZLogger.h"
#include "platform/fileio.h"
#include "platform/ini.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <strings.h>
#include <thread>
#include <unistd.h>

using namespace zul;
using zul::test::TTempDir;
namespace fs = std::filesystem;

namespace {

// Points into the source tree, so a change to the option file there is tested directly and not
// through a copy.
const std::string OptionsFile = std::string(ZUL_SOURCE_DIR) + "/data/conf/dosboxsettings_staging.json";

// Loads the file on the first call and keeps the object until the process ends. Client records
// hold its address, so it has to outlive each of them.
TDOSBoxSettingsOptions &Options()
{
    static TDOSBoxSettingsOptions options(OptionsFile);
    return options;
}

// Fixed values that the expected paths below are built from: UserPath and SelectedProfileID give
// "/home/u/.zulclient/users/42/capture/7/", and ProgramPath gives "/opt/zul/dosbox/" and
// "/opt/zul/etc/mt32-roms/". Changing one here means changing those expectations too.
TDOSBoxINIClient Client(bool setupWindowed = false)
{
    TDOSBoxINIClient c;
    c.UserPath = "/home/u/.zulclient/users/42";
    c.SelectedProfileID = 7;
    // A plain pointer to the shared lists; a test may point it at its own object, as the missing
    // file test does.
    c.Options = &Options();
    c.RunGameSetupWindowed = setupWindowed;
    c.ProgramPath = "/opt/zul";
    return c;
}

// A launch document with the given "DOSBoxSettings" members (JSON text
// without braces) and relay type.
std::unique_ptr<TKEZData> Launch(const std::string &settings, int relayType = 1)
{
    // The settings text is pasted between the braces as it is, so it must be a valid list of JSON
    // members or empty, which gives an empty settings object. The game ID 77 comes back in the
    // mapper file name, "mapper-77-STAGING.map".
    return std::make_unique<TKEZData>("{\"ID\":\"net1\",\"Game\":{\"ID\":77},\"Server\":{\"RelayType\":" +
                                      std::to_string(relayType) + "},\"DOSBoxSettings\":{" + settings + "}}");
}

} // namespace

// A default is valid when its own list knows it. GetSettingName gives empty text for a value it
// can't find, so a non-empty name proves that the default is one of the choices.
TEST(DOSBoxSettingsOptions, ShippedFileHasEveryListWithAValidDefault)
{
    TDOSBoxSettingsOptions &o = Options();
    ASSERT_TRUE(o.Loaded()) << o.LastError();
    for (int i = 0; i < DOSBOX_OPTION_COUNT; ++i) {
        // The cast relies on the option indexes running from 0 to DOSBOX_OPTION_COUNT - 1 without
        // gaps. DOSBoxOptionFields is indexed the same way, so both must keep the same order.
        auto list = TDOSBoxOptionIndex(i);
        TKEZData *opts = o.GetOptions(list);
        ASSERT_GT(opts->Count(), 0) << DOSBoxOptionFields[i];
        std::string def = o.GetDefaultValue(list);
        EXPECT_FALSE(o.GetSettingName(list, def).empty()) << DOSBoxOptionFields[i] << " default " << def;
    }
    // The value is found whatever its letter case, and the name comes back as the file spells it.
    // The unknown value on the next line gives empty text, the result the loop above depends on.
    EXPECT_EQ(o.GetSettingName(DOSBOX_OPTION_Cores, "AUTO"), "Auto");
    EXPECT_EQ(o.GetSettingName(DOSBOX_OPTION_Cores, "nothing"), "");
    EXPECT_EQ(o.GetDefaultValue(DOSBOX_OPTION_VideoHardware), "svga_s3");
}

// The forms find some choices by their place in the list: the number edits
// of the fixed cycles, the custom rate, position and thread texts, the
// synthesizer pages and the "reset to defaults" entries.
TEST(DOSBoxSettingsOptions, ShippedFileKeepsTheChoicesTheFormsFindByPosition)
{
    struct Case {
        TDOSBoxOptionIndex List;
        // Zero-based place in the list. Inserting an entry in the option file ahead of one of
        // these moves it and breaks the row here.
        int Index;
        const char *Value;
    } cases[] = {
        {DOSBOX_OPTION_Cycles, 1, "fixed"},
        {DOSBOX_OPTION_CyclesProtected, 1, "fixed"},
        {DOSBOX_OPTION_HostRates, 3, "custom"},
        {DOSBOX_OPTION_DOSRates, 2, "custom"},
        {DOSBOX_OPTION_Viewport, 0, "fit"},
        {DOSBOX_OPTION_WindowPositions, 1, "custom"},
        {DOSBOX_OPTION_VoodooThreads, 1, "custom"},
        {DOSBOX_OPTION_MIDIDevices, 2, "fluidsynth"},
        {DOSBOX_OPTION_MIDIDevices, 3, "mt32"},
        {DOSBOX_OPTION_WindowResolutions, 0, "default"},
        {DOSBOX_OPTION_FullResolutions, 1, "desktop"},
    };
    TDOSBoxSettingsOptions &o = Options();
    for (const auto &c : cases) {
        TKEZData *opts = o.GetOptions(c.List);
        // Stops before GetItem can reach past the end: a row with index 3 needs at least four
        // entries.
        ASSERT_GT(opts->Count(), c.Index) << DOSBoxOptionFields[c.List];
        EXPECT_EQ(opts->GetItem(c.Index)->GetStringValue("Value"), c.Value) << DOSBoxOptionFields[c.List];
    }
    // Looks at the display name, where the loop above compared the stored value, and accepts any
    // letter case.
    EXPECT_TRUE(strcasecmp(o.GetOptions(DOSBOX_OPTION_VoodooThreads)->GetItem(1)->GetStringValue("Name").c_str(),
                           "custom") == 0);
    // "custom" needs a thread count stored beside it, so it can't serve as the default for a user
    // who has stored nothing.
    EXPECT_NE(o.GetDefaultValue(DOSBOX_OPTION_VoodooThreads), "custom");
    // The writer replaces these two choices with the path in GLShaderFile, so both must stay in
    // the list. The lookups use different letter case on purpose: both spellings have to find
    // their entry.
    EXPECT_EQ(o.GetSettingName(DOSBOX_OPTION_GLShaders, "SHADER FILE"), "Shader File");
    EXPECT_EQ(o.GetSettingName(DOSBOX_OPTION_GLShaders, "user shader file"), "User Shader File");
}

TEST(DOSBoxSettingsOptions, MissingFileIsLoggedAndLeavesDefaultsEmpty)
{
    TTempDir tmp("zul-dbconf");
    std::string log = tmp / "system.log";
    std::string missing = tmp / "nothing.json";
    {
        // The inner block ends the logger's life before the log is read back, so nothing it might
        // still hold can be missed.
        TKEZLogger logger(TKEZLogger::ltFile, log, llError, true);
        TDOSBoxSettingsOptions o(missing, &logger);
        EXPECT_FALSE(o.Loaded());
        // The error has to name the full path, so that a user can tell which file was looked for.
        EXPECT_NE(o.LastError().find(missing), std::string::npos);
        EXPECT_EQ(o.GetDefaultValue(DOSBOX_OPTION_Cores), "");
        // Even without a file the list can be asked for its count: callers get an empty list to
        // work with.
        EXPECT_EQ(o.GetOptions(DOSBOX_OPTION_Cores)->Count(), 0);

        // Text settings then fall back to "" and are written empty.
        auto conf = Launch("");
        TDOSBoxINIClient c = Client();
        // Replaces the shared lists with the unloaded ones. The options object is declared before
        // the client and the writer, so it outlives both.
        c.Options = &o;
        TDOSBoxINISettings w(*conf, c, cmSinglePlayer);
        EXPECT_EQ(w.GetSettingValue(DOSBOX_SETTING_Core), "");
        // The priority entry joins two texts with a space, as in "auto auto". With both of them
        // empty, the space is what remains.
        EXPECT_EQ(w.GetSettingValue(DOSBOX_SETTING_FocusedPriority), " ");
    }
    std::string text;
    ASSERT_TRUE(ReadWholeFile(log, text));
    EXPECT_NE(text.find("nothing.json is missing or unreadable"), std::string::npos) << text;
}

// One row of the table test: what is stored, how the game is started, and the entries to find
// afterwards. Keys that a row doesn't list are not checked, so a row can stay limited to the rule
// it shows.
struct WriterCase {
    const char *Name;
    // Keywords such as "Fixed", "FIT" or "Custom" are recognised in any letter case. Where the
    // keyword itself is written, it keeps the stored spelling, so "FIT" reaches the file as "FIT".
    const char *Settings;
    // The mode can overrule a stored value: PauseWhenInactive true is written as true for single
    // player but as false for multiplayer, where one paused player would hold up the others.
    TZULClientLauncherMode Mode;
    // Counts in setup mode alone. With cmSetup it turns a stored Fullscreen true into false; with
    // cmSinglePlayer the same switch leaves fullscreen at true.
    bool SetupWindowed;
    // In multiplayer rows 2 sets serial1 to "dummy" and leaves ipx false, 1 sets ipx to true and
    // leaves serial1 disabled, and 3 touches neither.
    int RelayType;
    std::vector<std::tuple<const char *, const char *, const char *>> Expect;  // section, key, value
};

// Runs the writer once per row on a fresh file. The rows pair neighbouring cases, so each rule is
// seen both applying and not applying, for example a keyword with and without the custom value
// that belongs to it.
TEST(DOSBoxINISettings, ValueRulesTable)
{
    // The first row stores nothing, so it pins the defaults. Memory sizes of 32 and 64 are written
    // one lower, as 31 and 63, while 16 and 31 stay as they are. "fixed" cycles take NumCycles,
    // 12000 in one row, and fall back to 3000 without it; with "auto" the number is ignored. The
    // chorus and reverb rows show 1 as off, 2 as on, 3 as the custom text and an unknown 7 as
    // empty text, while a missing value gives "auto". A window position of left 300 and top 20
    // becomes "300,20".
    const std::vector<WriterCase> cases = {
        {"defaults", "", cmSinglePlayer, false, 0,
         {{"sdl", "fullscreen", "true"}, {"render", "aspect", "auto"}, {"sdl", "vsync", "auto"},
          {"sdl", "vsync_skip", "7000"}, {"dosbox", "machine", "svga_s3"}, {"sdl", "output", "opengl"},
          {"render", "glshader", "crt-auto"}, {"sdl", "fullresolution", "desktop"},
          {"sdl", "windowresolution", "default"}, {"cpu", "core", "auto"}, {"cpu", "cputype", "auto"},
          {"cpu", "cpu_cycles", "3000"}, {"cpu", "cpu_cycles_protected", "60000"}, {"joystick", "timed", "true"},
          {"joystick", "autofire", "false"}, {"joystick", "deadzone", "10"}, {"speaker", "pcspeaker", "impulse"},
          {"mixer", "nosound", "false"}, {"mixer", "rate", "48000"}, {"fluidsynth", "soundfont", "default.sf2"},
          {"fluidsynth", "fsynth_reverb", "auto"}, {"fluidsynth", "fsynth_chorus", "auto"},
          {"sblaster", "sbmixer", "true"}, {"gus", "gus", "false"}, {"mouse", "mouse_sensitivity", "100"},
          {"mouse", "mouse_capture", "onstart"}, {"mouse", "mouse_raw_input", "true"}, {"dosbox", "memsize", "31"},
          {"dos", "xms", "true"}, {"sdl", "priority", "auto auto"}, {"sdl", "display", "0"},
          {"sdl", "window_decorations", "true"}, {"sdl", "host_rate", "auto"}, {"sdl", "pause_when_inactive", "false"},
          {"sdl", "window_position", "auto"}, {"dosbox", "dos_rate", "default"}, {"render", "viewport", "fit"},
          {"capture", "capture_dir", "/home/u/.zulclient/users/42/capture/7/"},
          {"sdl", "mapperfile", "mapper-77-STAGING.map"}, {"dosbox", "automount", "false"},
          {"dosbox", "startup_verbosity", "quiet"}, {"mt32", "romdir", "/opt/zul/etc/mt32-roms/"},
          {"sblaster", "cms", "auto"}, {"voodoo", "voodoo", "true"}, {"voodoo", "voodoo_threads", "auto"},
          {"mixer", "negotiate", "false"}, {"mixer", "compressor", "on"}, {"mixer", "chorus", "off"},
          {"serial", "serial1", "disabled"}, {"serial", "serial4", "disabled"}, {"ipx", "ipx", "false"}}},
        {"cycles fixed in any case without a number", R"("Cycles":"Fixed")", cmSinglePlayer, false, 1,
         {{"cpu", "cpu_cycles", "3000"}}},
        {"cycles fixed with a number", R"("Cycles":"fixed","NumCycles":12000)", cmSinglePlayer, false, 1,
         {{"cpu", "cpu_cycles", "12000"}}},
        {"cycles other text as stored", R"("Cycles":"auto","NumCycles":12000)", cmSinglePlayer, false, 1,
         {{"cpu", "cpu_cycles", "auto"}}},
        {"protected cycles", R"("CyclesProtected":"FIXED","NumCyclesProtected":90000)", cmSinglePlayer, false, 1,
         {{"cpu", "cpu_cycles_protected", "90000"}}},
        {"memsize 64", R"("MemSize":64)", cmSinglePlayer, false, 1, {{"dosbox", "memsize", "63"}}},
        {"memsize 32", R"("MemSize":32)", cmSinglePlayer, false, 1, {{"dosbox", "memsize", "31"}}},
        {"memsize 31", R"("MemSize":31)", cmSinglePlayer, false, 1, {{"dosbox", "memsize", "31"}}},
        {"memsize 16", R"("MemSize":16)", cmSinglePlayer, false, 1, {{"dosbox", "memsize", "16"}}},
        {"viewport fit", R"("Viewport":"FIT","ViewportCustom":"800x600")", cmSinglePlayer, false, 1,
         {{"render", "viewport", "FIT"}}},
        {"viewport custom", R"("Viewport":"relative","ViewportCustom":"relative 80% 90%")", cmSinglePlayer, false, 1,
         {{"render", "viewport", "relative 80% 90%"}}},
        {"viewport custom missing", R"("Viewport":"fixed")", cmSinglePlayer, false, 1, {{"render", "viewport", ""}}},
        {"aspect off whatever Aspect says", R"("KeepAspect":false,"Aspect":"stretch")", cmSinglePlayer, false, 1,
         {{"render", "aspect", "off"}}},
        {"aspect kept by default", R"("Aspect":"stretch")", cmSinglePlayer, false, 1,
         {{"render", "aspect", "stretch"}}},
        {"sound off", R"("Sound":false)", cmSinglePlayer, false, 1, {{"mixer", "nosound", "true"}}},
        {"fluidsynth three-way", R"("FSChorus":3,"FSChorusCustom":"x y","FSReverb":1)", cmSinglePlayer, false, 1,
         {{"fluidsynth", "fsynth_chorus", "x y"}, {"fluidsynth", "fsynth_reverb", "off"}}},
        {"fluidsynth on", R"("FSChorus":2,"FSReverb":7)", cmSinglePlayer, false, 1,
         {{"fluidsynth", "fsynth_chorus", "on"}, {"fluidsynth", "fsynth_reverb", ""}}},
        {"sound font file", R"("SoundFont":1,"SoundFontFile":"gm.sf2")", cmSinglePlayer, false, 1,
         {{"fluidsynth", "soundfont", "gm.sf2"}}},
        {"sound font with volume", R"("SoundFont":1,"SoundFontFile":"gm.sf2","SoundFontVolumeScale":50)",
         cmSinglePlayer, false, 1, {{"fluidsynth", "soundfont", "gm.sf2 50"}}},
        {"relay serial", "", cmMultiplayer, false, 2, {{"serial", "serial1", "dummy"}, {"ipx", "ipx", "false"}}},
        {"relay ipx", "", cmMultiplayer, false, 1, {{"serial", "serial1", "disabled"}, {"ipx", "ipx", "true"}}},
        {"relay other", "", cmMultiplayer, false, 3, {{"serial", "serial1", "disabled"}, {"ipx", "ipx", "false"}}},
        {"setup windowed", R"("Fullscreen":true)", cmSetup, true, 1, {{"sdl", "fullscreen", "false"}}},
        {"setup not windowed", R"("Fullscreen":true)", cmSetup, false, 1, {{"sdl", "fullscreen", "true"}}},
        {"single player ignores setup switch", R"("Fullscreen":true)", cmSinglePlayer, true, 1,
         {{"sdl", "fullscreen", "true"}}},
        {"multiplayer never pauses", R"("PauseWhenInactive":true)", cmMultiplayer, false, 1,
         {{"sdl", "pause_when_inactive", "false"}}},
        {"single player may pause", R"("PauseWhenInactive":true)", cmSinglePlayer, false, 1,
         {{"sdl", "pause_when_inactive", "true"}}},
        {"empty text is missing", R"("VideoHardware":"","Core":"normal")", cmSinglePlayer, false, 1,
         {{"dosbox", "machine", "svga_s3"}, {"cpu", "core", "normal"}}},
        {"window position left then top", R"("WindowPosition":"Custom","WindowPositionTop":20,"WindowPositionLeft":300)",
         cmSinglePlayer, false, 1, {{"sdl", "window_position", "300,20"}}},
        {"custom rates default with a point", R"("HostRate":"custom","DOSRate":"custom")", cmSinglePlayer, false, 1,
         {{"sdl", "host_rate", "23.000"}, {"dosbox", "dos_rate", "24.000"}}},
        {"custom rates as stored", R"("HostRate":"custom","HostRateCustom":"59.94","DOSRate":"custom","DOSRateCustom":"70")",
         cmSinglePlayer, false, 1, {{"sdl", "host_rate", "59.94"}, {"dosbox", "dos_rate", "70"}}},
        {"shader file", R"("GLShader":"Shader File","GLShaderFile":"/s/crt.glsl")", cmSinglePlayer, false, 1,
         {{"render", "glshader", "/s/crt.glsl"}}},
        {"user shader file", R"("GLShader":"user shader file","GLShaderFile":"mine")", cmSinglePlayer, false, 1,
         {{"render", "glshader", "mine"}}},
        {"cms off", R"("CMSEmulation":1)", cmSinglePlayer, false, 1, {{"sblaster", "cms", "false"}}},
        {"cms on", R"("CMSEmulation":5)", cmSinglePlayer, false, 1, {{"sblaster", "cms", "true"}}},
        {"voodoo threads custom", R"("VoodooThreads":"custom","VoodooThreadsCustom":"8")", cmSinglePlayer, false, 1,
         {{"voodoo", "voodoo_threads", "8"}}},
        {"voodoo threads custom missing", R"("VoodooThreads":"custom")", cmSinglePlayer, false, 1,
         {{"voodoo", "voodoo_threads", "auto"}}},
        {"speaker off and on", R"("PCSpeaker":false,"PCSpeakerModel":"discrete")", cmSinglePlayer, false, 1,
         {{"speaker", "pcspeaker", "none"}}},
        {"speaker model", R"("PCSpeaker":true,"PCSpeakerModel":"discrete")", cmSinglePlayer, false, 1,
         {{"speaker", "pcspeaker", "discrete"}}},
        {"switch texts", R"("MouseAutoLock":false,"Compressor":false)", cmSinglePlayer, false, 1,
         {{"mouse", "mouse_capture", "onclick"}, {"mixer", "compressor", "off"}}},
        {"priorities", R"("FocusedPriority":"higher","UnfocusedPriority":"lowest")", cmSinglePlayer, false, 1,
         {{"sdl", "priority", "higher lowest"}}},
        {"integers as stored", R"("VSyncSkip":0,"JoystickDeadzone":25,"Display":2,"Transparency":50)",
         cmSinglePlayer, false, 1,
         {{"sdl", "vsync_skip", "0"}, {"joystick", "deadzone", "25"}, {"sdl", "display", "2"},
          {"sdl", "transparency", "50"}}},
    };
    TTempDir tmp("zul-dbconf");
    for (const auto &c : cases) {
        // Adds the row's name to each failure message inside the loop, since all rows share the
        // same check lines.
        SCOPED_TRACE(c.Name);
        auto conf = Launch(c.Settings, c.RelayType);
        TDOSBoxINISettings w(*conf, Client(c.SetupWindowed), c.Mode);
        std::string file = tmp / "case.conf";
        // The writer edits an existing file in place, so entries left by the previous row could
        // satisfy or spoil this one. Removing a file that isn't there is no error, which covers
        // the first row.
        fs::remove(file);
        ASSERT_TRUE(w.WriteToIniFile(file)) << w.LastError;
        TMemIniFile ini(file);
        for (auto &[section, key, value] : c.Expect) {
            // Checked apart from the value because some rows expect empty text, such as viewport
            // "fixed" without ViewportCustom. Comparing the text alone might not tell an empty
            // entry from a missing one.
            EXPECT_TRUE(ini.ValueExists(section, key)) << section << "/" << key;
            EXPECT_EQ(ini.ReadString(section, key), value) << section << "/" << key;
        }
    }
}

TEST(DOSBoxINISettings, PathsCyclesAndNoChangeToTheDocument)
{
    auto conf = Launch(R"("Cycles":"fixed","NumCycles":50000)");
    // The whole document as text, compared again at the end of this part: building a writer and
    // asking it for values must leave the caller's document as it was.
    std::string before = conf->AsJSON();
    TDOSBoxINISettings w(*conf, Client(), cmMultiplayer);
    EXPECT_EQ(w.Path(), "/opt/zul/dosbox/");
    EXPECT_EQ(w.CapturePath(), "/home/u/.zulclient/users/42/capture/7/");
    // Cycles is "fixed", so the number counts. NumCycles has no row of its own and reaches the
    // file through the cycles entry, which is why asking for it below gives empty text.
    EXPECT_EQ(w.CPUCycles(), "50000");
    EXPECT_EQ(w.RelayType(), 1);
    EXPECT_EQ(w.GetSettingValue(DOSBOX_SETTING_NumCycles), "");  // not written
    EXPECT_EQ(conf->AsJSON(), before);

    // A document without settings, server or game: every row its default.
    TKEZData bare("{}");
    TDOSBoxINISettings d(bare, Client(), cmSinglePlayer);
    // A missing game ID counts as 0 and still gives a usable file name.
    EXPECT_EQ(d.GetSettingValue(DOSBOX_SETTING_MapperFile), "mapper-0-STAGING.map");
    EXPECT_EQ(d.GetSettingValue(DOSBOX_SETTING_Cycles), "3000");
    EXPECT_EQ(d.RelayType(), 0);
    // Looking up missing members must not create them, so the empty document has to stay empty.
    EXPECT_EQ(bare.AsJSON(), "{}");
}

// A base file edited in place: what the writer does not name stays where it
// was, [autoexec] is replaced by the launcher's lines at the end.
TEST(DOSBoxINISettings, EditsBaseFileInPlaceGolden)
{
    TTempDir tmp("zul-dbconf");
    std::string file = tmp / "zul-net1.conf";
    std::string base;
    // The base file is read from the source tree and copied to the temporary folder, because the
    // writer changes the file it is given.
    ASSERT_TRUE(ReadWholeFile(std::string(ZUL_SOURCE_DIR) + "/tests/service/data/dosbox_base.conf", base));
    ASSERT_TRUE(WriteFileAtomic(file, base));
    // The two raw strings join into one JSON text. Relay type 2 selects the serial connection, so
    // this multiplayer run also exercises the serial1 entry.
    auto conf = Launch(R"("Core":"normal","MemSize":16,"WindowPosition":"custom","WindowPositionLeft":10,)"
                       R"("WindowPositionTop":20,"Sound":false)",
                       2);
    TDOSBoxINISettings w(*conf, Client(), cmMultiplayer);
    ASSERT_TRUE(w.WriteToIniFile(file)) << w.LastError;
    // An empty list of lines must succeed as well. The comparison is made after both calls, so
    // this one may leave nothing behind that the golden file lacks.
    ASSERT_TRUE(TDOSBoxINISettings::AppendAutoexec(file, {}));
    ASSERT_TRUE(TDOSBoxINISettings::AppendAutoexec(file, {"@echo off", "serial1 nullmodem inhsocket:1", "exit"}));
    std::string got, want;
    ASSERT_TRUE(ReadWholeFile(file, got));
    // Not asserted, unlike the reads above: without a readable golden file the test still goes on
    // to the comparison and can save the text it produced.
    ReadWholeFile(std::string(ZUL_SOURCE_DIR) + "/tests/service/data/dosbox_golden.conf", want);
    // The message is joined at compile time, so ZUL_BINARY_DIR has to be defined as a string
    // literal.
    EXPECT_EQ(got, want) << "written to " ZUL_BINARY_DIR "/dosbox_golden.actual.conf";
    // The check above records a failure without leaving the test, so the actual text can still be
    // saved in the build folder and compared with the golden file.
    if (got != want)
        WriteFileAtomic(std::string(ZUL_BINARY_DIR) + "/dosbox_golden.actual.conf", got);
}

// An ini entry ends at its line break. A value holding one would continue as new lines of the
// file: the first case below would open an [autoexec] section, whose lines DOSBox runs as commands
// at start. The writer therefore refuses the whole write and doesn't strip the character.
TEST(DOSBoxINISettings, ControlCharactersAreRefusedAndTheFileIsUntouched)
{
    TTempDir tmp("zul-dbconf");
    std::string file = tmp / "zul-1.conf";
    const std::string base = "[sdl]\nfullscreen=true\n[autoexec]\nmount c /x\n";
    // Within the raw strings the escapes belong to JSON, so the parser and not the compiler
    // produces the characters: line feed, carriage return, code 1 and tab. The last three sit in
    // custom texts, which are used because the setting beside them selects them, for example
    // SoundFont 1 for SoundFontFile.
    for (const char *settings : {R"("VideoHardware":"ega\n[autoexec]\nformat c:")",
                                 R"("Viewport":"fixed","ViewportCustom":"800x600\r")",
                                 R"("SoundFont":1,"SoundFontFile":"a\u0001b")",
                                 R"("Cycles":"fixed","NumCycles":1,"GLShader":"shader file","GLShaderFile":"x\ty")"}) {
        SCOPED_TRACE(settings);
        // Written again for each case, so a file changed by one case can't influence the next.
        ASSERT_TRUE(WriteFileAtomic(file, base));
        auto conf = Launch(settings);
        TDOSBoxINISettings w(*conf, Client(), cmMultiplayer);
        EXPECT_FALSE(w.WriteToIniFile(file));
        EXPECT_NE(w.LastError.find("control character"), std::string::npos) << w.LastError;
        std::string now;
        ASSERT_TRUE(ReadWholeFile(file, now));
        // Compares the whole file: the valid settings of the same document must not be written
        // either.
        EXPECT_EQ(now, base);
    }
    std::string error;
    // The first line is acceptable and the second is not. The unchanged file afterwards shows that
    // the lines are checked before the first one is written. The file still holds the base text
    // from the last round of the loop.
    EXPECT_FALSE(TDOSBoxINISettings::AppendAutoexec(file, {"echo ok", "echo a\r\nformat c:"}, &error));
    EXPECT_NE(error.find("control character"), std::string::npos);
    std::string now;
    ASSERT_TRUE(ReadWholeFile(file, now));
    EXPECT_EQ(now, base);
}

TEST(DOSBoxINISettings, UnwritableFileFails)
{
    TTempDir tmp("zul-dbconf");
    // An ordinary file stands where the path needs a folder. This makes writing fail even for a
    // user whom file permissions would not stop.
    ASSERT_TRUE(WriteFileAtomic(tmp / "notafolder", ""));
    std::string file = tmp / "notafolder/zul-1.conf";
    auto conf = Launch("");
    TDOSBoxINISettings w(*conf, Client(), cmMultiplayer);
    EXPECT_FALSE(w.WriteToIniFile(file));
    EXPECT_NE(w.LastError.find(file), std::string::npos) << w.LastError;
    // The error text is an optional argument; the result alone reports the failure here.
    EXPECT_FALSE(TDOSBoxINISettings::AppendAutoexec(file, {"exit"}));
}

// The name is the folder, "zul-", the ID and ".conf". The ID must stay a single path component, or
// the file could end up outside the game's folder.
TEST(DOSBoxINISettings, ConfigurationFileNameIsOneSafeComponent)
{
    EXPECT_EQ(TDOSBoxINISettings::ConfFileName("/games/doom/", "abc-123"), "/games/doom/zul-abc-123.conf");
    // Refused IDs give empty text, so a caller has to test for that before using the name. Both
    // kinds of slash are refused, as are "..", a line break and an empty ID.
    for (const char *bad : {"", "../../x", "a/b", "a\\b", "..", "x\ny", "/etc/passwd"})
        EXPECT_EQ(TDOSBoxINISettings::ConfFileName("/games/doom/", bad), "") << bad;
}

TEST(DOSBoxSettings, HeldCopyPropertiesAndRecordValues)
{
    // MemSize is stored as text here and must still read as the number 16.
    TKEZData src(R"({"Fullscreen":true,"MemSize":"16","ScreenSaver":"block","Core":""})");
    TDOSBoxSettings s(src);
    src.SetBoolValue("Fullscreen", false);  // a copy is held
    EXPECT_TRUE(s.Fullscreen());
    EXPECT_EQ(s.MemSize(), 16);
    EXPECT_EQ(s.Screensaver(), "block");
    // The record knows no defaults: a missing switch reads as false and a missing number as 0. The
    // writer differs, since it keeps the aspect when KeepAspect is missing.
    EXPECT_FALSE(s.KeepAspect());
    EXPECT_EQ(s.NumCycles(), 0);
    s.SetInteger(DOSBOX_SETTING_NumCycles, 9000);
    TKEZData record;
    // Puts the held settings under the "DOSBoxSettings" member of the given document, including
    // the number set just before.
    s.AddDataToJSON(record);
    EXPECT_EQ(record.GetObjectValue("DOSBoxSettings")->GetIntValue("NumCycles"), 9000);
    // Replaces the held settings and doesn't merge them: Fullscreen was true until now and reads
    // as false because the new document lacks it.
    s.Update(TKEZData(R"({"Core":"simple"})"));
    EXPECT_EQ(s.Core(), "simple");
    EXPECT_FALSE(s.Fullscreen());

    TKEZData game(R"({"ID":3})");
    // These static calls work on a document that contains the settings object, not on the settings
    // themselves. The type of the default decides whether text, a number or a switch is read.
    EXPECT_EQ(TDOSBoxSettings::GetValue(game, DOSBOX_SETTING_Core, "auto"), "auto");
    EXPECT_EQ(TDOSBoxSettings::GetValue(game, DOSBOX_SETTING_MemSize, 31), 31);
    EXPECT_FALSE(game.KeyExists("DOSBoxSettings"));  // reading adds nothing
    // The first write creates the settings object that the game document lacked.
    TDOSBoxSettings::SetValue(game, DOSBOX_SETTING_Core, "");
    EXPECT_EQ(TDOSBoxSettings::GetValue(game, DOSBOX_SETTING_Core, "auto"), "auto");  // empty counts as missing
    // For switches and numbers presence decides, not the value: the stored false wins over a
    // default of true, and the stored 0 over 31.
    TDOSBoxSettings::SetValue(game, DOSBOX_SETTING_Fullscreen, false);
    TDOSBoxSettings::SetValue(game, DOSBOX_SETTING_MemSize, 0);
    EXPECT_FALSE(TDOSBoxSettings::GetValue(game, DOSBOX_SETTING_Fullscreen, true));
    EXPECT_EQ(TDOSBoxSettings::GetValue(game, DOSBOX_SETTING_MemSize, 31), 0);  // present, so not the default
    // The empty Core is in the document all the same. Treating it as missing is a rule of reading,
    // not of writing.
    EXPECT_EQ(game.GetObjectValue("DOSBoxSettings")->AsJSON(), R"({"Core":"","Fullscreen":false,"MemSize":0})");
}

// The version number alone doesn't settle it: "staging" may come before or after the number, in
// any letter case. Empty output, as when no version text could be had, counts as Staging.
TEST(DOSBoxFlavour, ToldByTheVersionDOSBoxPrints)
{
    struct Case {
        const char *output;
        TDOSBoxFlavour flavour;
    } cases[] = {
        {"\nDOSBox version 0.74-3, copyright 2002-2019 DOSBox Team.\n", dfDOSBox074},
        {"DOSBox version 0.74-2, copyright 2002-2018 DOSBox Team.", dfDOSBox074},
        {"dosbox-staging, version 0.80.1", dfStaging},
        {"DOSBox Staging version 0.81.0", dfStaging},
        {"DOSBox version 0.82.0-staging", dfStaging},
        {"", dfStaging},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DOSBoxFlavourOfVersion(c.output), c.flavour) << c.output;
}

// For 0.74 each value goes to 0.74's key in 0.74's form, a choice it lacks
// becomes its nearest one with a note, and what it lacks leaves the file.
TEST(DOSBoxINISettings, DOSBox074GetsItsOwnKeysAndChoices)
{
    TTempDir tmp("zul-dbconf");
    const std::string file = tmp / "zul-net1.conf";
    // The base file holds vsync and voodoo entries that 0.74 has no use for, so their removal can
    // be checked below. It also has CRLF line ends, which the writer must cope with.
    ASSERT_TRUE(WriteFileAtomic(file, "[sdl]\r\nvsync=on\r\nfullscreen=true\r\n[voodoo]\r\nvoodoo=true\r\n"));
    // Most of these values have no exact counterpart in 0.74, so they force a translation; "max"
    // for the cycles passes through unchanged.
    auto conf = Launch(R"("Cycles":"max","PCSpeaker":true,"PCSpeakerModel":"impulse","GraphicMode":"texture",)"
                       R"("VideoHardware":"cga_mono","SBOPLMode":"opl3gold","JoystickType":"disabled",)"
                       R"("FocusedPriority":"auto","UnfocusedPriority":"auto","MouseSensitivity":250)");
    TDOSBoxINISettings w(*conf, Client(), cmMultiplayer);
    std::vector<std::string> notes;
    // Calls without a flavour, as in the tests above, write Staging's keys. The notes are
    // collected in the caller's list and don't make the write fail.
    ASSERT_TRUE(w.WriteToIniFile(file, dfDOSBox074, &notes)) << w.LastError;
    EXPECT_EQ(w.Flavour(), dfDOSBox074);
    TMemIniFile ini(file);
    // The translations expected: the speaker model becomes a plain "true", "opl3gold" becomes
    // "opl3", "disabled" becomes "none", and the priorities "auto" and "auto" become
    // "higher,normal", joined by a comma where Staging has a space. The mouse sensitivity moves to
    // [sdl].
    struct Want {
        const char *section, *key, *value;
    } wants[] = {
        {"cpu", "cycles", "max"},          {"speaker", "pcspeaker", "true"},  {"sdl", "output", "surface"},
        {"dosbox", "machine", "cga"},      {"sblaster", "oplmode", "opl3"},   {"joystick", "joysticktype", "none"},
        {"sdl", "priority", "higher,normal"}, {"sdl", "sensitivity", "250"}, {"ipx", "ipx", "true"},
        {"sdl", "mapperfile", "mapper-77-074.map"},
    };
    // The default "(none)" shows up in the failure message when a key is missing, which sets it
    // apart from an empty value.
    for (const Want &x : wants)
        EXPECT_EQ(ini.ReadString(x.section, x.key, "(none)"), x.value) << x.section << " " << x.key;
    // The first two were in the base file and must have been deleted. The cycles and mouse keys
    // are Staging's names for values that went to 0.74's own keys.
    for (auto [section, key] : {std::pair{"sdl", "vsync"}, {"voodoo", "voodoo"}, {"cpu", "cpu_cycles"},
                                {"mouse", "mouse_sensitivity"}, {"speaker", "lpt_dac"}})
        EXPECT_FALSE(ini.ValueExists(section, key)) << section << " " << key;
    // Searches all notes for a piece of text, so neither their order nor further notes matter.
    auto noted = [&](const std::string &part) {
        for (const auto &n : notes)
            if (n.find(part) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(noted("DOSBox 0.74 has no machine=cga_mono; cga is used."));
    EXPECT_TRUE(noted("DOSBox 0.74 has no output=texture; surface is used."));
    EXPECT_TRUE(noted("DOSBox 0.74 has no setting for vsync, "));
}

TEST(DOSBoxBuilds, KnownBuildsAreReadFromTheProgramFolder)
{
    TTempDir tmp("zul-dbbuilds");
    fs::create_directories(tmp / "conf");
    // The list is looked up as conf/dosbox_builds.json below the given folder. The sum is stored
    // in capitals and asked for in small letters, so the comparison must ignore case.
    ASSERT_TRUE(WriteFileAtomic(tmp / "conf/dosbox_builds.json", R"({"Builds":[{"MD5":"C858D033BED23603A8730AF73CEF293A"}]})"));
    EXPECT_TRUE(IsKnownDOSBoxBuild("c858d033bed23603a8730af73cef293a", tmp.Path.string()));
    EXPECT_FALSE(IsKnownDOSBoxBuild("00000000000000000000000000000000", tmp.Path.string()));
    EXPECT_FALSE(IsKnownDOSBoxBuild("", tmp.Path.string()));
    // A folder without a list knows no builds; the answer is false, not an error.
    EXPECT_FALSE(IsKnownDOSBoxBuild("c858d033bed23603a8730af73cef293a", tmp / "nowhere"));
    // The program folder's own list names Debian's build.
    EXPECT_TRUE(IsKnownDOSBoxBuild("c858d033bed23603a8730af73cef293a", std::string(ZUL_SOURCE_DIR) + "/data"));
}
