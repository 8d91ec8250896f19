// A written configuration file run by Debian's DOSBox 0.74, headless: the
// entries 0.74 shares with DOSBox Staging take effect, the appended
// [autoexec] lines run, and no line of ours makes 0.74 refuse the file.
#include "service/clienttypes_dosbox.h"

#include "platform/fileio.h"
#include "platform/ini.h"
#include "tests/support/dosbox_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

using namespace zul;
using namespace zul::test;
namespace fs = std::filesystem;

TEST(DOSBoxConfigSmoke, DOSBox074RunsAWrittenFile)
{
    std::string why;
    // A machine without a usable DOSBox skips the test with the reason given instead of failing
    // it.
    if (!DOSBoxAvailable(&why))
        GTEST_SKIP() << why;

    TDOSBoxInstance dosbox;
    const std::string dir = dosbox.Dir();
    fs::create_directories(dir + "/c");
    // The fullscreen=true and machine=vgaonly of the base file have to give way to false and ega
    // from the settings, while autolock=false has no setting in conf and has to come through
    // unchanged. The table below checks all three.
    const std::string confFile = dir + "/zul-smoke.conf";
    // A base file as the program folder carries it, with a key of 0.74's
    // own that the writer leaves alone.
    ASSERT_TRUE(WriteFileAtomic(confFile, "[sdl]\nfullscreen=true\nautolock=false\n\n[dosbox]\nmachine=vgaonly\n"));

    TDOSBoxSettingsOptions options(std::string(ZUL_SOURCE_DIR) + "/data/conf/dosboxsettings_staging.json");
    ASSERT_TRUE(options.Loaded());
    // The string pieces join into one JSON text, so the comma at the end of a piece is needed.
    // Game ID 5 turns up again in the mapper file name, mapper-5-STAGING.map.
    TKEZData conf(R"({"ID":"smoke","Game":{"ID":5},"Server":{"RelayType":1},"DOSBoxSettings":{)"
                  R"("Fullscreen":false,"VideoHardware":"ega","MemSize":16,"Core":"normal","CPU":"386_prefetch",)"
                  R"("JoystickType":"2axis","JoystickTimed":false,"JoystickSwap34":true,"TandyOption":"on",)"
                  R"("MixerRate":"22050","MixerBlockSize":"2048","MPU401Type":"uart","SBType":"sbpro2",)"
                  R"("SBBaseAddress":"240","SBIRQ":"5","SBDMA":"3","SBHighDMA":"7","SBOPLMode":"opl2",)"
                  R"("SBModifyMixer":false,"GUSEnabled":true,"GUSBaseAddress":"260","GUSIRQ":"7","GUSDMA":"1",)"
                  R"("MemXMS":false,"MemEMS":false,"MemUMB":false,"KeyboardLayout":"us","WaitOnError":false,)"
                  R"("FullscreenResolution":"1024x768","WindowResolution":"800x600","GraphicMode":"opengl"}})");
    TDOSBoxINIClient client;
    client.UserPath = dir + "/user";
    client.SelectedProfileID = 1;
    client.Options = &options;
    client.ProgramPath = dir + "/program";
    TDOSBoxINISettings writer(conf, client, cmMultiplayer);
    ASSERT_TRUE(writer.WriteToIniFile(confFile)) << writer.LastError;
    // An empty list has to succeed and leave the file fit for the second call.
    ASSERT_TRUE(TDOSBoxINISettings::AppendAutoexec(confFile, {}));
    const std::string written = dir + "/written.conf";
    // The order of the lines matters: the mount must come before the change to C:, so that OUT.TXT
    // lands in the host folder c, and the configuration is written out before exit closes DOSBox.
    // Without exit the run would last until the time limit below.
    ASSERT_TRUE(TDOSBoxINISettings::AppendAutoexec(
        confFile, {"@echo off", "mount C \"" + dir + "/c\"", "C:", "echo ZULSMOKE > OUT.TXT",
                   "config -writeconf " + written, "exit"}));

    TDOSBoxRunOptions run;
    run.ConfFile = confFile;
    ASSERT_TRUE(dosbox.Start(run));
    TDOSBoxResult r = dosbox.Wait(60000);
    ASSERT_FALSE(r.TimedOut) << r.Output;
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // Shows that DOSBox read this very file; with another configuration the later checks would say
    // nothing about the writer.
    EXPECT_NE(r.Output.find("Loading primary settings from config file " + confFile), std::string::npos)
        << r.Output;

    // The [autoexec] lines ran.
    std::string out;
    ASSERT_TRUE(ReadWholeFile(dir + "/c/OUT.TXT", out)) << r.Output;
    // Compares just the eight letters, as the DOS echo ends its line with further characters.
    EXPECT_EQ(out.substr(0, 8), "ZULSMOKE");

    // The shared entries took effect: 0.74 writes back what it uses.
    ASSERT_TRUE(fs::exists(written)) << r.Output;
    TMemIniFile used(written);
    // Each row is section, key and the value DOSBox must report. Names can differ from the
    // settings above: VideoHardware becomes machine, and CPU becomes cputype. Rows such as nosound
    // and serial1 have no entry in DOSBoxSettings, so they also pin down values that the user did
    // not choose.
    const std::vector<std::tuple<const char *, const char *, const char *>> shared = {
        {"sdl", "fullscreen", "false"},       {"sdl", "fullresolution", "1024x768"},
        {"sdl", "windowresolution", "800x600"}, {"sdl", "waitonerror", "false"},
        {"sdl", "mapperfile", "mapper-5-STAGING.map"}, {"sdl", "autolock", "false"},
        {"dosbox", "machine", "ega"},         {"dosbox", "memsize", "16"},
        {"render", "aspect", "true"},         {"cpu", "core", "normal"},
        {"cpu", "cputype", "386_prefetch"},
        {"joystick", "joysticktype", "2axis"}, {"joystick", "timed", "false"},
        {"joystick", "swap34", "true"},       {"joystick", "autofire", "false"},
        {"speaker", "pcspeaker", "true"},     {"speaker", "tandy", "on"},
        {"mixer", "nosound", "false"},        {"mixer", "rate", "22050"},
        {"mixer", "blocksize", "2048"},       {"midi", "mpu401", "uart"},
        {"sblaster", "sbtype", "sbpro2"},     {"sblaster", "sbbase", "240"},
        {"sblaster", "irq", "5"},             {"sblaster", "dma", "3"},
        {"sblaster", "hdma", "7"},            {"sblaster", "oplmode", "opl2"},
        {"sblaster", "sbmixer", "false"},     {"gus", "gus", "true"},
        {"gus", "gusbase", "260"},            {"gus", "gusirq", "7"},
        {"gus", "gusdma", "1"},               {"dos", "xms", "false"},
        {"dos", "ems", "false"},              {"dos", "umb", "false"},
        {"dos", "keyboardlayout", "us"},      {"serial", "serial1", "disabled"},
        {"serial", "serial2", "disabled"},    {"ipx", "ipx", "true"},
    };
    for (auto &[section, key, value] : shared)
        EXPECT_EQ(used.ReadString(section, key), value) << section << "/" << key;

    // 0.74 names each value it cannot take, and uses its default instead.
    // Only the entries whose Staging form 0.74 lacks may appear: the
    // blank-separated priority pair (0.74 reports its first part, "active")
    // and the midi device "auto".
    std::set<std::string> refused;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);) {
        // The searched text is 35 characters long, so the name starts at pos + 35 and runs to the
        // next full stop: "variable: mididevice." yields mididevice. With no full stop, substr
        // simply takes the rest of the line.
        auto pos = line.find("is not a valid value for variable: ");
        if (pos != std::string::npos)
            refused.insert(line.substr(pos + 35, line.find('.', pos + 35) - pos - 35));
        // A number out of bounds has its own message and no exception is allowed for it, so one
        // such line fails the test.
        EXPECT_EQ(line.find("outside the range"), std::string::npos) << line;
    }
    // These names are permitted, not required: the loop goes over what was refused, so a run that
    // refuses nothing passes as well.
    const std::set<std::string> expected{"active", "mididevice"};
    for (auto &name : refused)
        EXPECT_TRUE(expected.count(name)) << "0.74 refused " << name << "\n" << r.Output;
}
