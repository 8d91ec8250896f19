// The audio chat settings dialog on the stand-in voice library: live
// values, Save and Cancel, and the local test given back on close.
#include "platform/voicesdk.h"
#include "tests/core/lifecycle_fixture.h"
#include "tests/support/read_text_file.h"
#include "tests/ui/qt_test_app.h"
#include "ui/audiochatpage.h"
#include "ui/dialogs/audiochat.h"
#include "voice/ts3client.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <fstream>

using namespace zul;
using namespace zul::test;

// Runs the audio chat dialog against a voice client that the test owns, so a value can be followed
// from the slider to the edited settings, the voice client and the settings file. SetUp writes the
// file before the client is made, starts the voice client and hands it to the form, which borrows
// it. Edits reach the voice client at once; Save writes them to the file and Cancel takes them
// back from the stored values.
class AudioChatFormUI : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        ResetHooks();
        WriteSettings("[General]\nAFKTimeout=30\n[AudioChat]\nKeyPair=secret-pair\nAGCMaxGain=20\n");
        MakeClient();
        voice = std::make_unique<TTS3Client>("Zulmara", "", std::vector<int>{}, "");
        ASSERT_TRUE(voice->Initialize()) << voice->LastError();
        form = std::make_unique<TAudioChatForm>(*client);
        form->LoadConfig(voice.get());
        page = form->Page();
    }
    void TearDown() override
    {
        // The form works on the voice client it was given by plain pointer, so it is destroyed
        // first, then the voice client, then the client.
        form.reset();
        voice.reset();
        client.reset();
        ResetHooks();
        LifeCycleTest::TearDown();
    }
    std::string File() const { return ConfDir() + "zulclient.conf"; }

    std::unique_ptr<TTS3Client> voice;
    std::unique_ptr<TAudioChatForm> form;
    // Points into the form and must not be used once the form is reset.
    TAudioChatPage *page = nullptr;
};

TEST_F(AudioChatFormUI, ValuesAreLiveAndSaveWritesOnlyTheVoiceSections)
{
    EXPECT_FALSE(form->btnOk->isEnabled());
    EXPECT_EQ(page->AGCMaxGain->value(), 20);
    page->LocalTestModeButton->click();
    ASSERT_TRUE(voice->LocalTestMode()) << voice->LastError();
    page->AGCMaxGain->setValue(45);
    EXPECT_TRUE(form->btnOk->isEnabled());
    EXPECT_EQ(page->AGCMaxGainEdit->text(), "45");
    EXPECT_EQ(voice->AGCMaxGain(), 30) << "the voice client clamps the gain";
    // The file holds 30 and the edited copy now holds 3; finding AFKTimeout=30 after Save shows
    // that this key was left alone.
    form->Config()->AFKTimeout = 3;  // not a voice setting: not written by the dialog

    form->btnOk->click();
    const std::string text = ReadTextFile(File());
    EXPECT_NE(text.find("AGCMaxGain=45"), std::string::npos) << text;
    EXPECT_NE(text.find("KeyPair=secret-pair"), std::string::npos) << text;
    EXPECT_NE(text.find("AFKTimeout=30"), std::string::npos) << text;
    EXPECT_EQ(client->Config().AGCMaxGain(), 45) << "the client reloaded its voice settings";
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // The voice client outlives the form, so its state can still be read after the close.
    form.reset();
    EXPECT_FALSE(voice->LocalTestMode()) << "closing ends the local test";
}

TEST_F(AudioChatFormUI, CancelPutsTheStoredValuesBackOnlyAfterAnEdit)
{
    const std::string before = ReadTextFile(File());
    page->LocalTestModeButton->click();
    // 10 is below the voice client's cap, so it arrives unchanged; Cancel then has to bring back
    // 20 in both the settings and the voice client.
    page->AGCMaxGain->setValue(10);
    EXPECT_EQ(voice->AGCMaxGain(), 10);
    form->btnCancel->click();
    EXPECT_EQ(form->Config()->AGCMaxGain(), 20);
    EXPECT_EQ(voice->AGCMaxGain(), 20);
    EXPECT_EQ(ReadTextFile(File()), before);
    EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(AudioChatFormUI, PushToTalkClosesTheGateAndVoiceActivationOpensAndUnmutes)
{
    // Muting first gives the switch to push-to-talk something to undo: it closes the gate, lifts
    // the mute and disables the button.
    page->MuteButton->click();
    EXPECT_TRUE(voice->InputMuted());
    EXPECT_EQ(page->MuteButton->text(), "Unmute");
    page->PushToTalk->click();
    EXPECT_FALSE(voice->InputActive());
    EXPECT_FALSE(voice->InputMuted());
    EXPECT_FALSE(page->MuteButton->isEnabled());
    EXPECT_EQ(page->MuteButton->text(), "Mute");
    page->VoiceActivationDetection->click();
    EXPECT_TRUE(voice->InputActive());
    EXPECT_FALSE(voice->InputMuted());
    EXPECT_TRUE(page->MuteButton->isEnabled());
    EXPECT_TRUE(form->btnOk->isEnabled());
}
