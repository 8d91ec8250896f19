// The backups a launch makes in the game folder: one that is already there
// is never overwritten, a file is not changed without its backup, and a
// batch file the launch made goes again.
#include "tests/launch/clientlauncher_fixture.h"

namespace zul::test {
namespace {

TEST_F(ClientLauncherTest, AnExistingBackupIsNeverOverwrittenNorItsFileChanged)
{
    FakeDOSBox();
    struct Case {
        const char *what;
        std::map<std::string, std::string> files;  // in the game folder before the launch
        std::function<void(TKEZData &)> set;
        int code;
    } cases[] = {
        {"type 2 configuration",
         {{"SETUP.CFG", "NET=0\r\n"}, {"SETUP.BAK", "an older backup"}},
         [](TKEZData &g) {
             g.SetBoolValue("EditConfigFile", true);
             g.SetIntValue("ConfigFileType", 2);
             g.SetStringValue("ConfigFileName", "SETUP.CFG");
             g.SetStringValue("ConfigFields", "NET=1");
         },
         0},
        {"type 5 setup file",
         {{"SETUP.DAT", std::string("\1\2\3\4\5\6", 6)}, {"SETUP.BAK", "an older backup"}},
         [](TKEZData &g) {
             g.SetBoolValue("EditConfigFile", true);
             g.SetIntValue("ConfigFileType", 5);
             g.SetStringValue("ConfigFileName", "SETUP.DAT");
         },
         0},
        {"batch file",
         {{"GO.BAT", "@echo mine\r\n"}, {"GO.BAT.BAK", "an older backup"}},
         [](TKEZData &g) {
             // The taken backup name here adds .BAK to the whole name, GO.BAT.BAK, while the
             // configuration cases swap the extension, as in SETUP.CFG and SETUP.BAK.
             g.SetBoolValue("CreateBAT", true);
             g.SetStringValue("BATFilename", "GO.BAT");
         },
         lrcCopyFailed},
        {"DeuSF WAD",
         {{"DOOM.WAD", "IWAD"}, {"DOOM.WAD.BAK", "an older backup"}},
         [](TKEZData &g) {
             g.SetBoolValue("AllowDeuSF", true);
             g.SetBoolValue("RequiresDeuSF", true);
             g.SetStringValue("DeuSFMerges", "X.WAD");
             g.SetStringValue("DeuSFWAD", "DOOM.WAD");
         },
         lrcCopyFailed},
    };
    // The DeuSF case gets its helper programs so that it fails over the backup; the message check
    // below confirms that reason.
    WriteFile(Program + "etc/CWSDPMI.EXE", "cwsdpmi");
    WriteFile(Program + "etc/exe_hacks/DEUSF.EXE", "deusf");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder so one case's files cannot meet the next; WriteFile creates it again.
        std::filesystem::remove_all(Game);
        for (const auto &[name, data] : c.files)
            WriteFile(Game + name, data);
        auto doc = Document();
        c.set(*doc->GetObjectValue("Game"));
        TLaunchResult r = Launch(std::move(doc));
        EXPECT_EQ(r.Code, c.code) << r.Msg;
        if (c.code != 0) {
            EXPECT_NE(r.Msg.find("already exists; move it away and launch again."), std::string::npos) << r.Msg;
        }
        auto after = Snapshot(Game);
        // Looks only at the files the case put there. A deleted one reads as an empty string from
        // the map and so fails as well.
        for (const auto &[name, data] : c.files)
            EXPECT_EQ(after[name], data) << name;
    }
}

TEST_F(ClientLauncherTest, ABatchFileTheLaunchMadeIsRemovedAfterTheGame)
{
    std::string out = FakeDOSBox("ls -1 '" + Game + "' > '" + dir.File("dosbox-out") + "/during.txt'");
    auto doc = Document();
    doc->GetObjectValue("Game")->SetBoolValue("CreateBAT", true);
    doc->GetObjectValue("Game")->SetStringValue("BATFilename", "GO.BAT");
    const auto before = Snapshot(Game);
    TLaunchResult r = Launch(std::move(doc));
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_NE(ReadFile(out + "/during.txt").find("GO.BAT"), std::string::npos);
    EXPECT_EQ(Snapshot(Game), before);
}

} // namespace
} // namespace zul::test
