// The configuration a launch writes is the one Debian's DOSBox 0.74 reads:
// the launch runs the real DOSBox on a game folder with an awkward name,
// and a batch file in the game asks DOSBox what it took from the file.
#include "tests/launch/clientlauncher_fixture.h"

#include "service/clienttypes_dosbox.h"

namespace zul::test {
namespace {

class DOSBoxConfigurationTest : public ClientLauncherTest {
protected:
    void SetUp() override
    {
        ClientLauncherTest::SetUp();
        std::string why;
        if (!DOSBoxAvailable(&why))
            GTEST_SKIP() << why;
        if (DetectDOSBoxFlavour(DOSBoxProgram()) != dfDOSBox074)
            GTEST_SKIP() << "the DOSBox found is not 0.74";
    }

    // A launch of CHECK.BAT in folder with these settings (called, so that
    // the start-up lines go on to their "exit").
    TLaunchResult LaunchIn(const std::string &folder, const std::string &settings)
    {
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/CHECK.BAT", "config -get cpu cycles > C:\\CYCLES.TXT\r\n"
                                         "config -get speaker pcspeaker > C:\\SPEAKER.TXT\r\n"
                                         "config -get sdl priority > C:\\PRIO.TXT\r\n"
                                         "config -get cpu cputype > C:\\CPU.TXT\r\n");
        auto doc = Document();
        doc->GetObjectValue("Game")->SetStringValue("Path", folder + "/");
        doc->GetObjectValue("Game")->SetStringValue("Exe", "CALL CHECK.BAT");
        doc->GetObjectValue("DOSBoxSettings")->SetAsJSON(settings);
        return Launch(std::move(doc));
    }

    std::string Answer(const std::string &folder, const std::string &name)
    {
        return std::string(TrimBlanks(ReadFile(folder + "/" + name)));
    }

    bool GameLogHasWarning()
    {
        for (const auto &l : host->GameLog.Events())
            if (l.find("is not a valid value") != std::string::npos || l.find("Unknown") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(DOSBoxConfigurationTest, DOSBox074ReadsTheSettingsInItsOwnFormWithoutAWarning)
{
    // Blanks, a percent sign, an apostrophe, a semicolon and non-ASCII
    // letters: all of them a Linux folder may have.
    const std::string folder = dir.File("games/Doom's 100% (Ü; a&b)");
    TLaunchResult r = LaunchIn(folder, R"({"Cycles":"fixed","NumCycles":12345,"PCSpeaker":false,)"
                                       R"("FocusedPriority":"highest","UnfocusedPriority":"lower","CPU":"pentium_mmx",)"
                                       R"("VideoHardware":"svga_s3","GraphicMode":"texture"})");
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(Answer(folder, "CYCLES.TXT"), "12345");
    EXPECT_EQ(Answer(folder, "SPEAKER.TXT"), "false");
    EXPECT_EQ(Answer(folder, "PRIO.TXT"), "highest,lower");
    EXPECT_EQ(Answer(folder, "CPU.TXT"), "pentium_slow");
    EXPECT_TRUE(GameLogHas("DOSBox 0.74 has no cputype=pentium_mmx; pentium_slow is used."));
    EXPECT_TRUE(GameLogHas("DOSBox 0.74 has no setting for "));
    EXPECT_FALSE(GameLogHasWarning());
}

TEST_F(DOSBoxConfigurationTest, FoldersDOSBoxCannotMountAreRefusedBeforeItStarts)
{
    struct Case {
        std::string what;
        std::string folder;
        std::string message;
    } cases[] = {
        {"double quote", dir.File("games/the \"best\" doom"), "holds a double quote, which DOSBox cannot mount."},
        {"too long", dir.File("games/" + std::string(250, 'd')), "has a longer name than DOSBox takes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host->GameLog.Clear();
        TLaunchResult r = LaunchIn(c.folder, "{}");
        EXPECT_EQ(r.Code, 110);
        EXPECT_NE(r.Msg.find(c.message), std::string::npos) << r.Msg;
        EXPECT_FALSE(GameLogHas("Executing DOSBox..."));
        EXPECT_FALSE(std::filesystem::exists(c.folder + "/CYCLES.TXT"));
    }
}

} // namespace
} // namespace zul::test
