/*
 * Runs the settings object against real files in a temporary folder and checks both the object's
 * fields and the text that lands on disk. The fixture supplies the paths and installs the password
 * keys, and the objects it makes report into one shared log. Many tests write a settings file by
 * hand, load it, change fields, save, and then read the file back through a separate ini reader,
 * so the result does not rest on the object's own memory. A table of keys drives the default and
 * round-trip tests. Voice tests use a fake client that records its calls as text in order, and the
 * last tests let threads and forked processes write the same file at once.
 */
#include "core/clientconfig.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZData.h"
#include "platform/fileio.h"
#include "tests/support/fake_ts3client.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zul;
using zul::test::TFakeTS3Client;
namespace fs = std::filesystem;

namespace {

// SetUp installs this pair before each test, and tests pass the same pair to AESEncryptToHex to
// work out the text expected in the file. The two uses must stay in step, or the password
// comparisons fail.
const char *kAppKey = "0123456789abcdef0123456789abcdef";
const char *kPrivateKey = "fedcba9876543210fedcba9876543210";

// Gives the raw text instead of parsed values, so a test can show that a password appears nowhere
// in the file, not merely that its own key looks right.
std::string Slurp(const std::string &file)
{
    std::string s;
    ReadWholeFile(file, s);
    return s;
}

// The parent folders are made first because a test may write the file before a settings object has
// created its folder. A failed assertion here leaves only this helper; the calling test records
// the failure and runs on.
void Spit(const fs::path &file, const std::string &text)
{
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(WriteFileAtomic(file.string(), text));
}

// A profile, program and program-data folder of the test's own; HOME points
// at the profile so nothing can reach the real one.
class ClientConfigTest : public ::testing::Test {
protected:
    // The home and program folders exist from the start, but the program-data folder does not. A
    // test therefore has no installconf.ini until it writes one with Spit.
    void SetUp() override
    {
        ASSERT_FALSE(tmp.Path.empty());
        root = tmp.Path;
        paths.ProfileDir = (root / "home").string();
        paths.ProgramDir = (root / "program").string();
        paths.ProgramDataDir = (root / "programdata").string();
        fs::create_directories(paths.ProfileDir);
        fs::create_directories(paths.ProgramDir);
        ::setenv("HOME", paths.ProfileDir.c_str(), 1);
        // The keys belong to the class, not to one object, and
        // PasswordWithoutUsableKeysIsNeverStoredReadable replaces them with an unusable pair.
        // Installing them here keeps the tests independent of the order they run in.
        TZULClientConfig::SetPasswordProtection({kAppKey, kPrivateKey});
    }
    // The log callback is attached after construction, so messages from the constructor itself are
    // not collected. It captures the fixture, and several objects from one test write to the same
    // log.
    std::unique_ptr<TZULClientConfig> Make(ITS3Client *client = nullptr)
    {
        auto c = std::make_unique<TZULClientConfig>(client, false, paths);
        c->OnLog = [this](const std::string &m) { log.push_back(m); };
        return c;
    }
    fs::path ConfFile() const { return fs::path(paths.ProfileDir) / ".zulclient/conf/zulclient.conf"; }
    fs::path InstallConf() const { return fs::path(paths.ProgramDataDir) / "Kezvanti/ZUL/Client/installconf.ini"; }
    // Opens the file anew on each call, so the answer is what is on disk now. The "<missing>"
    // marker keeps an absent key apart from a key with an empty value, such as Username in a fresh
    // profile.
    std::string FileValue(const char *section, const char *key) const
    {
        TMemIniFile ini(ConfFile().string());
        return ini.ValueExists(section, key) ? ini.ReadString(section, key) : "<missing>";
    }

    test::TTempDir tmp{"zul-clientconfig"};
    fs::path root;
    TZULClientConfigPaths paths;
    std::vector<std::string> log;
};

// One row per settings key. Values are compared as text, so they must be spelled as a save writes
// them: colours as eight upper-case hex digits, switches as 0 or 1. Keep the rows of a section
// together, because the round-trip test writes a section header whenever the section differs from
// the row before.
struct TKeyCase {
    const char *Section;
    const char *Key;
    const char *Default;  // as a fresh profile's first save writes it
    const char *Other;    // a valid non-default value
};

// Every key the settings object reads and writes.
const TKeyCase kKeys[] = {
    {"General", "StartWithWindows", "1", "0"},
    {"General", "StartMinimized", "1", "0"},
    {"General", "StartMaximized", "0", "1"},
    {"General", "MinimizeOnClose", "1", "0"},
    {"General", "EnableSystemTrayIcon", "1", "0"},
    {"General", "DisplayNotifications", "1", "0"},
    {"General", "RunGameSetupWindowed", "1", "0"},
    {"General", "AskGameSetup", "1", "0"},
    {"General", "NoRemindGameSetup", "0", "1"},
    {"General", "AFKTimeout", "30", "12"},
    {"General", "MaxPlayersForWaitingGames", "1", "0"},
    {"General", "GameRoomLobbyAnnounce", "1", "0"},
    {"General", "GameRoomDiscordAnnounce", "1", "0"},
    {"General", "DisplayChatRoomMessageNotifications", "1", "0"},
    {"General", "DisplayGameRoomAlertNotifications", "1", "0"},
    {"General", "DisplayFriendNotifications", "1", "0"},
    {"General", "DisplayChatRoomAlertNotifications", "1", "0"},
    {"General", "DisplayGameRoomMessageNotifications", "1", "0"},
    {"General", "DisableSplashScreen", "0", "1"},
    {"General", "DisableWhatsNew", "0", "1"},
    {"General", "GameCustomPath", "", "/data/addons"},
    {"General", "DOSBoxNetworkDeviceName", "auto", "00-11-22-33-44-55"},
    {"Login", "PromptOnStartup", "1", "0"},
    {"Login", "AutoLogin", "0", "1"},
    {"Login", "Username", "", "alice"},
    {"Login", "RestrictToIP", "0", "1"},
    {"Login", "LoadLastUserProfile", "0", "1"},
    {"Interface", "SetMainWindowDefaultSize", "0", "1"},
    {"Interface", "MainWindowWidth", "800", "1024"},
    {"Interface", "MainWindowHeight", "550", "700"},
    {"Interface", "MainWindowSizeMinimum", "0", "1"},
    {"Interface", "MainWindowSave", "0", "1"},
    {"Interface", "MainWindowSavedWidth", "800", "1280"},
    {"Interface", "MainWindowSavedHeight", "800", "960"},
    {"Interface", "MainWindowSavedTop", "0", "-20"},
    {"Interface", "MainWindowSavedLeft", "0", "40"},
    {"Interface", "MainSplitterPosition", "217", "300"},
    {"Interface", "EnableRuntimeThemes", "0", "1"},
    {"Interface", "RuntimeThemeName", "", "Dark"},
    {"Interface", "CustomControlColors", "0", "1"},
    {"Interface", "CustomFontColor", "0", "1"},
    {"Interface", "CustomBackgroundColor", "0", "1"},
    {"Interface", "FontColor", "00000000", "00ABCDEF"},
    {"Interface", "BackgroundColor", "FFFFFFFF", "00102030"},
    {"Interface", "FontColorControls", "0", "5"},
    {"Interface", "CustomFontColorControls", "0", "32768"},
    {"Interface", "CustomControlFontColors",
     "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
     "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000",
     "00000001,00000002,00000003,00000004,00000005,00000006,00000007,00000008,"
     "00000009,0000000A,0000000B,0000000C,0000000D,0000000E,0000000F,FFFFFFFF"},
    {"Interface", "BackgroundColorControls", "0", "7"},
    {"Interface", "CustomBackgroundColorControls", "0", "1024"},
    {"Interface", "CustomControlBackgroundColors",
     "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
     "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000",
     "00FF0000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
     "00000000,00000000,00000000,00000000,00000000,00000000,00000000,0000FF00"},
    {"Interface", "CustomColors",
     "ColorA=0,ColorB=0,ColorC=0,ColorD=0,ColorE=0,ColorF=0,ColorG=0,ColorH=0,ColorI=0,ColorJ=0,ColorK=0,"
     "ColorL=0,ColorM=0,ColorN=0,ColorO=0,ColorP=0",
     "ColorA=FF,ColorB=0"},
    {"Chat", "AcceptPrivateInvites", "0", "1"},
    {"Chat", "AcceptFriendPrivateInvitesOnly", "1", "0"},
    {"Chat", "AcceptChatRoomInvites", "0", "1"},
    {"Chat", "AcceptFriendChatRoomInvitesOnly", "1", "0"},
    {"Chat", "SwitchToAutoChatRoomInvites", "0", "1"},
    {"Chat", "SwitchToAutoFriendChatRoomInvitesOnly", "1", "0"},
    {"Chat", "SwitchToAutoPrivateInvites", "0", "1"},
    {"Chat", "SwitchToAutoFriendPrivateInvitesOnly", "1", "0"},
    {"Chat", "DisplayMessageTimestamps", "0", "1"},
    {"Chat", "PlayChatAlert", "1", "0"},
    {"Chat", "DisableFriendStatusNotifications", "0", "1"},
    {"Chat", "DisableXPNotifications", "0", "1"},
    {"Chat", "DisableChatInvites", "0", "1"},
    {"Chat", "DisableChatInvitesAllowFriends", "0", "1"},
    {"AudioChat", "Enabled", "1", "0"},
    {"AudioChat", "CaptureMode", "", "Pulse"},
    {"AudioChat", "CaptureDevice", "", "Headset"},
    {"AudioChat", "PlaybackMode", "", "Pulse"},
    {"AudioChat", "PlaybackDevice", "", "Speakers"},
    {"AudioChat", "NoiseSuppression", "0", "1"},
    {"AudioChat", "EchoCanceling", "0", "1"},
    {"AudioChat", "AutomaticGainControl", "1", "0"},
    {"AudioChat", "VoiceVolumeGain", "0", "-7.5"},
    {"AudioChat", "WaveVolumeReductionFactor", "0", "0.25"},
    {"AudioChat", "AGCTargetVolume", "16", "20"},
    {"AudioChat", "AGCMaxGain", "30", "12"},
    {"AudioChat", "VoiceActivationDetection", "1", "0"},
    {"AudioChat", "VoiceActivationLevel", "0", "-10"},
    {"AudioChat", "VADExtraBufferSize", "2", "4"},
    {"AudioChat", "PushToTalk", "0", "1"},
    {"PushToTalk", "UseKey", "0", "1"},
    {"PushToTalk", "UseMouse", "0", "1"},
    {"PushToTalk", "Key", "-1", "65"},
    {"PushToTalk", "Mouse", "-1", "2"},
    {"Games", "DefaultGameRoomName", "", "Friday night"},
    {"Games", "DefaultGameRoomFilter", "0", "3"},
    {"Games", "DefaultServerFilter", "0", "2"},
    {"Games", "UseP2PPort", "0", "1"},
    {"Games", "P2PPort", "11500", "65535"},
    {"Games", "RestrictGameAddOnList", "0", "1"},
    {"Games", "DisableGameRoomInvites", "0", "1"},
    {"Games", "DisableGameRoomInvitesAllowFriends", "0", "1"},
    {"Games", "DefaultAllowAudioChatOn", "0", "1"},
    {"Games", "CleanupMods", "1", "0"},
    {"Misc", "DAEMONToolsInstallPath", "", "/opt/daemon"},
    {"Misc", "DebugMode", "0", "1"},
    {"Misc", "DisableStatTracking", "0", "1"},
    {"Misc", "NoServerPing", "0", "1"},
    {"Misc", "DisableAFKInvites", "0", "1"},
};

// Pins three stages apart: construction makes the folder but no file, loading without a file
// succeeds with the defaults, and the first save writes the keys. The empty log at the end shows
// that a missing file is not reported as a problem.
TEST_F(ClientConfigTest, FreshProfileGivesEveryDefaultAndTheFirstSaveWritesThem)
{
    auto c = Make();
    EXPECT_EQ(c->FileName(), ConfFile().string());
    EXPECT_TRUE(fs::is_directory(ConfFile().parent_path()));
    EXPECT_FALSE(fs::exists(ConfFile()));  // nothing is written by opening

    ASSERT_TRUE(c->Load());
    EXPECT_TRUE(c->LoginPrompt);
    EXPECT_FALSE(c->AutoLogin);
    EXPECT_EQ(c->AFKTimeout, 30);
    EXPECT_EQ(c->MainWindowWidth, 800);
    EXPECT_EQ(c->MainWindowHeight, 550);
    EXPECT_EQ(c->MainWindowSavedHeight, 800);
    EXPECT_EQ(c->MainSplitterPosition, 217);
    EXPECT_EQ(c->P2PPort(), 11500);
    EXPECT_EQ(c->PushToTalkKey, -1);
    EXPECT_EQ(c->PushToTalkMouse, -1);
    EXPECT_EQ(c->FontColor, 0x00000000u);
    EXPECT_EQ(c->BackgroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(c->DOSBoxNetworkDeviceName, "auto");
    EXPECT_EQ(c->AGCTargetVolume(), 16);
    EXPECT_TRUE(c->PromptToSetDefaultTheme);
    EXPECT_EQ(c->Password, "");
    EXPECT_FALSE(c->DaemonToolsPromptInstall);  // no installconf.ini

    ASSERT_TRUE(c->Save(false));
    struct stat st{};
    ASSERT_EQ(::stat(ConfFile().c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and keeps the permissions; 0600 is read and
    // write for the owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const TKeyCase &k : kKeys)
        EXPECT_EQ(FileValue(k.Section, k.Key), k.Default) << "[" << k.Section << "] " << k.Key;
    // The empty password is still stored protected: one block.
    EXPECT_EQ(FileValue("Login", "Password"), AESEncryptToHex("", kAppKey, kPrivateKey));
    // An AES block has 16 bytes and each byte takes two hex digits, so one block is 16 * 2 = 32
    // characters.
    EXPECT_EQ(FileValue("Login", "Password").size(), 32u);
    // Save leaves the theme prompt alone; the installconf.ini is never made.
    EXPECT_EQ(FileValue("Interface", "PromptToSetDefaultTheme"), "<missing>");
    EXPECT_FALSE(fs::exists(InstallConf()));
    EXPECT_TRUE(log.empty());
}

// A file holding the non-default value of each table key is loaded, deleted and written again from
// memory. A key that Load skipped would come back as its default and one that Save skipped would
// be "<missing>", so either slip fails with the key's name.
TEST_F(ClientConfigTest, EveryKeySurvivesLoadAndSaveWithThePassword)
{
    std::string text;
    const char *section = "";
    for (const TKeyCase &k : kKeys) {
        // The assignment inside the expression both prints the new section and remembers it, so a
        // header appears only where the section changes. The text begins "[General]",
        // "StartWithWindows=0", "StartMinimized=0".
        if (std::string(section) != k.Section)
            text += std::string("[") + (section = k.Section) + "]\n";
        text += std::string(k.Key) + "=" + k.Other + "\n";
    }
    Spit(ConfFile(), text);

    auto a = Make();
    ASSERT_TRUE(a->Load());
    EXPECT_EQ(a->AFKTimeout, 12);
    EXPECT_EQ(a->FontColor, 0x00ABCDEFu);
    // The stored number is a set of bits. 5 is binary 101: bit 0 switches lists on, bit 1 for
    // memos is clear, and bit 2 switches combo boxes on.
    EXPECT_TRUE(a->FontColorControls.Lists());
    EXPECT_FALSE(a->FontColorControls.Memos());
    EXPECT_TRUE(a->FontColorControls.ComboBoxes());
    // Slots count from 0 in the order of the comma text. The fifteenth value, 0000000F, is
    // therefore slot 14, the list headers, and the sixteenth is slot 15.
    EXPECT_EQ(a->CustomControlFontColors.ListHeaders(), 0x0Fu);
    EXPECT_EQ(a->CustomControlFontColors.GetColor(15), 0xFFFFFFFFu);
    EXPECT_EQ(a->CustomControlBackgroundColors.Lists(), 0x00FF0000u);
    EXPECT_DOUBLE_EQ(a->VoiceVolumeModifier(), -7.5);
    EXPECT_EQ(a->CaptureDevice(), "Headset");
    EXPECT_EQ(a->P2PPort(), 65535);
    EXPECT_EQ(a->DaemonToolsInstallPath, "/opt/daemon");
    a->Password = "pa ss\xc3\xa9";  // Latin-1 range survives the protection

    // Written again from memory into an empty file: every value comes back.
    fs::remove(ConfFile());
    ASSERT_TRUE(a->Save(false));
    for (const TKeyCase &k : kKeys)
        EXPECT_EQ(FileValue(k.Section, k.Key), k.Other) << "[" << k.Section << "] " << k.Key;
    std::string stored = FileValue("Login", "Password");
    EXPECT_EQ(stored, AESEncryptToHex("pa ss\xc3\xa9", kAppKey, kPrivateKey));
    // Only the ASCII start of the password is searched for, so the check does not depend on how
    // the accented letter would be encoded.
    EXPECT_EQ(Slurp(ConfFile().string()).find("pa ss"), std::string::npos);

    // A second object has to turn the stored text back into the password. Matching the ciphertext
    // above shows only that it was written as expected.
    auto b = Make();
    ASSERT_TRUE(b->Load());
    EXPECT_EQ(b->Password, "pa ss\xc3\xa9");
    EXPECT_EQ(b->Username, "alice");
    EXPECT_EQ(b->CustomControlFontColors.CommaText(), a->CustomControlFontColors.CommaText());
    EXPECT_DOUBLE_EQ(b->WaveVolumeReductionFactor(), 0.25);
}

// Several objects and an outside writer change different keys of one file in turn. Each save has
// to merge its own changes into the file as it is at that moment, including sections that the
// settings object does not know.
TEST_F(ClientConfigTest, SettingsObjectsSharingTheFileKeepEachOthersKeys)
{
    Spit(ConfFile(), "[General]\nAFKTimeout=30\n"
                     "[AudioChat]\nKeyPair=server-key-pair\n"
                     "[Conf]\nHash=abcdef\n"
                     "[Later]\nUnknown=kept\n");
    // The three objects load the same starting state on purpose. Object c still holds AFKTimeout
    // 30 in memory when it saves after b has written 5, and the file must end with 5: a value that
    // an object did not change must not overwrite a newer one.
    auto a = Make(), b = Make(), c = Make();
    ASSERT_TRUE(a->Load());
    ASSERT_TRUE(b->Load());
    ASSERT_TRUE(c->Load());

    a->StartMaximized = true;
    ASSERT_TRUE(a->Save(false));
    // Another unit writes its own key meanwhile.
    {
        // This writer uses no settings object, so a, b and c have no way to learn of the new Hash
        // except from the file. Their later saves must still keep 123456.
        TMemIniFile hashBook(ConfFile().string());
        hashBook.WriteString("Conf", "Hash", "123456");
        ASSERT_TRUE(hashBook.UpdateFile());
    }
    b->AFKTimeout = 5;
    ASSERT_TRUE(b->Save(true));
    c->Username = "carol";
    c->Password = "secret";
    ASSERT_TRUE(c->SaveAutoLoginPassword());
    ASSERT_TRUE(c->Save(false));
    // Object a saved once already and its memory is now behind the file in several keys. Saving
    // only the window position must not bring those older values back.
    a->MainWindowSavedLeft = 77;
    ASSERT_TRUE(a->SaveMainWindowSaveSettings(true));

    EXPECT_EQ(FileValue("General", "StartMaximized"), "1");
    EXPECT_EQ(FileValue("General", "AFKTimeout"), "5");
    EXPECT_EQ(FileValue("Login", "Username"), "carol");
    EXPECT_EQ(FileValue("Interface", "MainWindowSavedLeft"), "77");
    EXPECT_EQ(FileValue("AudioChat", "KeyPair"), "server-key-pair");
    EXPECT_EQ(FileValue("Conf", "Hash"), "123456");
    EXPECT_EQ(FileValue("Later", "Unknown"), "kept");

    // A fresh object reads the merged result, so none of these values can come from the memory of
    // a, b or c.
    auto d = Make();
    ASSERT_TRUE(d->Load());
    EXPECT_TRUE(d->StartMaximized);
    EXPECT_EQ(d->AFKTimeout, 5);
    EXPECT_EQ(d->Password, "secret");
}

// A settings file made readable by others (by hand, or by an older
// program) holds the protected password too: a save leaves it readable by
// its owner only.
TEST_F(ClientConfigTest, SaveMakesAnExistingFileReadableByItsOwnerOnly)
{
    Spit(ConfFile(), "[General]\nAFKTimeout=30\n");
    // 0644 lets group and others read the file. A save that carried the old file's permissions
    // over to the new one would fail the last check.
    fs::permissions(ConfFile(), fs::perms(0644));
    auto c = Make();
    ASSERT_TRUE(c->Load());
    c->Password = "secret";
    ASSERT_TRUE(c->Save(false));
    struct stat st{};
    ASSERT_EQ(::stat(ConfFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each row gets a file with one bad value. Loading must succeed, report exactly one message that
// names the key, and use the default. The save that follows must replace the bad text even though
// the test changed no field.
TEST_F(ClientConfigTest, MalformedValuesFallBackToTheirDefaultsAndAreRepaired)
{
    // Text is what the file holds and Default what the save should write in its place. The rows
    // include near misses: "123456789" has nine hex digits, too many for a 32-bit colour, "inf" is
    // a form that number parsers often accept, and ports 70000 and 0 lie on either side of 1 to
    // 65535.
    struct TBad {
        const char *Section, *Key, *Text, *Default;
    } bad[] = {
        {"General", "AFKTimeout", "soon", "30"},
        {"General", "StartMinimized", "yes", "1"},
        {"Interface", "FontColor", "zz00ff", "00000000"},
        {"Interface", "BackgroundColor", "123456789", "FFFFFFFF"},
        {"Interface", "CustomControlFontColors", "00000001,nothex",
         "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000,"
         "00000000,00000000,00000000,00000000,00000000,00000000,00000000,00000000"},
        {"AudioChat", "VoiceVolumeGain", "loud", "0"},
        {"AudioChat", "WaveVolumeReductionFactor", "inf", "0"},
        {"Games", "P2PPort", "70000", "11500"},
        {"Games", "P2PPort", "0", "11500"},
        {"Login", "Password", "not-hex-at-all", ""},
        {"Login", "Password", "abcd", ""},  // not whole blocks
    };
    for (const TBad &t : bad) {
        SCOPED_TRACE(std::string(t.Section) + " " + t.Key + "=" + t.Text);
        Spit(ConfFile(), std::string("[") + t.Section + "]\n" + t.Key + "=" + t.Text + "\n");
        // Cleared for each row, so the single message expected below belongs to this row's value.
        log.clear();
        auto c = Make();
        EXPECT_TRUE(c->Load());  // start-up goes on
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(t.Key), std::string::npos);
        if (std::string(t.Key) == "Password") {
            EXPECT_EQ(c->Password, "");
            EXPECT_EQ(log[0].find(t.Text), std::string::npos);  // no secret in the log
        }
        ASSERT_TRUE(c->Save(true));
        // An empty password is stored as ciphertext, so the empty Default of the two password rows
        // cannot be compared with the file directly.
        std::string expected = std::string(t.Key) == "Password" ? AESEncryptToHex("", kAppKey, kPrivateKey) : t.Default;
        EXPECT_EQ(FileValue(t.Section, t.Key), expected);
    }
}

// An empty value counts as not set, unlike the malformed values of the test before: the default is
// used and nothing is logged. A value of spaces only is treated the same way.
TEST_F(ClientConfigTest, BlankAndEmptyValuesReadAsTheirDefaults)
{
    Spit(ConfFile(), "[General]\nDOSBoxNetworkDeviceName=   \n"
                     "[Interface]\nFontColor=\nBackgroundColor=\nCustomColors=\n"
                     "EnableRuntimeThemes=1\nRuntimeThemeName=\n");
    auto c = Make();
    ASSERT_TRUE(c->Load());
    EXPECT_EQ(c->DOSBoxNetworkDeviceName, "auto");
    EXPECT_EQ(c->FontColor, 0u);
    EXPECT_EQ(c->BackgroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(c->CustomColors.substr(0, 9), "ColorA=0,");
    // The file says 1, but no theme is named, so there is nothing to switch on and the setting
    // reads as off.
    EXPECT_FALSE(c->EnableRuntimeThemes);
    EXPECT_TRUE(log.empty());
}

TEST(CustomControlColors, SixteenSlotsOfCommaText)
{
    TCustomControlColors colors;
    std::string twenty;
    // Builds "1,2,3" and so on up to 20, four items more than there are slots. The extra items are
    // dropped and do not make the text invalid.
    for (int i = 1; i <= 20; ++i)
        twenty += (i > 1 ? "," : "") + std::to_string(i);
    ASSERT_TRUE(colors.SetCommaText(twenty));
    EXPECT_EQ(colors.GetColor(0), 0x1u);
    EXPECT_EQ(colors.GetColor(15), 0x16u);  // "16" read as hexadecimal
    // Reading outside slots 0 to 15 gives 0, and the write to slot 16 below has no effect, so
    // callers get no error for a bad index.
    EXPECT_EQ(colors.GetColor(16), 0u);
    EXPECT_EQ(colors.GetColor(-1), 0u);
    colors.SetColor(16, 5);  // ignored
    std::string text = colors.CommaText();
    // Sixteen values need fifteen separators. A sixteenth comma would mean that the write to slot
    // 16 had added an entry.
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 15);
    // Each value is eight digits and a comma, so the first two take 2 * 9 = 18 characters.
    EXPECT_EQ(text.substr(0, 18), "00000001,00000002,");

    ASSERT_TRUE(colors.SetCommaText(""));  // changes nothing
    EXPECT_EQ(colors.Lists(), 1u);
    EXPECT_FALSE(colors.SetCommaText("AA,,BB"));  // an empty item is no number
    // Slot 1 still holds the 2 from the long list, so the refused text did not reach it.
    EXPECT_EQ(colors.Memos(), 2u);
    ASSERT_TRUE(colors.SetCommaText("AA,BB"));  // fills the first slots only
    EXPECT_EQ(colors.Memos(), 0xBBu);
    // The two-item text sets slots 0 and 1. Slot 2 keeps the 3 it got from the long list; it is
    // not reset to 0.
    EXPECT_EQ(colors.ComboBoxes(), 3u);
}

TEST_F(ClientConfigTest, PushToTalkNeedsATrigger)
{
    // A trigger counts only when its use flag is set and its value is valid: buttons 0 to 2 pass
    // while 3 and -1 fail, and key 0 passes while -1 fails. In the third row button 3 is invalid
    // and no key is used, so the result is false; the fourth row has the same button but is
    // rescued by key 0.
    struct TCase {
        bool ptt, useMouse;
        int mouse;
        bool useKey;
        int key;
        bool expected;
    } cases[] = {
        {true, true, 0, false, -1, true},  {true, true, 2, false, -1, true},
        {true, true, 3, false, -1, false}, {true, true, 3, true, 0, true},
        {true, true, -1, true, -1, false}, {true, false, 1, false, 5, false},
        {true, false, -1, true, 65, true}, {false, true, 1, true, 65, false},
    };
    TFakeTS3Client voice;
    auto c = Make(&voice);
    ASSERT_TRUE(c->Load());
    for (const TCase &t : cases) {
        SCOPED_TRACE(testing::Message() << t.ptt << t.useMouse << t.mouse << t.useKey << t.key);
        c->SetPushToTalk(t.ptt);
        c->PushToTalkUseMouse = t.useMouse;
        c->PushToTalkMouse = t.mouse;
        c->PushToTalkUseKey = t.useKey;
        c->PushToTalkKey = t.key;
        EXPECT_EQ(c->PushToTalkEffective(), t.expected);
        // Forgets the calls of earlier rows, so the last call checked below comes from this save.
        // It must carry the effective state, not the bare setting, and it is sent although the
        // test never marks the client as connected.
        voice.Calls.clear();
        ASSERT_TRUE(c->SaveAudioChat());
        // Calling back() on an empty vector is undefined behaviour, so the test must stop here if
        // nothing was recorded.
        ASSERT_FALSE(voice.Calls.empty());
        EXPECT_EQ(voice.Calls.back(), std::string("PushToTalk ") + (t.expected ? "1" : "0"));
    }
    c->ClearPushToTalk();
    EXPECT_FALSE(c->PushToTalkUseKey || c->PushToTalkUseMouse);
    EXPECT_EQ(c->PushToTalkKey, -1);
    EXPECT_EQ(c->PushToTalkMouse, -1);
}

TEST_F(ClientConfigTest, PortOutsideTheRangeIsRefused)
{
    auto c = Make();
    ASSERT_TRUE(c->Load());
    // These values lie just outside and well outside the range 1 to 65535. A refused port must
    // also leave the old value, which the check for 11500 confirms; the two limits themselves are
    // accepted below.
    for (int port : {0, -1, 65536, 100000})
        EXPECT_FALSE(c->SetP2PPort(port)) << port;
    EXPECT_EQ(c->P2PPort(), 11500);
    EXPECT_TRUE(c->SetP2PPort(1));
    EXPECT_TRUE(c->SetP2PPort(65535));
    EXPECT_EQ(c->P2PPort(), 65535);
}

// The protection keeps one byte per character: a password it cannot give
// back as it was is not stored at all, rather than stored as another one.
TEST_F(ClientConfigTest, PasswordThatCannotBeStoredFaithfullyIsSavedEmpty)
{
    auto c = Make();
    ASSERT_TRUE(c->Load());
    // Puts a real password into the file first. If the later save merely skipped the one it cannot
    // store, "old" would remain and the next start would load a wrong password.
    c->Password = "old";
    ASSERT_TRUE(c->Save(false));
    log.clear();
    c->Password = "\xe2\x82\xac-zq9x";  // "€" is beyond one byte
    ASSERT_TRUE(c->SaveAutoLoginPassword());
    EXPECT_EQ(FileValue("Login", "Password"), AESEncryptToHex("", kAppKey, kPrivateKey));
    // The user is told once that the password was not stored, and the message must not contain it.
    // The search uses the ASCII tail, which would look the same in any common encoding.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find("zq9x"), std::string::npos);
    EXPECT_EQ(c->Password, "\xe2\x82\xac-zq9x");  // this session still has it

    auto d = Make();
    ASSERT_TRUE(d->Load());
    EXPECT_EQ(d->Password, "");
}

// Differs from a password that cannot be represented, which is saved as an encrypted empty text.
// With unusable keys nothing can be encrypted, so the key is left out of the file and a message is
// logged.
TEST_F(ClientConfigTest, PasswordWithoutUsableKeysIsNeverStoredReadable)
{
    auto c = Make();
    ASSERT_TRUE(c->Load());
    c->Password = "hunter2";
    // The bad keys arrive after the object has loaded and still apply to its next save, because
    // they are shared by the whole class.
    TZULClientConfig::SetPasswordProtection({"short", "key"});
    ASSERT_TRUE(c->Save(false));
    EXPECT_EQ(FileValue("Login", "Password"), "<missing>");
    EXPECT_EQ(Slurp(ConfFile().string()).find("hunter2"), std::string::npos);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().find("hunter2"), std::string::npos);
}

TEST_F(ClientConfigTest, ThemePromptIsWrittenOnlyByItsOwnCall)
{
    fs::create_directories(fs::path(paths.ProgramDir) / "themes");
    Spit(fs::path(paths.ProgramDir) / "themes/themes.conf",
         R"({"Themes":[{"Name":"Light","Filename":"light.qss"},{"Name":"Dark","Filename":"dark.qss"},)"
         R"({"Name":"Evil","Filename":"../../etc/passwd"}]})");
    Spit(ConfFile(), "[Interface]\nEnableRuntimeThemes=1\nRuntimeThemeName=dark\n");
    auto c = Make();
    ASSERT_TRUE(c->Load());
    // The entry whose file name leads out of the themes folder is still counted. It is turned away
    // later, when its name is chosen and the path is worked out.
    EXPECT_EQ(c->DefaultThemes().Count(), 3);
    EXPECT_TRUE(c->EnableRuntimeThemes);
    // The settings file says "dark" and the theme list says "Dark", so names are matched without
    // regard to case.
    EXPECT_EQ(c->RuntimeThemeFilename, paths.ProgramDir + "/themes/dark.qss");

    c->RuntimeThemeName = "Evil";
    // Changing the name alone does not update the file name; this call looks the theme up again.
    // The path of the dark theme must be gone afterwards, not left over from the first load.
    c->LoadDefaultThemes();
    EXPECT_EQ(c->RuntimeThemeFilename, "");  // a name leaving the folder is refused

    ASSERT_TRUE(c->Save(false));
    // An ordinary save does not write this key, so it stays absent until the next call stores 0
    // and clears the field in memory.
    EXPECT_EQ(FileValue("Interface", "PromptToSetDefaultTheme"), "<missing>");
    ASSERT_TRUE(c->DisableAndSavePromptToSetDefaultTheme());
    EXPECT_FALSE(c->PromptToSetDefaultTheme);
    EXPECT_EQ(FileValue("Interface", "PromptToSetDefaultTheme"), "0");
}

// The file knows types 1 and 2 and the save is given 1 and 3. The result is the union: 1 gets its
// new path, 3 is added, and 2 keeps its line because it was not mentioned.
TEST_F(ClientConfigTest, GameConfigTypeLinesAreWrittenPerGivenTypeAndOthersStay)
{
    Spit(ConfFile(), "[GameConfigTypes]\n1=/games/dos\n2=/games/win\n");
    auto c = Make();
    ASSERT_TRUE(c->Load());
    ASSERT_EQ(c->GameConfigTypes().size(), 2u);
    // Entries keep the order of the file and hold the type's number as text, so index 1 is the
    // line "2=/games/win".
    EXPECT_EQ(c->GameConfigTypes()[1], (std::pair<std::string, std::string>("2", "/games/win")));
    TZULGameConfigTypes types;
    for (auto [id, path] : {std::pair<int, const char *>{1, "/mnt/dos"}, {3, "/games/new"}}) {
        // Builds a small JSON object such as {"ID":1}, from which the type takes the number used
        // as its key in the file.
        TKEZData data("{\"ID\":" + std::to_string(id) + "}");
        auto type = std::make_shared<TZULGameConfigType>(data);
        type->SetBaseGamePath(path);
        types.Add(type);
    }
    ASSERT_TRUE(c->Save(false, &types));
    EXPECT_EQ(FileValue("GameConfigTypes", "1"), "/mnt/dos");
    EXPECT_EQ(FileValue("GameConfigTypes", "2"), "/games/win");
    EXPECT_EQ(FileValue("GameConfigTypes", "3"), "/games/new");
}

// The counterpart of the fresh-profile test, where this file was absent and was not created. Here
// it exists, so the save updates DaemonTools and must leave the neighbouring key Other alone.
TEST_F(ClientConfigTest, InstallConfIsReadAndWrittenOnlyWhenItExists)
{
    Spit(InstallConf(), "[Utilities]\nDaemonTools=0\nOther=1\n");
    auto c = Make();
    ASSERT_TRUE(c->Load());
    EXPECT_FALSE(c->DaemonToolsPromptInstall);
    c->DaemonToolsPromptInstall = true;
    ASSERT_TRUE(c->Save(false));
    TMemIniFile ini(InstallConf().string());
    EXPECT_TRUE(ini.ReadBool("Utilities", "DaemonTools", false));
    EXPECT_EQ(ini.ReadString("Utilities", "Other"), "1");
}

// The machine-wide file is usually not writable by the user: saving the
// user's settings must still succeed. Run as an unprivileged user, since
// permissions do not stop root.
TEST_F(ClientConfigTest, UnwritableInstallConfIsNotAnError)
{
    Spit(InstallConf(), "[Utilities]\nDaemonTools=0\n");
    // Mode 0555 takes away write permission on the folder, so no file can be created in it or
    // renamed over the old one.
    fs::permissions(InstallConf().parent_path(), fs::perms(0555));
    // After the change of user the child no longer owns these folders. It needs to pass through
    // them and to write its own settings under home, so only the installconf.ini folder stays
    // closed.
    for (const fs::path &p : {root, root / "home", root / "programdata"})
        fs::permissions(p, fs::perms(0777));
    // Giving up root cannot be undone within a process, so it happens in a child and the test
    // process keeps its rights.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child reports through its exit code: 10 for no change of user, 11 for a failed load,
        // 12 for a failed save, 13 for a save that logged nothing, and 0 for success with a
        // message. It leaves with _exit, so it does not run the test framework's cleanup a second
        // time.
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            ::_exit(10);
        // Built after the change of user, so its file access already runs without root's rights.
        TZULClientConfig c(nullptr, false, paths);
        bool logged = false;
        c.OnLog = [&](const std::string &) { logged = true; };
        if (!c.Load())
            ::_exit(11);
        c.DaemonToolsPromptInstall = true;
        if (!c.Save(false))
            ::_exit(12);
        ::_exit(logged ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Permissions are restored before the checks, because a failed assertion would return early
    // and leave a folder whose contents cannot be removed by an ordinary user.
    fs::permissions(InstallConf().parent_path(), fs::perms(0755));
    // WEXITSTATUS has a meaning only when the child ended by itself, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TMemIniFile(InstallConf().string()).ReadString("Utilities", "DaemonTools"), "0");
}

// ---------------------------------------------------------------------------
// The voice client
// ---------------------------------------------------------------------------

const std::vector<std::string> kApplied = {
    "NoiseSuppression 1", "EchoCanceling 0", "AutomaticGainControl 1", "VoiceVolumeModifier -3",
    "WaveVolumeReductionFactor 0.5", "AGCTargetVolume 20000", "AGCMaxGain 12", "VoiceActivationDetection 1",
    "VoiceActivationLevel -5", "VoiceActivationExtraBufferSize 3",
};
// The matching list of expected calls is kApplied, and the two must be changed together. The
// values pass through as they are except AGCTargetVolume, where 20 in the file reaches the voice
// client as 20000. PushToTalk is on, but no key or mouse button is configured.
const char *kVoiceConf = "[AudioChat]\nEnabled=1\nCaptureMode=Pulse\nCaptureDevice=Headset\n"
                         "PlaybackMode=Pulse\nPlaybackDevice=Speakers\nNoiseSuppression=1\nEchoCanceling=0\n"
                         "AutomaticGainControl=1\nVoiceVolumeGain=-3\nWaveVolumeReductionFactor=0.5\n"
                         "AGCTargetVolume=20\nAGCMaxGain=12\nVoiceActivationDetection=1\n"
                         "VoiceActivationLevel=-5\nVADExtraBufferSize=3\nPushToTalk=1\n";

// Works on its own copy of the first list, so shared parts such as kApplied can be used in several
// expected sequences.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole call list is compared, so the order counts: enable, close both devices, open playback
// before capture, apply the settings, and send push-to-talk last. Device names from the file are
// turned into the client's identifiers, here Speakers into spk0 and Headset into mic1.
TEST_F(ClientConfigTest, LoadResetsAConnectedVoiceClientInOrder)
{
    Spit(ConfFile(), kVoiceConf);
    TFakeTS3Client voice;
    voice.FConnected = true;
    auto c = Make();  // no client of its own: the given one serves this load only
    ASSERT_TRUE(c->Load(true, &voice));
    EXPECT_EQ(voice.Calls, Concat({"Enabled 1", "CloseCapture", "ClosePlayback", "OpenPlayback Pulse spk0",
                                   "OpenCapture Pulse mic1"},
                                  Concat(kApplied, {"PushToTalk 1"})));
    // The client handed to Load is not kept, though the list of capture modes read from it stays
    // available afterwards.
    EXPECT_EQ(c->TSClient(), nullptr);
    EXPECT_EQ(c->CaptureModes(), voice.FCaptureModes);

    // Without the reset flag the devices stay as they are.
    voice.Calls.clear();
    auto d = Make(&voice);
    ASSERT_TRUE(d->Load(false));
    EXPECT_EQ(voice.Calls, Concat(kApplied, {"PushToTalk 1"}));
}

// A client is live when it is connected or in local test mode. Otherwise the setters only store
// their values, which take effect when the devices are next opened.
TEST_F(ClientConfigTest, VoiceSettersActOnlyWhenTheClientIsLive)
{
    Spit(ConfFile(), kVoiceConf);
    TFakeTS3Client voice;
    auto c = Make(&voice);
    ASSERT_TRUE(c->Load());

    // Neither connected nor testing: values are stored, nothing is applied.
    voice.Calls.clear();
    c->SetAGCMaxGain(5);
    c->SetCaptureDevice("Built-in Microphone");
    EXPECT_TRUE(voice.Calls.empty());

    // Local test: capture then playback open, the settings applied, the mode on.
    c->SetLocalTestMode(true);
    EXPECT_TRUE(c->LocalTestMode());
    ASSERT_GE(voice.Calls.size(), 3u);
    // The file names the Headset, which would be mic1. Opening mic0 shows that the device set
    // while nothing was live had been stored and is used now.
    EXPECT_EQ(voice.Calls[0], "OpenCapture Pulse mic0");
    EXPECT_EQ(voice.Calls[1], "OpenPlayback Pulse spk0");
    EXPECT_EQ(voice.Calls.back(), "LocalTestMode 1");

    voice.Calls.clear();
    c->SetPlaybackDevice("Headset");
    ASSERT_GE(voice.Calls.size(), 2u);
    // Only the playback side is closed and opened again; a change of the playback device does not
    // interrupt capture.
    EXPECT_EQ(voice.Calls[0], "ClosePlayback");
    EXPECT_EQ(voice.Calls[1], "OpenPlayback Pulse spk1");
    voice.Calls.clear();
    c->SetPlaybackDevice("Headset");  // unchanged: nothing
    EXPECT_TRUE(voice.Calls.empty());

    // While a form fills its controls nothing is applied.
    c->FormLoading = true;
    // The file has noise suppression on, so this is a real change. The silence is due to
    // FormLoading and not to an unchanged value.
    c->SetNoiseSuppression(false);
    EXPECT_TRUE(voice.Calls.empty());
    c->FormLoading = false;

    // Saving (not applying) ends the test first.
    ASSERT_TRUE(c->Save(false));
    EXPECT_FALSE(voice.FLocalTestMode);
    // Looks for the call anywhere in the list, since the save makes other calls too and their
    // order is not the point here.
    EXPECT_NE(std::find(voice.Calls.begin(), voice.Calls.end(), "CloseCapture"), voice.Calls.end());
    EXPECT_TRUE(c->TestFile("ring.wav"));
    EXPECT_EQ(voice.Calls.back(), "PlayWaveFile ring.wav");
}

TEST_F(ClientConfigTest, SavingAudioChatSwitchesAConnectedClient)
{
    Spit(ConfFile(), kVoiceConf);
    TFakeTS3Client voice;
    voice.FConnected = true;
    voice.FEnabled = true;
    auto c = Make(&voice);
    ASSERT_TRUE(c->Load());

    c->AudioChat = false;
    voice.Calls.clear();
    ASSERT_TRUE(c->SaveAudioChat());
    // Both devices are closed before audio chat is switched off. Push-to-talk is sent as 0 at the
    // end even though the setting itself is still on.
    EXPECT_EQ(voice.Calls, (std::vector<std::string>{"CloseCapture", "ClosePlayback", "Enabled 0", "PushToTalk 0"}));
    EXPECT_EQ(FileValue("AudioChat", "Enabled"), "0");

    c->AudioChat = true;
    voice.Calls.clear();
    ASSERT_TRUE(c->SaveAudioChat());
    // Push-to-talk is sent twice with different values. Applying the settings passes the stored 1,
    // while the save ends with the effective state, which is 0 because the file names no key or
    // mouse button.
    EXPECT_EQ(voice.Calls, Concat({"OpenPlayback Pulse spk0", "OpenCapture Pulse mic1"},
                                  Concat(kApplied, {"PushToTalk 1", "Enabled 1", "PushToTalk 0"})));
}

TEST_F(ClientConfigTest, OwnVoiceClientComesFromTheInstalledFactory)
{
    bool destroyed = false;
    // Sets the flag from its destructor, which lets the test see when the settings object lets go
    // of its client. The flag has to outlive the client, so it is declared outside.
    struct TTracked : TFakeTS3Client {
        bool *Flag;
        explicit TTracked(bool *f) : Flag(f) {}
        ~TTracked() override { *Flag = true; }
    };
    std::string name, resources;
    // The factory is shared by the whole process, and this lambda refers to local variables of the
    // test. It must be removed before the test returns, or a later call would use variables that
    // no longer exist.
    TS3ClientFactory() = [&](const std::string &n, int, const std::string &, const std::string &r) {
        name = n;
        resources = r;
        return std::make_unique<TTracked>(&destroyed);
    };
    {
        // Passing true asks for a client of its own, made by the factory. The object owns it, so
        // the end of this block must destroy both.
        TZULClientConfig c(nullptr, true, paths);
        EXPECT_NE(c.TSClient(), nullptr);
        EXPECT_EQ(name, "Zulmara");
        EXPECT_EQ(resources, paths.ProgramDir + "/");
        EXPECT_EQ(c.DefaultCaptureMode(), "Default");
    }
    EXPECT_TRUE(destroyed);
    TS3ClientFactory() = nullptr;

    // Without a voice client the same calls must still work: the device list is empty and playing
    // a file reports false, with no null pointer followed.
    TZULClientConfig without(nullptr, false, paths);
    EXPECT_EQ(without.TSClient(), nullptr);
    EXPECT_TRUE(without.GetCaptureDevices("Pulse").empty());
    EXPECT_FALSE(without.TestFile("x.wav"));
}

TEST_F(ClientConfigTest, DefaultFoldersFollowHome)
{
    ::setenv("PROGRAMDATA", paths.ProgramDataDir.c_str(), 1);
    // Built without a paths argument, so the folders come from HOME, which SetUp points into the
    // test folder, and from PROGRAMDATA. That variable is unset again before the checks, so the
    // object must keep the path it found during construction.
    TZULClientConfig c(nullptr, false);
    ::unsetenv("PROGRAMDATA");
    EXPECT_EQ(c.FileName(), paths.ProfileDir + "/.zulclient/conf/zulclient.conf");
    EXPECT_EQ(c.InstallConfFileName(), paths.ProgramDataDir + "/Kezvanti/ZUL/Client/installconf.ini");
}

} // namespace

namespace {

// Counts leftovers of unfinished writes by their name, for example "zulclient.conf.tmp-" with any
// ending. Calling rfind with position 0 matches only at the start of the name.
int TempFilesBeside(const fs::path &file)
{
    int n = 0;
    for (const auto &e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind(file.filename().string() + ".tmp-", 0) == 0)
            ++n;
    return n;
}

} // namespace

// Three writers of one process, each owning keys of its own: a settings
// object saving the window position, and the two units that keep keys of
// their own in the file. No key ever goes back or goes missing.
TEST_F(ClientConfigTest, ConcurrentWritersOfOneProcessLoseNoKey)
{
    auto config = Make();
    ASSERT_TRUE(config->Load());
    constexpr int kRounds = 150;
    const std::string file = ConfFile().string();
    // Set from the writer threads and from the main thread, so it has to be atomic.
    std::atomic<bool> backwards{false};
    // Reading and writing happen inside one update, so no other writer can slip in between. Round
    // i must find i - 1: round 1 finds the default 0, and round 5 finds 4. A smaller number means
    // that someone put back an older copy of the file.
    auto unitWriter = [&](const char *section, const char *key) {
        for (int i = 1; i <= kRounds; ++i) {
            ASSERT_TRUE(UpdateSettingsFile(file, [&](TMemIniFile &ini) {
                // What this writer wrote last is still there.
                if (ini.ReadInteger(section, key, 0) != i - 1)
                    backwards = true;
                ini.WriteInteger(section, key, i);
            }));
        }
    };
    std::thread hash(unitWriter, "Conf", "Hash");
    std::thread keyPair(unitWriter, "AudioChat", "KeyPair");
    for (int i = 1; i <= kRounds; ++i) {
        config->MainWindowSavedLeft = i;
        ASSERT_TRUE(config->SaveMainWindowSaveSettings(true));
        // Reads its own key back right after each save, while the other two are still writing. An
        // older number here would mean that one of them had overwritten the file with what it read
        // earlier.
        if (FileValue("Interface", "MainWindowSavedLeft") != std::to_string(i))
            backwards = true;
    }
    // Both threads use local variables of this test by reference, so they must end before it does.
    // The final numbers are also settled only after the joins.
    hash.join();
    keyPair.join();
    EXPECT_FALSE(backwards);
    EXPECT_EQ(FileValue("Conf", "Hash"), std::to_string(kRounds));
    EXPECT_EQ(FileValue("AudioChat", "KeyPair"), std::to_string(kRounds));
    EXPECT_EQ(FileValue("Interface", "MainWindowSavedLeft"), std::to_string(kRounds));
}

// The same rule as between threads, now between processes, where a lock held only in memory would
// not help.
TEST_F(ClientConfigTest, TwoProcessesWritingAtOnceLoseNoKey)
{
    Spit(ConfFile(), "[General]\nAFKTimeout=30\n");
    constexpr int kRounds = 200;
    // Forks and returns the process number to the parent at once. The child never returns from
    // here; it ends with _exit and so does not run the rest of the test as a second copy.
    auto child = [&](bool settingsObject) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        // Failed assertions in a child would stay in its own memory, so failures are counted and
        // passed on through the exit code.
        int failures = 0;
        if (settingsObject) {
            auto c = std::make_unique<TZULClientConfig>(nullptr, false, paths);
            c->Load();
            for (int i = 1; i <= kRounds; ++i) {
                c->MainWindowSavedTop = i;
                failures += !c->SaveMainWindowSaveSettings(true);
                // The other process's save did not put an older file back.
                failures += FileValue("Interface", "MainWindowSavedTop") != std::to_string(i);
            }
        } else {
            for (int i = 1; i <= kRounds; ++i)
                failures += !UpdateSettingsFile(ConfFile().string(), [&](TMemIniFile &ini) {
                    // Adds one when the previous number is not there. Round 1 expects 0, the
                    // default for a key that does not exist yet.
                    failures += ini.ReadInteger("Conf", "Hash", 0) != i - 1;
                    ini.WriteInteger("Conf", "Hash", i);
                });
        }
        ::_exit(failures == 0 ? 0 : 1);
    };
    // Both children are started before either is waited for, so that their saves overlap.
    const pid_t a = child(true), b = child(false);
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(FileValue("Interface", "MainWindowSavedTop"), std::to_string(kRounds));
    EXPECT_EQ(FileValue("Conf", "Hash"), std::to_string(kRounds));
    // Neither child changes this key, so it shows that their many rewrites carried the rest of the
    // file along.
    EXPECT_EQ(FileValue("General", "AFKTimeout"), "30");
}

// A process killed at any moment of a save leaves the file whole; its
// temporary copy (which holds the protected password) is gone once the
// next settings object starts.
TEST_F(ClientConfigTest, KillDuringSaveLeavesTheFileWholeAndNoTemporaryFile)
{
    {
        auto c = Make();
        ASSERT_TRUE(c->Load());
        c->Username = "carol";
        c->Password = "secret";
        ASSERT_TRUE(c->Save(true));
    }
    int leftBehind = 0;
    // The delay before each kill spreads over 2000 to 9999 microseconds, to hit different points
    // of a save. Round 0 waits 2000, round 1 waits 2000 + 7919 = 9919, and round 2 waits 2000 +
    // 15838 % 8000 = 9838.
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto c = std::make_unique<TZULClientConfig>(nullptr, false, paths);
            c->Load();
            // Has no end of its own; only the parent's SIGKILL stops it. The timeout runs through
            // 1 to 50 and starts over, so each save has a changed value to write.
            for (int i = 0;; ++i) {
                c->AFKTimeout = 1 + i % 50;
                c->Save(true);
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + (kill * 7919) % 8000));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Counted before the next settings object is made, because its construction removes such
        // files.
        leftBehind += TempFilesBeside(ConfFile());
        // Whole after every kill: the password and the last key are there.
        TMemIniFile ini(ConfFile().string());
        ASSERT_FALSE(ini.ReadString("Login", "Password").empty()) << "kill " << kill;
        ASSERT_EQ(ini.ReadString("Login", "Username"), "carol") << "kill " << kill;
        // The cleanup is checked before Load is called, so it has to happen in the constructor.
        // The load then shows that the password can still be decrypted after the kill.
        auto next = Make();
        ASSERT_EQ(TempFilesBeside(ConfFile()), 0) << "kill " << kill;
        ASSERT_TRUE(next->Load());
        EXPECT_EQ(next->Password, "secret");
    }
    // The kills did land inside saves now and then.
    RecordProperty("TemporaryFilesLeftByKills", leftBehind);
}
