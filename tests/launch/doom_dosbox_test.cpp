// Statistics of a Doom deathmatch with Debian's DOSBox: a launch through a
// hosted relay runs the real DOSBox with DOOMSIM.COM, which lays out the
// memory the Doom drivers read and changes it step by step; the driver
// finds the program in DOSBox's memory and reports the frags and the
// level's outcome.
#include "tests/launch/clientlauncher_fixture.h"
#include "tests/launch/dos_programs.h"

#include "foundation/rsamd5.h"
#include "launch/gamedrivers.h"
#include "service/clienttypes_dosbox.h"
#include "tests/netplay/relay_fixture.h"

namespace zul::test {
namespace {

// Opens drivers as the client core does: the registry's class under a
// process inspector, the launch's facts copied in when it attaches, each
// console line handed to the launch with the driver.
class TDriverHost : public TFakeLauncherHost {
public:
    using TFakeLauncherHost::TFakeLauncherHost;

    bool OpenGameDriver(const std::string &driverName, const std::string &program,
                        const std::vector<std::string> &args, TZULClientLauncher &owner, const std::string &workDir,
                        bool captureConsole, const TZULLaunchConsoleLineEvent &lineHandler, bool hideWindow,
                        bool follow) override
    {
        Calls.Add("OpenGameDriver " + driverName);
        TZULGameDriverClass driverClass = FDrivers.GetDriver(driverName);
        if (!driverClass)
            throw std::runtime_error("no such driver");
        auto create = [driverClass](int interval) -> std::unique_ptr<TKEZProcessInspector> {
            return driverClass(interval);
        };
        auto attached = [this, &owner](TKEZProcessInspector *sender) {
            auto *driver = static_cast<TZULGameDriver *>(sender);
            driver->SetIsDOSBoxProcess(true);
            driver->SetIsMultiplayer(true);
            driver->SetID("net-d");
            driver->OnDataReadyToUpload = [this](TZULGameDriver *, TKEZData &data) { Uploads.Add(data.AsJSON()); };
            driver->OnDOSExeMemAddressSet = [&owner](TDOSProcess *) { owner.Log("Game stat driver initialized."); };
        };
        TConsoleOutputHandlerEx output = [&lineHandler](const std::string &line, void *obj) {
            lineHandler(line, dynamic_cast<TDOSProcess *>(static_cast<TKEZProcessInspector *>(obj)));
        };
        return TKEZProcessInspector::Open(create, 30, program, args, &owner, attached, true, workDir, captureConsole,
                                          output, hideWindow, follow);
    }

    TEventLog Uploads;

private:
    TZULGameDrivers FDrivers;
};

TEST_F(ClientLauncherTest, DoomDriverReportsFragsAndTheOutcomeFromDebiansDOSBox)
{
    ZUL_REQUIRE_DOS_PROGRAM("DOOMSIM.COM", program);
    // The program folder's list of DOSBox builds the drivers work with.
    std::filesystem::create_directories(Program + "conf");
    std::filesystem::copy_file(std::string(ZUL_PROGRAM_DIR) + "/conf/dosbox_builds.json",
                               Program + "conf/dosbox_builds.json");
    std::string md5;
    try {
        md5 = MD5FileHex(DOSBoxProgram());
    } catch (const std::exception &) {
    }
    if (!IsKnownDOSBoxBuild(md5, Program))
        GTEST_SKIP() << "this DOSBox build (" << md5 << ") is not one the drivers are known to work with";

    auto driverHost = std::make_unique<TDriverHost>(*web, host->Settings);
    driverHost->UserPath = host->UserPath;
    TDriverHost &dh = *driverHost;
    host = std::move(driverHost);

    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    std::filesystem::copy_file(program, Game + "DOOMSIM.COM");
    auto doc = Document();
    doc->SetStringValue("ID", "net-d");
    // The service's hash is the Windows build's; this DOSBox is on the list.
    doc->GetObjectValue("DOSBox")->SetStringValue("EXEHash64", "hash-of-a-windows-build");
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetStringValue("Exe", "DOOMSIM.COM");
    game.SetStringValue("Driver", "udoom");
    game.SetBoolValue("TrackStats", true);
    game.SetBoolValue("MPStats", true);
    TKEZData &server = *doc->GetObjectValue("Server");
    server.SetStringValue("Host", "127.0.0.1");
    server.SetIntValue("Port", relay.Server->TCPPort());
    server.SetIntValue("RelayPort", relay.Server->RelayPort());
    server.SetIntValue("RelayType", 1);
    TKEZData roomData(R"({"ID":"room-d","Name":"Deathmatch","GameID":5,"MaxNodes":4,"ServerID":"srv1"})");
    TLaunchResult r = Launch(std::move(doc), cmMultiplayer, nullptr, std::make_shared<TZULGameRoom>(roomData));
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_TRUE(GameLogHas("Using game stat driver."));
    EXPECT_TRUE(GameLogHas("Game stat driver initialized."));

    const auto uploads = dh.Uploads.Events();
    ASSERT_EQ(uploads.size(), 1u) << "the level's end was not reported";
    TKEZData level(uploads[0]);
    EXPECT_EQ(level.GetIntValue("Frags"), 3);
    EXPECT_EQ(level.GetIntValue("PistolFrags"), 1);
    EXPECT_EQ(level.GetIntValue("ShotgunFrags"), 2);
    EXPECT_EQ(level.GetIntValue("Win"), 1);
    EXPECT_EQ(level.GetIntValue("Loss"), 0);
    EXPECT_EQ(level.GetIntValue("Draw"), 0);
    EXPECT_TRUE(level.GetBoolValue("IsMultiplayer"));
    EXPECT_EQ(level.GetStringValue("ID"), "net-d");
}

} // namespace
} // namespace zul::test
