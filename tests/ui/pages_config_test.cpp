// The configuration tab with its Interface (themes and colours) and Audio
// Chat pages, offscreen, on a client object against temporary settings and
// the stand-in voice library; push-to-talk through the hook events.
#include "core/config_ptt.h"
#include "core/configpages.h"
#include "foundation/KEZGUIUtils.h"
#include "platform/voicesdk.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_servers.h"
#include "tests/core/lifecycle_fixture.h"
#include "tests/support/read_text_file.h"
#include "tests/support/gui_pump.h"
#include "tests/ui/qt_test_app.h"
#include "ui/audiochatpage.h"
#include "ui/configpages.h"
#include "ui/dialogs/config_ptt.h"
#include "ui/themespage.h"
#include "voice/ts3client.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <fstream>

using namespace zul;
using namespace zul::test;

namespace {

// Drives the configuration tab from its widgets down to the settings file. ConfigPagesUI prepares
// the themes list, the settings and the voice client factory, and Open then builds and fills the
// pages; edits go to the copy behind EditedConfig, and Save or Cancel decides what becomes of it.
// AudioChatPageUI adds an event queue and a pump, because talk events arrive through the queue.
// The last two tests need no client: one covers the modal window that captures a push-to-talk key,
// the other the path from window events to the hook's start and stop messages.
bool HasTab(QTabWidget *tabs, const QString &text)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == text)
            return true;
    return false;
}

// A key as the GUI hands it to the hooks, then the posted messages run.
void PressKey(uint32_t vk, bool down)
{
    THookKeyInput key;
    key.vkCode = vk;
    key.down = down;
    FeedKeyEvent(key);
    // The trigger's messages are posted, not sent. Running them here lets a test check the effect
    // right after PressKey returns.
    DispatchPostedMessages();
}

} // namespace

// Base of the tests on the configuration tab. SetUp stops short of opening it, so that a test can
// still change the client or its files first.
class ConfigPagesUI : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        ResetHooks();
        // The factory is global, so it is installed before the pages ask for a voice client and
        // emptied again in TearDown.
        InstallTS3ClientFactory();
        // An output stream does not create folders, so the path has to exist before themes.conf is
        // written.
        std::filesystem::create_directories(paths.ProgramDir + "/themes");
        std::ofstream(paths.ProgramDir + "/themes/themes.conf")
            << R"({"Themes":[{"Name":"Carbon","Filename":"Carbon.vsf"},{"Name":"Glow","Filename":"Glow.vsf"}]})";
        // KeyPair and SomethingElse are not edited by the tests; they are here so that a save can
        // be checked for leaving other keys in place.
        WriteSettings("[General]\nAFKTimeout=30\nStartWithWindows=0\n[Games]\nP2PPort=11500\n"
                      "[AudioChat]\nKeyPair=secret-pair\n[Misc]\nSomethingElse=kept\n");
        MakeClient();
    }
    void TearDown() override
    {
        // The pages were built on *client and go first; the factory and the hooks are cleared once
        // neither needs them.
        pages.reset();
        client.reset();
        TS3ClientFactory() = nullptr;
        ResetHooks();
        LifeCycleTest::TearDown();
    }
    // Builds the tab and fills it from the client's present state. Whatever should show at
    // filling, such as a running game or a configuration type, must be set before this call.
    void Open()
    {
        pages = std::make_unique<TConfigPages>(*client);
        pages->HandleConfigurationShow();
    }
    // findChild gives null when no child has both this name and this type, so a renamed widget
    // shows up as a null pointer in the tests.
    template <class T> T *C(const char *name) { return pages->findChild<T *>(QString::fromLatin1(name)); }
    std::string File() const { return ConfDir() + "zulclient.conf"; }

    std::unique_ptr<TConfigPages> pages;
};

TEST_F(ConfigPagesUI, FillingEnablesNothingAndDependentBoxesFollowTheirParents)
{
    Open();
    // Filling sets many controls, and none of that may count as an edit.
    EXPECT_FALSE(pages->btnConfigSave->isEnabled());
    EXPECT_FALSE(pages->btnConfigCancel->isEnabled());
    EXPECT_TRUE(pages->ConfControl->isEnabled());
    EXPECT_FALSE(C<QCheckBox>("StartWithWindows")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("StartMinimized")->isEnabled()) << "disabled right after filling";
    EXPECT_FALSE(C<QLineEdit>("P2PPortEdit")->isEnabled());
    EXPECT_EQ(C<QLineEdit>("AFKTimeout")->text(), "30");
    // The settings file names no width, so 800 is the default value.
    EXPECT_EQ(C<QLineEdit>("MainWindowWidth")->text(), "800");
    EXPECT_FALSE(C<QCheckBox>("DaemonToolsPromptInstall")->isEnabled());
    EXPECT_TRUE(HasTab(pages->ConfControl, "Audio Chat"));

    // click() goes through the same signals as a user's click, so the dependent box, the Save
    // button and the edited copy all have to follow.
    C<QCheckBox>("StartWithWindows")->click();
    EXPECT_TRUE(C<QCheckBox>("StartMinimized")->isEnabled());
    EXPECT_TRUE(pages->btnConfigSave->isEnabled());
    EXPECT_TRUE(pages->EditedConfig()->StartWithWindows);
    EXPECT_FALSE(client->Config().StartWithWindows) << "the live settings wait for Save";
}

TEST_F(ConfigPagesUI, WithAGameRunningThereIsNoAudioChatPage)
{
    // The count is raised before Open because the page is left out while the tab is being built;
    // it is lowered again at the end to keep the calls paired.
    client->IncNumGamesRunning();
    Open();
    EXPECT_FALSE(HasTab(pages->ConfControl, "Audio Chat"));
    EXPECT_EQ(pages->EditedConfig()->TSClient(), nullptr);
    client->DecNumGamesRunning();
}

TEST_F(ConfigPagesUI, SaveChecksThePortAndWritesOnlyTheEditedKeys)
{
    Open();
    // Gives the save an edit besides the port, whose key must stay out of the file as long as the
    // port is refused.
    C<QCheckBox>("NoServerPing")->click();
    QLineEdit *port = C<QLineEdit>("P2PPortEdit");
    // 1023 and 65536 lie just outside the range 1024 to 65535, and the empty text stands for no
    // number at all.
    for (const char *bad : {"1023", "65536", ""}) {
        // The three cases share one message, so the lines are cleared to make sure each refusal
        // shows its own.
        client->R.Lines.clear();
        port->setText(bad);
        EXPECT_FALSE(pages->SaveConfigChanges()) << bad;
        EXPECT_TRUE(client->R.Has("box: P2P port must be between 1024 and 65535.")) << bad;
        EXPECT_TRUE(pages->btnConfigSave->isEnabled());
    }
    // The port is checked before anything is written: after three refusals the other edit is not
    // in the file either.
    EXPECT_EQ(ReadTextFile(File()).find("NoServerPing"), std::string::npos);
    // 1024 is the lowest port allowed, so the save goes through and both edits reach the file.
    port->setText("1024");
    pages->btnConfigSave->click();
    EXPECT_FALSE(pages->btnConfigSave->isEnabled());
    EXPECT_FALSE(pages->btnConfigCancel->isEnabled());
    const std::string text = ReadTextFile(File());
    EXPECT_NE(text.find("NoServerPing=1"), std::string::npos) << text;
    EXPECT_NE(text.find("P2PPort=1024"), std::string::npos) << text;
    EXPECT_NE(text.find("KeyPair=secret-pair"), std::string::npos) << text;
    EXPECT_NE(text.find("SomethingElse=kept"), std::string::npos) << text;
    EXPECT_TRUE(client->Config().NoServerPing);
}

TEST_F(ConfigPagesUI, EditsOfSizesTimeoutAndCancel)
{
    Open();
    C<QCheckBox>("SetMainWindowDefaultSize")->click();
    C<QLineEdit>("MainWindowWidth")->setText("640");
    C<QLineEdit>("MainWindowHeight")->setText("480");
    EXPECT_TRUE(C<QPushButton>("btnSetMainWindowSize")->isEnabled());
    // The button puts the default 800x550 in place of 640x480, both in the edits and in the edited
    // copy.
    C<QPushButton>("btnSetMainWindowSize")->click();
    EXPECT_EQ(C<QLineEdit>("MainWindowWidth")->text(), "800");
    EXPECT_EQ(C<QLineEdit>("MainWindowHeight")->text(), "550");
    EXPECT_EQ(pages->EditedConfig()->MainWindowWidth, 800);
    EXPECT_EQ(pages->EditedConfig()->MainWindowHeight, 550);

    // An emptied timeout turns into "0" at once, so the copy holds a number and not a leftover of
    // the old 30.
    C<QLineEdit>("AFKTimeout")->setText("");
    EXPECT_EQ(C<QLineEdit>("AFKTimeout")->text(), "0");
    EXPECT_EQ(pages->EditedConfig()->AFKTimeout, 0);

    // Cancel refills the controls from the stored settings, 30 for the timeout, and that refilling
    // must not enable Save again.
    pages->btnConfigCancel->click();
    EXPECT_EQ(C<QLineEdit>("AFKTimeout")->text(), "30");
    EXPECT_EQ(pages->EditedConfig()->AFKTimeout, 30);
    EXPECT_FALSE(C<QCheckBox>("SetMainWindowDefaultSize")->isChecked());
    EXPECT_FALSE(pages->btnConfigSave->isEnabled());
    EXPECT_FALSE(pages->btnConfigCancel->isEnabled());
}

TEST_F(ConfigPagesUI, FolderPickersStartAtTheStoredFolderAndACancelKeepsIt)
{
    Open();
    struct {
        const char *Edit, *Button;
    } pickers[] = {{"GameCustomPath", "SelectGameModBtn"}, {"DaemonToolsInstallPath", "SelectDaemonToolsInstallPathBtn"}};
    for (const auto &p : pickers) {
        SCOPED_TRACE(p.Button);
        C<QLineEdit>(p.Edit)->setText("/games/start");
        std::string asked;
        // This picker notes the folder it is offered and returns it unchanged, which is how a
        // cancelled dialog looks to the page. It refers to a local of the loop body, so it is
        // replaced below before that local ends.
        pages->PickDirectory = [&](const std::string &initial) {
            asked = initial;
            return initial; // cancelled
        };
        C<QPushButton>(p.Button)->click();
        EXPECT_EQ(asked, "/games/start");
        EXPECT_EQ(C<QLineEdit>(p.Edit)->text(), "/games/start");
        pages->PickDirectory = [](const std::string &) { return std::string("/games/picked"); };
        C<QPushButton>(p.Button)->click();
        EXPECT_EQ(C<QLineEdit>(p.Edit)->text(), "/games/picked");
        EXPECT_TRUE(pages->btnConfigSave->isEnabled());
    }
    EXPECT_EQ(pages->EditedConfig()->GameCustomPath, "/games/picked");
    EXPECT_EQ(pages->EditedConfig()->DaemonToolsInstallPath, "/games/picked");
}

TEST_F(ConfigPagesUI, TheBasePathOfAConfigurationTypeIsPickedAndSavedWithTheSettings)
{
    // Two types are added before Open so that the list can show them: Doom with a stored folder
    // and Duke with none.
    for (auto [id, name] : {std::pair{1, "Doom"}, std::pair{2, "Duke"}}) {
        TKEZData data;
        data.SetIntValue("ID", id);
        data.SetStringValue("Name", name);
        auto type = std::make_shared<TZULGameConfigType>(data);
        type->SetBaseGamePath(id == 1 ? "/games/doom" : "");
        client->GameConfigTypes().Add(type);
    }
    Open();
    auto *types = C<QComboBox>("GameConfigTypes");
    auto *base = C<QLineEdit>("ConfigBaseGamePath");
    auto *pick = C<QPushButton>("ConfigSelectBaseGamePathBtn");
    ASSERT_EQ(types->count(), 2);
    // No type is selected after filling, so there is nothing the folder edit or its button could
    // apply to, and both stay disabled.
    EXPECT_EQ(types->currentIndex(), -1);
    EXPECT_FALSE(base->isEnabled());
    EXPECT_FALSE(pick->isEnabled());

    types->setCurrentIndex(0);
    EXPECT_EQ(base->text(), "/games/doom");
    EXPECT_TRUE(pick->isEnabled());
    // The same folder again (letter case aside) is no change.
    pages->PickDirectory = [](const std::string &) { return std::string("/GAMES/doom"); };
    pick->click();
    EXPECT_FALSE(pages->btnConfigSave->isEnabled());

    types->setCurrentIndex(1);
    EXPECT_EQ(base->text(), "");
    pages->PickDirectory = [](const std::string &) { return std::string("/games/duke3d"); };
    pick->click();
    // The picked folder is already in the client's type object before Save, unlike the other
    // settings, which wait in the edited copy.
    EXPECT_EQ(client->GameConfigTypes()[1]->BaseGamePath(), "/games/duke3d");
    ASSERT_TRUE(pages->btnConfigSave->isEnabled());
    ASSERT_TRUE(pages->SaveConfigChanges());
    const std::string conf = ReadTextFile(File());
    EXPECT_NE(conf.find("[GameConfigTypes]"), std::string::npos);
    // The key in the section is the type's ID, 2 for Duke, and not its place in the list, which is
    // 1.
    EXPECT_NE(conf.find("2=/games/duke3d"), std::string::npos);
}

TEST_F(ConfigPagesUI, TheDaemonToolsPromptKeepsItsStoredValue)
{
    // Written before Open, since the stored prompt value is read from this separate file and not
    // from zulclient.conf.
    std::filesystem::create_directories(paths.ProgramDataDir + "/Kezvanti/ZUL/Client");
    std::ofstream(paths.ProgramDataDir + "/Kezvanti/ZUL/Client/installconf.ini") << "[Utilities]\nDaemonTools=1\n";
    Open();
    // The box shows unticked while the copy holds true, so a save that took the value from the box
    // would lose the stored 1.
    EXPECT_FALSE(C<QCheckBox>("DaemonToolsPromptInstall")->isChecked());
    EXPECT_TRUE(pages->EditedConfig()->DaemonToolsPromptInstall);
    // An unrelated edit, so that the save has something to write while the prompt value must come
    // through untouched.
    C<QCheckBox>("NoServerPing")->click();
    ASSERT_TRUE(pages->SaveConfigChanges());
    EXPECT_NE(ReadTextFile(paths.ProgramDataDir + "/Kezvanti/ZUL/Client/installconf.ini").find("DaemonTools=1"),
              std::string::npos);
}

// --- Interface page: themes and colours -----------------------------------

TEST_F(ConfigPagesUI, ThemeRulesAndTheStyledRowsOfTheFontSheet)
{
    Open();
    TThemesPage *t = pages->ThemesPage;
    auto *themes = t->Control<QComboBox>("Themes");
    // Three entries for two themes: entry 0 stands in front, Carbon is 1 and Glow is 2.
    EXPECT_EQ(themes->count(), 3);
    EXPECT_FALSE(themes->isEnabled());
    // With both overrides ticked the lists can be recoloured, but the buttons also need runtime
    // themes, and the custom font colour of the lists waits for its own parent box.
    t->Control<QCheckBox>("OverwriteControlColors")->click();
    t->Control<QCheckBox>("OverwriteFontColor")->click();
    EXPECT_TRUE(t->Control<QCheckBox>("OverwriteLists")->isEnabled());
    EXPECT_FALSE(t->Control<QCheckBox>("OverwriteButtons")->isEnabled()) << "needs runtime themes";
    EXPECT_FALSE(t->Control<QCheckBox>("ListsCustomFontColor")->isEnabled());

    t->Control<QCheckBox>("EnableRuntimeThemes")->click();
    themes->setCurrentIndex(2);
    EXPECT_EQ(pages->EditedConfig()->RuntimeThemeName, "Glow");
    EXPECT_TRUE(pages->EditedConfig()->EnableRuntimeThemes);
    EXPECT_NE(pages->EditedConfig()->RuntimeThemeFilename.find("themes/Glow.vsf"), std::string::npos);
    EXPECT_TRUE(t->Control<QCheckBox>("OverwriteButtons")->isEnabled());
    // Entry 0 names no theme, so the copy's flag goes off although the box stays ticked; the flag
    // depends on the box and the chosen entry together.
    themes->setCurrentIndex(0);
    EXPECT_FALSE(pages->EditedConfig()->EnableRuntimeThemes);
    EXPECT_TRUE(t->Control<QCheckBox>("EnableRuntimeThemes")->isChecked());

    // A custom colour: unticking the override keeps the bit and the colour.
    t->Control<QCheckBox>("OverwriteLists")->click();
    // Stands in for the colour dialog: it hands back a colour and a row of custom colours, and
    // true means the choice was accepted.
    t->PickColor = [](TColor &c, std::string &row) {
        c = 0x0000FF;
        row = "ColorA=FF";
        return true;
    };
    t->Control<QCheckBox>("ListsCustomFontColor")->click();
    t->Control<QPushButton>("SelectListsCustomFontColorBtn")->click();
    // A TColor keeps red in its lowest byte, so 0x0000FF is pure red and the swatch shows
    // QColor(255, 0, 0).
    EXPECT_EQ(pages->EditedConfig()->CustomControlFontColors.GetColor(0), 0x0000FFu);
    EXPECT_EQ(pages->EditedConfig()->CustomColors, "ColorA=FF");
    EXPECT_EQ(t->SwatchColor("ListsFontColorPanel"), QColor(255, 0, 0));
    t->Control<QCheckBox>("OverwriteLists")->click();
    EXPECT_FALSE(t->Control<QCheckBox>("ListsCustomFontColor")->isEnabled());
    EXPECT_TRUE(pages->EditedConfig()->CustomFontColorControls.GetBit(0));
    EXPECT_TRUE(pages->btnConfigSave->isEnabled());
}

TEST_F(ConfigPagesUI, PresetsLoadIntoTheCopyAndSaveFromIt)
{
    Open();
    TThemesPage *t = pages->ThemesPage;
    const std::string preset = dir.File("saved.ztps");
    // The values are set in the copy without touching a control, so no edit is signalled and Save
    // stays disabled when checked after the preset is stored.
    pages->EditedConfig()->CustomControlColors = true;
    pages->EditedConfig()->RuntimeThemeName = "Carbon";
    pages->EditedConfig()->EnableRuntimeThemes = true;
    pages->EditedConfig()->FontColor = 0x123456;
    std::string folderAsked;
    t->PickSaveFile = [&](const std::string &, const std::string &folder) {
        folderAsked = folder;
        return preset;
    };
    t->SavePresetClick();
    EXPECT_TRUE(client->R.Has("box: Preset saved successfully!"));
    EXPECT_NE(folderAsked.find(".zulclient/themes/presets/"), std::string::npos);
    // The folder offered to the dialog exists by now, though the test did not create it.
    EXPECT_TRUE(std::filesystem::is_directory(folderAsked));
    EXPECT_FALSE(pages->btnConfigSave->isEnabled()) << "saving a preset is no edit";

    pages->btnConfigCancel->setEnabled(false);
    // Called directly, as click() does nothing on a disabled button. It drops the values set
    // above, so that what is found after loading can have come from the preset alone.
    pages->CancelConfigChanges();
    EXPECT_FALSE(pages->EditedConfig()->CustomControlColors);
    t->PickOpenFile = [&](const std::string &, const std::string &folder) {
        folderAsked = folder;
        return preset;
    };
    t->LoadPresetClick(false);
    EXPECT_TRUE(client->R.Has("box: Preset loaded successfully!"));
    EXPECT_NE(folderAsked.find("themes/presets/"), std::string::npos);
    EXPECT_TRUE(pages->EditedConfig()->CustomControlColors);
    EXPECT_EQ(pages->EditedConfig()->FontColor, 0x123456u);
    EXPECT_EQ(t->Control<QComboBox>("Themes")->currentText(), "Carbon");
    EXPECT_TRUE(t->Control<QCheckBox>("OverwriteControlColors")->isChecked());
    EXPECT_TRUE(pages->btnConfigSave->isEnabled()) << "a preset naming a listed theme is an edit";

    // An empty file name means the dialog was cancelled; neither a success nor an error box may
    // follow.
    t->PickOpenFile = [](const std::string &, const std::string &) { return std::string(); };
    client->R.Lines.clear();
    t->LoadPresetClick(true);
    EXPECT_TRUE(client->R.Lines.empty()) << "a cancelled dialog changes nothing";
}

// --- Audio Chat page ----------------------------------------------------------

class AudioChatPageUI : public ConfigPagesUI {
protected:
    void SetUp() override
    {
        ConfigPagesUI::SetUp();
        pump = std::make_unique<TestGUIPump>();
        // The queue and its pump stand before Open, so they are ready when the page gets its voice
        // client.
        CreateGUIEventQueue();
        Open();
        page = pages->AudioChatPage;
        // Without an editor or a voice client the tests would follow null pointers, so SetUp stops
        // here with a fatal failure.
        ASSERT_NE(page->Editor(), nullptr);
        voice = page->Editor()->Client();
        ASSERT_NE(voice, nullptr);
    }
    void TearDown() override
    {
        // The pages go while the queue still exists. The base TearDown resets them again, which
        // does nothing on an empty pointer.
        pages.reset();
        DestroyGUIEventQueue();
        pump.reset();
        ConfigPagesUI::TearDown();
    }
    std::unique_ptr<TestGUIPump> pump;
    // page and voice are borrowed from the opened pages and are valid no longer than those.
    TAudioChatPage *page = nullptr;
    TTS3Client *voice = nullptr;
};

TEST_F(AudioChatPageUI, ListsStartWithDefaultAndAudioEditsEnableSave)
{
    EXPECT_EQ(page->CaptureModes->itemText(0), "Default");
    EXPECT_EQ(page->CaptureModes->currentIndex(), 0);
    EXPECT_EQ(page->CaptureDevices->item(0)->text(), "Default");
    // At least one device of the voice library has to follow the Default entry, since row 1 is
    // selected below.
    EXPECT_GE(page->CaptureDevices->count(), 2);
    EXPECT_FALSE(page->DefaultCaptureDeviceLabel->text().isEmpty());
    EXPECT_TRUE(page->DefaultCaptureDeviceLabel->text().startsWith("("));
    EXPECT_FALSE(pages->btnConfigSave->isEnabled());

    page->CaptureDevices->setCurrentRow(1);
    EXPECT_EQ(pages->EditedConfig()->CaptureDevice(), page->CaptureDevices->item(1)->text().toStdString());
    EXPECT_TRUE(pages->btnConfigSave->isEnabled());
    page->CaptureDevices->setCurrentRow(0);
    EXPECT_EQ(pages->EditedConfig()->CaptureDevice(), "") << "Default stores an empty device";
}

TEST_F(AudioChatPageUI, LocalTestShowsOnlyTheOwnClientTalkingAndEndsWithTheTab)
{
    bool kept = false;
    // Set before the local test starts, so the page finds a handler to put aside and later to give
    // back.
    voice->OnTalkStatusChange = [&](TTS3Client *, int, int, anyID, const std::string &) { kept = true; };
    page->LocalTestModeButton->click();
    ASSERT_TRUE(voice->LocalTestMode()) << voice->LastError();
    EXPECT_EQ(page->LocalTestModeButton->text(), "Deactivate Local Test Mode");
    EXPECT_TRUE(page->PlayFileBtn->isEnabled());

    ASSERT_EQ(voicesdk_SetCaptureSpeaking(voice->ServerConnctionHandlerID(), true), ERROR_ok);
    // The talk change comes through the event queue, so events have to be pumped until the page
    // shows it.
    EXPECT_TRUE(pump->PumpUntil([&] { return page->RecordingStatus() == 1; }));
    EXPECT_FALSE(kept) << "the voice client's own handler is kept aside";

    // The ID is 5 above the own one, and the status is not talking: if the page took it for its
    // own, RecordingStatus would fall from 1 to 0.
    TZULUserAudioChatTalkChangeEvent other(nullptr, nullptr, static_cast<uint16_t>(voice->ID() + 5), "x",
                                           tsNotTalking, false);
    page->Editor()->HandleTalkChange(other);
    EXPECT_EQ(page->RecordingStatus(), 1) << "another client's status is ignored";

    ASSERT_EQ(voicesdk_SetCaptureSpeaking(voice->ServerConnctionHandlerID(), false), ERROR_ok);
    EXPECT_TRUE(pump->PumpUntil([&] { return page->RecordingStatus() == 0; }));

    TTS3Client *client0 = voice;
    auto config = pages->EditedConfig();
    (void)config;
    // Leaving the tab switches the test off and gives the handler back.
    page->Detach();
    EXPECT_FALSE(client0->LocalTestMode());
    ASSERT_TRUE(client0->OnTalkStatusChange);
    // Calling the handler by hand shows that it is the test's own one again, as it sets kept.
    client0->OnTalkStatusChange(client0, 1, 0, 0, "");
    EXPECT_TRUE(kept);
    pages->DiscardEditedConfig();
}

TEST_F(AudioChatPageUI, PushToTalkCapturedThroughTheHooksWorksAtOnce)
{
    // The capture window's part: the detector hears the first key.
    page->RunCapture = [](TConfigPTT &capture) {
        // Passes the hook messages to the capture and marks those it takes as handled. The hook
        // refers to the local capture, so it is removed before this function returns.
        int hook = AddAppMessageHook([&](const TMessage &m, bool &handled) {
            if (capture.HandleMessage(m))
                handled = true;
        });
        // PressKey also dispatches the posted messages, so the capture has heard the key by the
        // time the hook is removed.
        PressKey('T', true);
        RemoveAppMessageHook(hook);
        capture.Close();
        return true;
    };
    page->PushToTalk->click();
    EXPECT_FALSE(voice->InputActive()) << "push-to-talk closes the gate";
    EXPECT_FALSE(page->MuteButton->isEnabled());
    page->PPTSet->click();
    // 84 is the code of 'T', the key the capture was given.
    EXPECT_EQ(page->PushToTalkKey->text(), "Key = 84");
    EXPECT_TRUE(pages->EditedConfig()->PushToTalkUseKey);
    ASSERT_NE(page->Editor()->Hooker(), nullptr);

    PressKey('T', true);
    EXPECT_TRUE(voice->InputActive()) << "the gate opens while the key is held, before Save";
    // A held key repeats its press; the gate must stay open and not toggle. It closes on the
    // release, and Q does not move it.
    PressKey('T', true);  // auto-repeat
    EXPECT_TRUE(voice->InputActive());
    PressKey('T', false);
    EXPECT_FALSE(voice->InputActive());
    PressKey('Q', true);
    EXPECT_FALSE(voice->InputActive());
    PressKey('Q', false);

    // Leaving push-to-talk removes the key trigger as well, otherwise releasing T could still
    // close the gate.
    page->VoiceActivationDetection->click();
    EXPECT_TRUE(voice->InputActive()) << "voice activation opens the gate";
    EXPECT_FALSE(voice->InputMuted());
    EXPECT_EQ(page->Editor()->Hooker(), nullptr);
    EXPECT_TRUE(page->MuteButton->isEnabled());

    page->PushToTalk->click();
    // With the key cleared there is no trigger to build, so the mode stays push-to-talk and T no
    // longer opens the gate.
    page->PPTClear->click();
    EXPECT_EQ(page->PushToTalkKey->text(), "");
    EXPECT_EQ(page->Editor()->Hooker(), nullptr);
    PressKey('T', true);
    EXPECT_FALSE(voice->InputActive());
    PressKey('T', false);
}

// --- The capture window --------------------------------------------------------

TEST(ConfigPTTFormUI, TheFirstKeyOrButtonClosesItAndOtherMouseEventsDoNot)
{
    ResetHooks();
    // Key and Mouse are the values expected after the capture, with -1 for the one that was not
    // used.
    struct TCase {
        std::function<void(QWidget *)> Send;
        int Key;
        int Mouse;
    } cases[] = {
        {[](QWidget *w) {
             // Escape would normally reject a QDialog; here it has to be captured like any other
             // key.
             QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(w, &e);
         },
         VK_ESCAPE, -1},
        {[](QWidget *w) {
             // The back button must leave the window open, so the right button sent after it is
             // the one captured, as 1.
             QMouseEvent back(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::BackButton,
                              Qt::BackButton, Qt::NoModifier);
             QApplication::sendEvent(w, &back);
             QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                               Qt::RightButton, Qt::NoModifier);
             QApplication::sendEvent(w, &right);
         },
         -1, 1},
    };
    for (const TCase &c : cases) {
        TConfigPTT capture;
        // Capture blocks in a modal loop, so the events are queued beforehand and run once that
        // loop is turning. The references stay valid because Capture returns before the locals
        // end.
        QTimer::singleShot(0, [&] {
            QWidget *w = QApplication::activeModalWidget();
            ASSERT_NE(w, nullptr);
            c.Send(w);
            // Closes a window that ignored the events, so a failure shows in the checks below and
            // does not hang the test.
            if (QApplication::activeModalWidget() == w)
                static_cast<QDialog *>(w)->reject();  // not closed by the events
        });
        EXPECT_TRUE(TConfigPTTForm::Capture(capture, nullptr));
        EXPECT_EQ(capture.Key(), c.Key);
        EXPECT_EQ(capture.MouseButton(), c.Mouse);
        EXPECT_EQ(capture.WasKey(), c.Key >= 0);
        EXPECT_EQ(capture.WasMouse(), c.Mouse >= 0);
    }
    ResetHooks();
}

TEST(HookFeederUI, KeysAndButtonsOfTheProgramsWindowsReachTheTrigger)
{
    ResetHooks();
    InstallHookFeeder();
    int starts = 0, stops = 0;
    {
        // The trigger listens for T alone. The inner block ends its life, and that of the window,
        // before the hooks are reset.
        TZULHooker keyTrigger('T', ttKey, ProgramModuleHandle(), 0);
        const int hook = AddAppMessageHook([&](const TMessage &m, bool &) {
            // Each comparison adds 1 or 0, so the counters hold the exact number of messages and a
            // doubled start would show.
            starts += m.message == ZULPushToTalkStartMessage();
            stops += m.message == ZULPushToTalkStopMessage();
        });
        QWidget w;
        w.show();
        // The keys are sent to windowHandle(), which needs a window that has really been shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::keyPress(w.windowHandle(), Qt::Key_T);
        QTest::keyRelease(w.windowHandle(), Qt::Key_T);
        QTest::keyClick(w.windowHandle(), Qt::Key_Q);
        // Start and stop are posted, so the counters move here; the click on Q must add nothing to
        // them.
        DispatchPostedMessages();
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(stops, 1);
        RemoveAppMessageHook(hook);
    }
    ResetHooks();
}
