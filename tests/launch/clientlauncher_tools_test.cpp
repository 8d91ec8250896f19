// The DOS tools a launch copies from the program folder's etc/ are not all
// shipped: a launch that needs none works without them, one that needs a
// missing tool says which and where to put it.
#include "tests/launch/clientlauncher_fixture.h"

namespace zul::test {
namespace {

TEST_F(ClientLauncherTest, AMissingDOSToolIsNamedWithTheFolderItBelongsIn)
{
    FakeDOSBox();
    struct Case {
        const char *what;
        std::function<void(TKEZData &)> set;
        std::string tool;
    } cases[] = {
        {"no vertical mouse", [](TKEZData &g) { g.SetBoolValue("NoVerticalMouse", true); }, "NOVERT.COM"},
        {"build mouse fix", [](TKEZData &g) { g.SetBoolValue("BuildMouseFix", true); }, "BUILDMFX.EXE"},
        {"DeuSF",
         [](TKEZData &g) {
             g.SetBoolValue("AllowDeuSF", true);
             g.SetBoolValue("RequiresDeuSF", true);
             g.SetStringValue("DeuSFMerges", "X.WAD");
             g.SetStringValue("DeuSFWAD", "DOOM.WAD");
         },
         "CWSDPMI.EXE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Document();
        c.set(*doc->GetObjectValue("Game"));
        TLaunchResult r = Launch(std::move(doc));
        EXPECT_EQ(r.Code, lrcCopyFailed);
        EXPECT_EQ(r.Msg, "Unable to copy necessary files to game path.  [" + c.tool + "] is missing: put it in [" +
                             Program + "etc/] and launch again.");
        EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 0u);
    }
    // The same program folder, a launch that needs no tool.
    TLaunchResult r = Launch(Document());
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 1u);
}

} // namespace
} // namespace zul::test
