/*
 * Checks how the settings of two game wrappers, IPXWrapper and dgVoodoo2, turn into registry
 * values, copy lists and files in a game folder. A files object is asked ShouldCopyFiles, adds
 * source=target entries to a list in AddFilesToCopy, and gets SetFilesCopied once the copying has
 * succeeded. That last call writes a marker ini file, against which later objects compare their
 * version and, for dgVoodoo2, their flags. Several cases change the letter case of file names,
 * since Windows programs ignore case while the file system used here does not.
 */
#include "service/clienttypes_wrappers.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/registry.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace zul;
using zul::test::TTempDir;
namespace fs = std::filesystem;

namespace {

// The result of ReadWholeFile is dropped, so a file that is not there yet reads as empty; the
// polling loop in the control panel test relies on this.
std::string Read(const std::string &file)
{
    std::string s;
    ReadWholeFile(file, s);
    return s;
}

// A program etc folder with small stand-ins for the wrapper files, each
// holding its own source path, and a game folder.
struct Fixture {
    // Tmp has to stay the first member: Etc and Game are built from it, and members are
    // initialised in the order of their declaration. Both paths end in a slash because file names
    // are simply appended to them.
    TTempDir Tmp{"zul-wrap"};
    std::string Etc = Tmp / "etc/";
    std::string Game = Tmp / "game/";
    Fixture()
    {
        for (auto &f : IPXWrapperFiles)
            Put(Etc + "ipxwrapper/" + f);
        for (auto &f : DGVoodoo2BaseFiles)
            Put(Etc + "dgVoodoo2/" + f);
        for (auto &f : DGVoodoo2D3DFiles)
            Put(Etc + "dgVoodoo2/" + f);
        for (auto &f : DGVoodoo2GlideFiles)
            Put(Etc + "dgVoodoo2/" + f);
        Put(Etc + "dgVoodoo2/" + DGVoodoo2DDrawFile);
        // Has the same name as the plain Glide3x.dll but lies in a subfolder, so just the source
        // path tells the two apart in a copy list.
        Put(Etc + "dgVoodoo2/Napalm/Glide3x.dll");
        fs::create_directories(Game);
        TZULDGVoodoo2Files::EtcFolder = Etc;
    }
    // EtcFolder is static and outlives the fixture, so it is cleared lest a later test be pointed
    // at this folder.
    ~Fixture() { TZULDGVoodoo2Files::EtcFolder.clear(); }
    // With no text the file holds its own full path, so reading a copy shows which source it came
    // from.
    static void Put(const std::string &file, const std::string &text = {})
    {
        fs::create_directories(fs::path(file).parent_path());
        WriteFileAtomic(file, text.empty() ? file : text);
    }
    // What the launcher does with a copy list.
    void Copy(const std::string &list)
    {
        std::vector<std::string> entries;
        SplitText(',', list, entries);
        for (auto &e : entries) {
            auto eq = e.find('=');
            // For ipxwrapper/mswsock.dll=mswsock.dll the part before the equals sign is taken
            // under Etc and the rest under Game. A failed ASSERT leaves this function but not the
            // calling test.
            ASSERT_TRUE(CopyFileOverwrite(Etc + e.substr(0, eq), Game + e.substr(eq + 1))) << e;
        }
    }
};

// Callers write *DG(...) inside a declaration, so the settings are destroyed at the end of that
// statement and a files object can rely on them only within its constructor.
std::unique_ptr<TDGVoodoo2Settings> DG(bool enabled, bool ddraw, bool d3d, bool glide, bool napalm)
{
    TKEZData d;
    d.SetBoolValue("Enabled", enabled);
    d.SetBoolValue("DDraw", ddraw);
    d.SetBoolValue("D3D", d3d);
    d.SetBoolValue("Glide", glide);
    d.SetBoolValue("GlideNapalm", napalm);
    return std::make_unique<TDGVoodoo2Settings>(d);
}

} // namespace

TEST(IPXWrapperSettings, LogLevelAndRatesWithOutOfRangeIndexes)
{
    struct Case {
        const char *Json;
        int LogLevel;
        uint32_t Packets, Bytes;
    };
    // LogLevel is 7 unless Logging is true, even with the detail flags set. With it on, the plain
    // level is 4, LogDebug alone gives 2 and both detail flags give 1. The rate settings are
    // indexes: the last packet index, 10, gives 100000 and the last data index, 6, gives 1024000.
    // One step further, or a negative index, gives 0.
    const Case cases[] = {
        {R"({})", 7, 0, 0},
        {R"({"Logging":false,"LogWinSock":true,"LogDebug":true})", 7, 0, 0},
        {R"({"Logging":true,"LogWinSock":true,"LogDebug":true})", 1, 0, 0},
        {R"({"Logging":true,"LogDebug":true})", 2, 0, 0},
        {R"({"Logging":true,"RateLimitPackets":4,"RateLimitData":4})", 4, 1000, 256000},
        {R"({"RateLimitPackets":10,"RateLimitData":6})", 7, 100000, 1024000},
        {R"({"RateLimitPackets":11,"RateLimitData":7})", 7, 0, 0},
        {R"({"RateLimitPackets":-1,"RateLimitData":-3})", 7, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Json);
        TIPXWrapperSettings s{TKEZData(c.Json)};
        EXPECT_EQ(s.LogLevel(), c.LogLevel);
        EXPECT_EQ(s.RateLimitPacketsValue(), c.Packets);
        EXPECT_EQ(s.RateLimitDataValue(), c.Bytes);
    }
    TKEZData game;
    // The class through which SetValue is called decides the section; the section is created on
    // first use and the second IPXWrapper value joins the first.
    TIPXWrapperSettings::SetValue(game, IPXWRAPPER_SETTING_CoalescePackets, true);
    TIPXWrapperSettings::SetValue(game, IPXWRAPPER_SETTING_RateLimitData, 3);
    TDGVoodoo2Settings::SetValue(game, DGVOODOO2_SETTING_GlideNapalm, true);
    EXPECT_EQ(game.AsJSON(),
              R"({"IPXWrapperSettings":{"CoalescePackets":true,"RateLimitData":3},"DGVoodoo2Settings":{"GlideNapalm":true}})");
    // The settings are built from the inner object, but AddDataToJSON puts the section name back
    // round them, so the output can be merged into a game's data.
    TIPXWrapperSettings s(*game.GetObjectValue("IPXWrapperSettings"));
    EXPECT_TRUE(s.CoalescePackets());
    EXPECT_EQ(s.RateLimitData(), 3);
    TKEZData out;
    s.AddDataToJSON(out);
    EXPECT_EQ(out.AsJSON(), R"({"IPXWrapperSettings":{"CoalescePackets":true,"RateLimitData":3}})");
}

TEST(IPXWrapperSettings, RegistryValuesOnlyIntoAnExistingKey)
{
    TTempDir tmp("zul-wrap");
    TRegistryOptions o;
    o.Backend = TRegistryBackend::rbFile;
    o.FileName = tmp / "registry.reg";
    TRegistry reg(o);
    TIPXWrapperSettings s{TKEZData(
        R"({"CoalescePackets":true,"Windows95BroadcastBug":true,"Logging":true,"LogProfileCounters":true,"RateLimitPackets":2,"RateLimitData":99})")};
    std::string error;
    // Without the key the write has to fail and leave nothing behind, not even an empty registry
    // file.
    EXPECT_FALSE(s.WriteRegistrySettings(reg, "127.0.0.1", 21000, &error));
    EXPECT_FALSE(fs::exists(o.FileName));

    ASSERT_TRUE(reg.CreateKey("SOFTWARE\\IPXWrapper"));
    ASSERT_TRUE(s.WriteRegistrySettings(reg, "127.0.0.1", 21000, &error)) << error;
    // 21000 is 0x5208. Packet index 2 gives 250, which is 0xfa, and the out-of-range data index 99
    // gives 0. Logging without the detail flags gives level 4. The text is compared whole, so an
    // added, missing or reordered value fails the test.
    EXPECT_EQ(Read(o.FileName), "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\IPXWrapper]\n"
                                "\"dosbox_coalesce\"=dword:00000001\n"
                                "\"dosbox_server_addr\"=\"127.0.0.1\"\n"
                                "\"dosbox_server_port\"=dword:00005208\n"
                                "\"log_level\"=dword:00000004\n"
                                "\"profile\"=dword:00000001\n"
                                "\"rate_limit_bytes\"=dword:00000000\n"
                                "\"rate_limit_packets\"=dword:000000fa\n"
                                "\"use_pcap\"=dword:00000002\n"
                                "\"w95_bug\"=dword:00000001\n");
}

TEST(WrapperFiles, IPXWrapperMarkerAndCopyList)
{
    Fixture fx;
    struct Case {
        const char *Marker;  // nullptr: none
        bool Copy;
    };
    // Only the marker with the current version prevents a copy; no marker, an older version and a
    // marker without a version all ask for one.
    for (auto c : {Case{nullptr, true}, Case{"[Files]\nVersion=0.7.2\n", false}, Case{"[Files]\nVersion=0.7.1\n", true},
                   Case{"[Files]\n", true}}) {
        fs::remove(fx.Game + "zulipxwrapper.ini");
        if (c.Marker)
            Fixture::Put(fx.Game + "zulipxwrapper.ini", c.Marker);
        TZULIPXWrapperFiles files(fx.Game, false);
        EXPECT_EQ(files.ShouldCopyFiles(), c.Copy) << (c.Marker ? c.Marker : "no marker");
    }

    std::string list;
    TZULIPXWrapperFiles without(fx.Game, false);
    without.AddFilesToCopy(list);
    EXPECT_EQ(list, "ipxwrapper/ipxwrapper.dll=ipxwrapper.dll,ipxwrapper/mswsock.dll=mswsock.dll,"
                    "ipxwrapper/wsock32.dll=wsock32.dll,ipxwrapper/ipxconfig.exe=ipxconfig.exe");
    list = "support/x.exe=x.exe";  // the launcher's own entries come first
    TZULIPXWrapperFiles with(fx.Game, true);
    with.AddFilesToCopy(list);
    EXPECT_EQ(list, "support/x.exe=x.exe,ipxwrapper/dpwsockx.dll=dpwsockx.dll,ipxwrapper/ipxwrapper.dll=ipxwrapper.dll,"
                    "ipxwrapper/mswsock.dll=mswsock.dll,ipxwrapper/wsock32.dll=wsock32.dll,"
                    "ipxwrapper/ipxconfig.exe=ipxconfig.exe");

    // A marker in another case is the same marker.
    fs::remove(fx.Game + "zulipxwrapper.ini");
    Fixture::Put(fx.Game + "ZULIPXWRAPPER.INI", "[Files]\nVersion=0.7.2\n");
    EXPECT_FALSE(TZULIPXWrapperFiles(fx.Game, true).ShouldCopyFiles());
    // Removed so that the marker read below can come only from SetFilesCopied.
    fs::remove(fx.Game + "ZULIPXWRAPPER.INI");

    // Copied lists target names without the source folder. No DLL was really copied in this test,
    // so the final ShouldCopyFiles shows that for IPXWrapper the marker alone settles the
    // question.
    ASSERT_TRUE(with.SetFilesCopied()) << with.LastError;
    TMemIniFile marker(fx.Game + "zulipxwrapper.ini");
    EXPECT_EQ(marker.ReadString("Files", "Version"), "0.7.2");
    EXPECT_EQ(marker.ReadString("Files", "Copied"), "dpwsockx.dll,ipxwrapper.dll,mswsock.dll,wsock32.dll,ipxconfig.exe");
    EXPECT_FALSE(TZULIPXWrapperFiles(fx.Game, true).ShouldCopyFiles());
}

TEST(WrapperFiles, DGVoodoo2CopyListsByFlags)
{
    Fixture fx;
    struct Case {
        bool Enabled, DDraw, D3D, Glide, Napalm;
        const char *List;
    };
    // Glide brings three DLLs, and GlideNapalm changes just the source of Glide3x.dll. Without
    // Glide the Napalm flag adds nothing, and with Enabled false the list is empty even when all
    // the other flags are set.
    const Case cases[] = {
        {true, false, true, true, true,
         "dgVoodoo2/D3DImm.dll=D3DImm.dll,dgVoodoo2/D3D8.dll=D3D8.dll,dgVoodoo2/D3D9.dll=D3D9.dll,"
         "dgVoodoo2/Glide.dll=Glide.dll,dgVoodoo2/Glide2x.dll=Glide2x.dll,dgVoodoo2/Napalm/Glide3x.dll=Glide3x.dll"},
        {true, true, false, true, false,
         "dgVoodoo2/DDraw.dll=DDraw.dll,dgVoodoo2/Glide.dll=Glide.dll,dgVoodoo2/Glide2x.dll=Glide2x.dll,"
         "dgVoodoo2/Glide3x.dll=Glide3x.dll"},
        {true, false, false, false, true, ""},
        {false, true, true, true, true, ""},
    };
    for (auto &c : cases) {
        TZULDGVoodoo2Files files(fx.Game, *DG(c.Enabled, c.DDraw, c.D3D, c.Glide, c.Napalm));
        std::string list;
        files.AddFilesToCopy(list);
        EXPECT_EQ(list, c.List);
    }
}

TEST(WrapperFiles, DGVoodoo2TurnedOffRemovesOnlyTheDLLsItCopied)
{
    Fixture fx;
    // The game's own DLL of a wrapper name, in its own spelling.
    Fixture::Put(fx.Game + "glide2x.dll", "the game's own");
    {
        TZULDGVoodoo2Files on(fx.Game, *DG(true, true, true, false, false));
        EXPECT_TRUE(on.ShouldCopyFiles());
        std::string list;
        // The order matters: the list is made, the files are copied, and only then does
        // SetFilesCopied record them as the wrapper's own. Glide is off here, so the game's
        // glide2x.dll does not get into that record.
        on.AddFilesToCopy(list);
        fx.Copy(list);
        ASSERT_TRUE(on.SetFilesCopied()) << on.LastError;
    }
    TMemIniFile marker(fx.Game + "zuldgvoodoo2.ini");
    EXPECT_EQ(marker.GetText(), "[Files]\nVersion=2.87.4\nCopied=DDraw.dll,D3DImm.dll,D3D8.dll,D3D9.dll\n"
                                "Enabled=1\nDDraw=1\nD3D=1\nGlide=0\nGlideNapalm=0\n");
    // The marker holds the flags as well as the version, so equal settings find nothing to do.
    EXPECT_FALSE(TZULDGVoodoo2Files(fx.Game, *DG(true, true, true, false, false)).ShouldCopyFiles());
    // A flag that differs from the last copy.
    EXPECT_TRUE(TZULDGVoodoo2Files(fx.Game, *DG(true, true, true, false, true)).ShouldCopyFiles());
    fs::rename(fx.Game + "D3D8.dll", fx.Game + "d3d8.dll");  // renamed on the way, as Windows copies do

    TZULDGVoodoo2Files off(fx.Game, *DG(false, true, true, false, false));
    ASSERT_TRUE(off.ShouldCopyFiles());
    std::string list;
    // Besides filling the list, this call deletes the DLLs named under Copied in the marker, and
    // it must match d3d8.dll to the recorded D3D8.dll.
    off.AddFilesToCopy(list);
    EXPECT_EQ(list, "");
    for (const char *gone : {"DDraw.dll", "D3DImm.dll", "d3d8.dll", "D3D9.dll"})
        EXPECT_FALSE(fs::exists(fx.Game + gone)) << gone;
    EXPECT_EQ(Read(fx.Game + "glide2x.dll"), "the game's own");
    // Records the switched-off state with an empty Copied entry; without it the next start would
    // ask for a copy again.
    ASSERT_TRUE(off.SetFilesCopied());
    TMemIniFile after(fx.Game + "zuldgvoodoo2.ini");
    EXPECT_EQ(after.ReadString("Files", "Enabled"), "0");
    EXPECT_EQ(after.ReadString("Files", "Copied"), "");
    EXPECT_FALSE(TZULDGVoodoo2Files(fx.Game, *DG(false, true, true, false, false)).ShouldCopyFiles());
}

TEST(WrapperFiles, DGVoodoo2InterruptedCopyIsRepeated)
{
    Fixture fx;
    auto settings = DG(true, false, true, false, false);
    {
        TZULDGVoodoo2Files first(fx.Game, *settings);
        std::string list;
        first.AddFilesToCopy(list);
        fx.Copy(list);
        ASSERT_TRUE(first.SetFilesCopied());
    }
    // Another choice clears the DLLs, then the copy fails: no SetFilesCopied.
    {
        // The marker on disk was last written for the D3D choice, and AddFilesToCopy now deletes
        // those DLLs. If that marker still counted as up to date, going back to D3D would leave
        // the game without its wrapper.
        TZULDGVoodoo2Files other(fx.Game, *DG(true, true, false, false, false));
        ASSERT_TRUE(other.ShouldCopyFiles());
        std::string list;
        other.AddFilesToCopy(list);
    }
    EXPECT_FALSE(fs::exists(fx.Game + "D3D8.dll"));
    // Back to the first choice: its DLLs are gone, so they are copied again.
    EXPECT_TRUE(TZULDGVoodoo2Files(fx.Game, *settings).ShouldCopyFiles());
}

TEST(WrapperFiles, DGVoodoo2BaseFilesInstallAndUninstall)
{
    Fixture fx;
    EXPECT_FALSE(TZULDGVoodoo2Files::BaseFilesInstalled(fx.Game));
    // The two base files are treated differently: an existing configuration file is kept, whatever
    // its letter case, while an existing control panel is replaced.
    Fixture::Put(fx.Game + "dgvoodoo.conf", "the user's own");
    Fixture::Put(fx.Game + "dgVoodooCpl.exe", "old panel");
    std::string error;
    ASSERT_TRUE(TZULDGVoodoo2Files::InstallBaseFiles(fx.Game, &error)) << error;
    EXPECT_TRUE(TZULDGVoodoo2Files::BaseFilesInstalled(fx.Game));
    EXPECT_EQ(Read(fx.Game + "dgvoodoo.conf"), "the user's own");
    EXPECT_EQ(Read(fx.Game + "dgVoodooCpl.exe"), fx.Etc + "dgVoodoo2/dgVoodooCpl.exe");
    EXPECT_FALSE(fs::exists(fx.Game + "dgVoodoo.conf"));  // no second file in another case

    TZULDGVoodoo2Files files(fx.Game, *DG(true, false, false, true, false));
    std::string list;
    files.AddFilesToCopy(list);
    fx.Copy(list);
    ASSERT_TRUE(files.SetFilesCopied());
    // Has a wrapper name but was put there after a copy without DDraw, so the marker does not list
    // it and uninstalling must leave it alone.
    Fixture::Put(fx.Game + "DDraw.dll", "the game's own");

    TZULDGVoodoo2Files::UninstallFiles(fx.Game);
    for (const char *gone : {"dgVoodooCpl.exe", "Glide.dll", "Glide2x.dll", "Glide3x.dll", "zuldgvoodoo2.ini"})
        EXPECT_FALSE(fs::exists(fx.Game + gone)) << gone;
    EXPECT_EQ(Read(fx.Game + "dgvoodoo.conf"), "the user's own");
    EXPECT_EQ(Read(fx.Game + "DDraw.dll"), "the game's own");

    // A fresh install copies both; a missing source fails.
    fs::remove(fx.Game + "dgvoodoo.conf");
    // This time the configuration file comes from the etc folder, and UninstallFiles removes it
    // again, unlike the user's own one above.
    ASSERT_TRUE(TZULDGVoodoo2Files::InstallBaseFiles(fx.Game));
    EXPECT_EQ(Read(fx.Game + "dgVoodoo.conf"), fx.Etc + "dgVoodoo2/dgVoodoo.conf");
    TZULDGVoodoo2Files::UninstallFiles(fx.Game);
    EXPECT_FALSE(fs::exists(fx.Game + "dgVoodoo.conf"));
    fs::remove(fx.Etc + "dgVoodoo2/dgVoodooCpl.exe");
    EXPECT_FALSE(TZULDGVoodoo2Files::InstallBaseFiles(fx.Game, &error));
    EXPECT_NE(error.find("dgVoodooCpl.exe"), std::string::npos) << error;
}

TEST(WrapperFiles, DGVoodoo2ControlPanelRunsThroughWine)
{
    Fixture fx;
    std::string log = fx.Tmp / "wine.log";
    std::string fake = fx.Tmp / "wine";
    // Stands in for Wine: it logs its working folder and arguments and ignores the program. It
    // appends, so the log is removed before the second run to keep the comparison exact.
    Fixture::Put(fake, "#!/bin/sh\necho \"$PWD|$*\" >> '" + log + "'\n");
    fs::permissions(fake, fs::perms::owner_all);
    TZULDGVoodoo2Files::WineProgram = fake;
    EXPECT_FALSE(TZULDGVoodoo2Files::RunControlPanel(fx.Game, true));  // not installed in the folder
    Fixture::Put(fx.Game + "DGVOODOOCPL.EXE");
    EXPECT_TRUE(TZULDGVoodoo2Files::RunControlPanel(fx.Game, true));
    // The shell reports its folder without a trailing slash and possibly with links resolved,
    // hence canonical. The argument keeps the path as given, with the file name in the spelling
    // found on disk.
    EXPECT_EQ(Read(log), fs::canonical(fx.Game).string() + "|" + fx.Game + "DGVOODOOCPL.EXE\n");
    // Without waiting it also runs in the game folder.
    fs::remove(log);
    EXPECT_TRUE(TZULDGVoodoo2Files::RunControlPanel(fx.Game, false));
    // The call returns before the script has written its line, so the log is polled for up to 500
    // * 10 ms, about five seconds.
    for (int i = 0; i < 500 && Read(log).empty(); ++i)
        usleep(10000);
    EXPECT_EQ(Read(log), fs::canonical(fx.Game).string() + "|" + fx.Game + "DGVOODOOCPL.EXE\n");
    // A program that cannot be started must be reported in both modes, even when nobody waits for
    // it to end.
    TZULDGVoodoo2Files::WineProgram = fx.Tmp / "no-wine";
    EXPECT_FALSE(TZULDGVoodoo2Files::RunControlPanel(fx.Game, true));
    EXPECT_FALSE(TZULDGVoodoo2Files::RunControlPanel(fx.Game, false));
    // WineProgram is static, so the usual name is put back for later tests.
    TZULDGVoodoo2Files::WineProgram = "wine";
}
