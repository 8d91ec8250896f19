// What a launch brings into the game folder, what the game sees while it
// runs, and the undo that leaves the folder as it was.
#include "tests/launch/clientlauncher_fixture.h"

#include "platform/ini.h"

namespace zul::test {
namespace {

// Runs two launches over one seeded folder. Edits made for the run can't be read afterwards
// because the launch undoes them, so each file is checked twice: through a copy taken while the
// fake DOSBox runs, and through a folder snapshot compared with the one taken before the first
// launch.
TEST_F(ClientLauncherTest, PatchesConfigAndBatchFileAreInPlaceDuringTheRunAndUndoneAfterIt)
{
    WriteFile(Game + "DOOM.EXE", "doom");
    WriteFile(Game + "DOOM.WAD", "iwad");
    WriteFile(Game + "default.cfg", "mouse_sensitivity\t\t5\r\njoyb_speed\t\t31\r\n");
    WriteFile(Game + "GAME.BAT", "old batch\r\n");
    WriteFile(Program + "etc/exe_hacks/DEHACKED.EXE", "dehacked");
    WriteFile(Program + "etc/exe_hacks/DEUSF.EXE", "deusf");
    WriteFile(Program + "etc/CWSDPMI.EXE", "dpmi");
    // These shell lines run as part of the fake DOSBox, while the patched files are still in
    // place. The copies land outside the game folder, so they outlive the undo and don't disturb
    // the snapshots.
    std::string out = FakeDOSBox("cp '" + Game + "default.cfg' '" + dir.File("dosbox-out") + "/default.cfg'\n" +
                                 "cp '" + Game + "GAME.BAT' '" + dir.File("dosbox-out") + "/GAME.BAT'\n" +
                                 "cp '" + Game + "DEHACKED.INI' '" + dir.File("dosbox-out") + "/DEHACKED.INI'\n");
    // Must come after the seeding and before the first launch, since both launches are compared
    // with this one state.
    auto before = Snapshot(Game);

    auto doc = Document();
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetBoolValue("EditConfigFile", true);
    // The leading backslash is deliberate: the name must still lead to default.cfg directly in the
    // game folder, or the captured copy would keep joyb_speed at 31 instead of 29.
    game.SetStringValue("ConfigFileName", "\\default.cfg");
    game.SetIntValue("ConfigFileType", 4);
    game.SetBoolValue("AutoRun", true);
    game.SetBoolValue("AllowDeHacked", true);
    game.SetBoolValue("RequiresDeHacked", true);
    game.SetStringValue("DeHackedPatches", "FUN.DEH");
    game.SetStringValue("DeHackedExe", "DOOM.EXE");
    game.SetBoolValue("AllowDeuSF", true);
    game.SetBoolValue("RequiresDeuSF", true);
    game.SetStringValue("DeuSFMerges", "FUN.WAD");
    game.SetStringValue("DeuSFWAD", "DOOM.WAD");
    game.SetBoolValue("HasMaps", true);
    game.SetBoolValue("WriteMapFile", true);
    game.SetStringValue("MapFileName", "MAPS.TXT");
    game.SetStringValue("MapFileContents", "E1M1\nE1M2");
    TLaunchResult r = Launch(std::move(doc));
    ASSERT_EQ(r.Code, 0) << r.Msg;

    // During the run.
    EXPECT_EQ(ReadFile(out + "/default.cfg"), "mouse_sensitivity\t\t5\r\njoyb_speed\t\t29\r\n");
    EXPECT_EQ(ReadFile(out + "/DEHACKED.INI"), "editname=DOOMHACK.EXE\r\nnormalname=DOOM.EXE\r\npatchdir=C:\\\r\n");
    std::string files = ReadFile(out + "/files.txt");
    // The listing was made during the run, so it can show names that are gone by now: the program
    // under its patched name, the map file, the backup of the merged WAD and the launch's own
    // configuration file.
    for (const char *f : {"DOOMHACK.EXE", "MAPS.TXT", "DOOM.WAD.BAK", "zul-77.conf"})
        EXPECT_NE(files.find(f), std::string::npos) << f;
    std::string conf = ReadFile(out + "/conf.txt");
    EXPECT_NE(conf.find("DEHACKED.EXE -reload -load FUN.DEH"), std::string::npos);
    EXPECT_NE(conf.find("deusf.exe -merge FUN.WAD"), std::string::npos);

    // After it: only the support programs stay.
    auto after = Snapshot(Game);
    // A count of 1 proves that the support program was copied in and kept. Erasing it from the
    // snapshot also lets the rest be compared with the state before the launch, where none of the
    // three existed.
    for (const char *support : {"DEHACKED.EXE", "DEUSF.EXE", "CWSDPMI.EXE"}) {
        EXPECT_EQ(after.erase(support), 1u) << support;
    }
    EXPECT_EQ(after, before);

    // A game started through its own batch file: rewritten for the run, restored after it.
    doc = Document();
    // The document is new, so the patch and merge settings of the first launch don't carry over.
    // The expected batch file holds the program line first and the ExtraExes line after it,
    // replacing "old batch".
    doc->GetObjectValue("Game")->SetBoolValue("CreateBAT", true);
    doc->GetObjectValue("Game")->SetStringValue("BATFilename", "GAME.BAT");
    doc->GetObjectValue("Game")->SetStringValue("ExtraExes", "ECHO done");
    r = Launch(std::move(doc));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(ReadFile(out + "/GAME.BAT"), "DOOM.EXE\r\nECHO done\r\n");
    EXPECT_NE(ReadFile(out + "/files.txt").find("GAME.BAT.BAK"), std::string::npos);
    EXPECT_NE(ReadFile(out + "/conf.txt").find("call GAME.BAT"), std::string::npos);
    after = Snapshot(Game);
    // The support programs are still there from the first launch, while the snapshot in before is
    // older than that, so they have to be taken out again.
    for (const char *support : {"DEHACKED.EXE", "DEUSF.EXE", "CWSDPMI.EXE"})
        after.erase(support);
    EXPECT_EQ(after, before);
}

// The web service refuses the room connection, which must end the launch with code 126 and the
// service's own message. The service's number 2063 isn't the launch code.
TEST_F(ClientLauncherTest, GameRoomConnectionFailureLeavesTheConfigurationAsItWas)
{
    WriteFile(Game + "SETUP.CFG", "NET=0\r\n");
    FakeDOSBox();
    auto before = Snapshot(Game);
    svc.AnswerJSON("PUT", "/api/zul/gameroom/connect", ZulFail(2063, "Room not available"));
    auto doc = Document();
    doc->GetObjectValue("Server")->SetBoolValue("IsP2P", true);
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetBoolValue("EditConfigFile", true);
    game.SetStringValue("ConfigFileName", "SETUP.CFG");
    game.SetIntValue("ConfigFileType", 2);
    // An edit that leaked would be visible, because these fields ask for NET=1 where the file
    // holds NET=0. The snapshot check accepts either way of getting there: no edit made, or one
    // made and undone.
    game.SetStringValue("ConfigFields", "NET=1<br>NODES=4");
    TKEZData roomData(R"({"ID":"room-1","GameID":5,"MaxNodes":4,"IsP2P":true})");
    auto room = std::make_shared<TZULGameRoom>(roomData);
    TLaunchResult r = Launch(std::move(doc), cmMultiplayer, nullptr, room);
    EXPECT_EQ(r.Code, 126);
    EXPECT_EQ(r.Msg, "Room not available");
    EXPECT_EQ(Snapshot(Game), before);
    EXPECT_FALSE(room->GameRunning());
    EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 0u);
}

// The first launch covers copies requested by a flag, the second an explicit list. List entries
// are source=target, with the source looked up in the program's etc folder and the target in the
// game folder.
TEST_F(ClientLauncherTest, CopyListCopiesEveryEntryInOrderAndStopsAtTheFirstFailure)
{
    WriteFile(Program + "etc/A.TXT", "a");
    WriteFile(Program + "etc/BUILDMFX.EXE", "mfx");
    WriteFile(Program + "etc/NOVERT.COM", "novert");
    FakeDOSBox();
    auto doc = Document();
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetBoolValue("BuildMouseFix", true);
    game.SetBoolValue("NoVerticalMouse", true);
    TLaunchResult r = Launch(std::move(doc));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(ReadFile(Game + "BUILDMFX.EXE"), "mfx");
    EXPECT_EQ(ReadFile(Game + "NOVERT.COM"), "novert");

    doc = Document();
    // NOPE has no source file, so the third entry fails. The first two copies stay in place, the
    // fourth is not attempted, and the launch ends with 116.
    doc->GetObjectValue("Game")->SetStringValue("CopyFiles", "A.TXT=A1.TXT,A.TXT=sub/A2.TXT,NOPE=X,A.TXT=A3.TXT");
    // Made beforehand so that the entry for sub/A2.TXT cannot be the one that fails.
    std::filesystem::create_directories(Game + "sub");
    r = Launch(std::move(doc));
    EXPECT_EQ(r.Code, 116);
    EXPECT_EQ(ReadFile(Game + "A1.TXT"), "a");
    EXPECT_EQ(ReadFile(Game + "sub/A2.TXT"), "a");
    EXPECT_FALSE(std::filesystem::exists(Game + "A3.TXT"));
    EXPECT_TRUE(GameLogHas("SYSTEM ERROR: ["));
}

TEST_F(ClientLauncherTest, OverlayFilesAreCopiedBackOrDeletedByTheirMarkers)
{
    std::string custom = host->GetGameCustomPath(5);
    // The quotes close before $f so that the shell expands it, which needs custom to end in a
    // separator. Each file holds its own name plus the newline from echo, hence "A.SAV\n" below.
    FakeDOSBox("mkdir -p '" + custom + "'; for f in A.SAV B.SAV C.TMP; do echo $f > '" + custom + "'$f; done");
    auto doc = Document();
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetBoolValue("MountModFolderAsDrive", true);
    game.SetBoolValue("MountAsOverlay", true);
    game.SetBoolValue("HasMods", true);
    // A marker stays in force until the next one: B.SAV has none of its own and is copied back
    // under the [C] of A.SAV, while [D] makes C.TMP go without a copy.
    game.SetStringValue("DeleteFromOverlay", "[C]A.SAV,B.SAV,[D]C.TMP");
    TLaunchResult r = Launch(std::move(doc));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(ReadFile(Game + "A.SAV"), "A.SAV\n");
    EXPECT_EQ(ReadFile(Game + "B.SAV"), "B.SAV\n");
    EXPECT_FALSE(std::filesystem::exists(Game + "C.TMP"));
    // Copying back also clears the overlay folder, so none of the three may remain there,
    // whichever marker applied.
    for (const char *f : {"A.SAV", "B.SAV", "C.TMP"})
        EXPECT_FALSE(std::filesystem::exists(custom + f)) << f;
    EXPECT_NE(ReadFile(dir.File("dosbox-out/conf.txt")).find("mount C \"" + custom + "\" -t overlay"),
              std::string::npos);
}

TEST_F(ClientLauncherTest, GameConfigurationFileKinds)
{
    std::string out = FakeDOSBox("cp '" + Game + "SETUP.DAT' '" + dir.File("dosbox-out") + "/SETUP.DAT' 2>/dev/null");
    // Strings with zero bytes are built with an explicit length; without it "\1\2\3\4\0\6" would
    // end after four bytes. The Tekwar rows differ by mode: in single player the fifth byte goes
    // from 9 to 0 for the run and back to 9 afterwards, in a setup run it stays 9. The INI and CD
    // rows keep their result after the run.
    struct Case {
        std::string what;
        int type;
        std::string fields;
        TZULClientLauncherMode mode;
        std::string before;  // the file before; "" for none
        std::string during;  // SETUP.DAT as the game saw it; "" to skip
        std::string after;
    } cases[] = {
        {"INI values", 1, "section=Network,Name=Kai,\"Title=Big Game\"", cmSinglePlayer, "[Network]\r\nName=Old\r\n", "",
         "[Network]\r\nName=Kai\r\nTitle=Big Game\r\n"},
        {"INI keys", 3, "Sound=Music", cmSinglePlayer, "", "", "[Sound]\nMusic=\n"},
        {"Tekwar single player", 5, "4", cmSinglePlayer, std::string("\1\2\3\4\x09\6", 6), std::string("\1\2\3\4\0\6", 6),
         std::string("\1\2\3\4\x09\6", 6)},
        {"Tekwar setup run", 5, "4", cmSetup, std::string("\1\2\3\4\x09\6", 6), std::string("\1\2\3\4\x09\6", 6),
         std::string("\1\2\3\4\x09\6", 6)},
        {"CD record type 9", 9, "", cmSinglePlayer, "", "E:" + std::string(1, '\0'), "E:" + std::string(1, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Both the file and the captured copy of the previous case must go, or a stale copy could
        // satisfy this one. The error_code overload keeps a missing file from throwing.
        std::filesystem::remove(Game + "SETUP.DAT", ec);
        std::filesystem::remove(out + "/SETUP.DAT", ec);
        if (!c.before.empty())
            WriteFile(Game + "SETUP.DAT", c.before);
        auto doc = Document();
        TKEZData &game = *doc->GetObjectValue("Game");
        game.SetBoolValue("EditConfigFile", true);
        game.SetStringValue("ConfigFileName", "SETUP.DAT");
        game.SetIntValue("ConfigFileType", c.type);
        game.SetStringValue("ConfigFields", c.fields);
        game.SetStringValue("VirtualCD", "e");
        TLaunchResult r = Launch(std::move(doc), c.mode);
        ASSERT_EQ(r.Code, 0) << r.Msg;
        if (!c.during.empty()) {
            EXPECT_EQ(ReadFile(out + "/SETUP.DAT"), c.during);
        }
        EXPECT_EQ(ReadFile(Game + "SETUP.DAT"), c.after);
        EXPECT_FALSE(std::filesystem::exists(Game + "SETUP.BAK"));
    }

    // A read-only file is left alone and the launch goes on.
    WriteFile(Game + "SETUP.DAT", "NET=0\r\n");
    ::chmod((Game + "SETUP.DAT").c_str(), 0444);
    auto doc = Document();
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetBoolValue("EditConfigFile", true);
    game.SetStringValue("ConfigFileName", "SETUP.DAT");
    game.SetIntValue("ConfigFileType", 2);
    game.SetStringValue("ConfigFields", "NET=1");
    TLaunchResult r = Launch(std::move(doc));
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(ReadFile(Game + "SETUP.DAT"), "NET=0\r\n");
    EXPECT_TRUE(GameLogHas("is read-only and will be ignored."));
    ::chmod((Game + "SETUP.DAT").c_str(), 0644);

    // A player count that is not a number is a runtime error; nothing stays changed.
    doc = Document();
    // The file is writable again at this point, so the failure comes from the field "four" and not
    // from the read-only check above.
    doc->GetObjectValue("Game")->SetBoolValue("EditConfigFile", true);
    doc->GetObjectValue("Game")->SetStringValue("ConfigFileName", "SETUP.DAT");
    doc->GetObjectValue("Game")->SetIntValue("ConfigFileType", 5);
    doc->GetObjectValue("Game")->SetStringValue("ConfigFields", "four");
    doc->GetObjectValue("Server")->SetBoolValue("IsP2P", true);
    r = Launch(std::move(doc), cmMultiplayer);
    EXPECT_EQ(r.Code, 200);
    // rfind with position 0 tests only the start of the message, leaving the text inside the
    // brackets open.
    EXPECT_EQ(r.Msg.rfind("RUNTIME ERROR: [", 0), 0u) << r.Msg;
    EXPECT_EQ(ReadFile(Game + "SETUP.DAT"), "NET=0\r\n");
}

} // namespace
} // namespace zul::test
