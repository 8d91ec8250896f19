// The "Audio Chat" page of the configuration tab in the running program
// (ZulProgramMain from the program folder against the HTTPS stand-in): the
// sound server's own devices in its lists, the local test that plays the
// microphone back, and the recording icon that shows only voice that goes
// out.
#include "platform/voicesdk.h"
#include "tests/support/sound_server.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/program_driver.h"
#include "ui/audiochatpage.h"
#include "ui/client_init.h"
#include "ui/configpages.h"
#include "ui/controllookup.h"
#include "ui/main.h"
#include "voice/ts3client.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

// The user: logs in as zoe and says no to every question.
void AnswerOpenWindows()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (modal->objectName() == QLatin1String("LoginForm")) {
        AnswerLogin(*modal, "zoe", "pw");
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        if (QAbstractButton *no = box->button(QMessageBox::No))
            no->click();
        else
            box->reject();
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        dialog->reject();
    }
}

void StartUser()
{
    StartAnswering(&AnswerOpenWindows);
}

// Runs the event loop until done() or ms have passed.
bool Within(int ms, const std::function<bool()> &done)
{
    for (int waited = 0; waited < ms && !done(); waited += 10)
        QTest::qWait(10);
    return done();
}

class ProgramAudioChat : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string programDir = ZUL_PROGRAM_DIR;
        ASSERT_TRUE(std::filesystem::exists(programDir + "/zulclient")) << "no built program in " << programDir;
        AddZulAPIEndpoints(Svc);
        AddLifeCycleEndpoints(Svc);
        ASSERT_TRUE(Svc.Start()) << Svc.LastError();
        setenv("ZUL_CHAT_TLS", "0", 1);
        TProgramDriver::SetDeploymentEnvironment(Svc, Home, "1"); // no chat server: the chat stays down
        Program.Hooks.ProgramDir = programDir;
        Program.Hooks.InstanceName = Home.File("instance");
        static const bool userStarted = (qAddPreRoutine(&StartUser), true);
        (void)userStarted;
        ClearMissedControlNames();
    }

    // Runs the program up to its main window, opens the configuration
    // tab's "Audio Chat" page and hands it to body; File > Exit after.
    void Run(std::function<void(TConfigPages &, TAudioChatPage &)> body)
    {
        EXPECT_EQ(Program.Run([body](TMainForm &form) {
            form.findChild<QAction *>("miConfiguration")->trigger();
            TConfigPages *pages = form.ConfigPages();
            ASSERT_TRUE(Within(5000, [&] { return pages->Editing() && pages->ConfControl->isEnabled(); }));
            for (int i = 0; i < pages->ConfControl->count(); ++i)
                if (pages->ConfControl->tabText(i) == "Audio Chat")
                    pages->ConfControl->setCurrentIndex(i);
            ASSERT_EQ(pages->ConfControl->tabText(pages->ConfControl->currentIndex()), "Audio Chat");
            body(*pages, *pages->AudioChatPage);
        }),
                  0);
        EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
    }

    TTempFolder Home;
    TStandinService Svc;
    TProgramDriver Program;
};

int RowOf(QListWidget *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            return i;
    return -1;
}

// A sound server with a microphone and a headset of their own names: the
// page lists them, the local test plays what the microphone hears on the
// headset, and the icon shows the talk.
TEST_F(ProgramAudioChat, TheLocalTestPlaysTheMicrophoneOnTheChosenDevice)
{
    ZUL_REQUIRE_PROGRAMS("pulseaudio", "pactl", "paplay", "parec", "espeak-ng");
    TSoundServer sound({});
    ASSERT_TRUE(sound.Ready()) << sound.Log();
    for (const char *sink : {"sink_name=testmic sink_properties=device.description=TestMic",
                             "sink_name=headset sink_properties=device.description=Headset"}) {
        TChild load({"pactl", "load-module", "module-null-sink", "rate=32000", "channels=1", sink},
                    sound.File("load.log"));
        ASSERT_EQ(load.Wait(), 0);
    }
    TChild speak({"espeak-ng", "-w", sound.File("speech.wav"),
                  "Hello there, this is the local test of the voice settings, one two three four five."},
                 sound.File("espeak.log"));
    ASSERT_EQ(speak.Wait(), 0);

    std::vector<int16_t> heard;
    Run([&](TConfigPages &pages, TAudioChatPage &page) {
        const int mic = RowOf(page.CaptureDevices, "Monitor of TestMic");
        const int headset = RowOf(page.PlaybackDevices, "Headset");
        ASSERT_GT(mic, 0) << "the sound server's sources are not listed";
        ASSERT_GT(headset, 0) << "the sound server's sinks are not listed";
        page.CaptureDevices->setCurrentRow(mic);
        page.PlaybackDevices->setCurrentRow(headset);
        EXPECT_EQ(pages.EditedConfig()->CaptureDevice(), "Monitor of TestMic");
        page.LocalTestModeButton->click();
        ASSERT_EQ(page.LocalTestModeButton->text(), "Deactivate Local Test Mode");

        TChild recorder({"parec", "--device=headset.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                         "--file-format=raw", sound.File("heard.raw")},
                        sound.File("parec.log"));
        TChild player({"paplay", "--device=testmic", sound.File("speech.wav")}, sound.File("paplay.log"));
        EXPECT_TRUE(Within(5000, [&] { return page.RecordingStatus() == 1; }));
        player.Wait();  // the voice library goes on; the window catches up after
        QTest::qWait(500);
        recorder.Stop();
        EXPECT_TRUE(Within(3000, [&] { return page.RecordingStatus() == 0; }));
        heard = ReadRaw(sound.File("heard.raw"));
    });
    double loudest = 0;
    for (double level : Envelope(heard, 640))
        loudest = std::max(loudest, level);
    EXPECT_GT(loudest, 300) << "the headset did not play the microphone";
}

// Muted or with push-to-talk released the voice does not go out: the icon
// goes idle at once, though the user goes on talking, and back to talking
// when the microphone opens again. (No sound server: the voice library's
// null devices, whose microphone the test makes speak.)
TEST_F(ProgramAudioChat, TheRecordingIconIsIdleWhileTheMicrophoneIsClosed)
{
    setenv("PULSE_SERVER", ("unix:" + Home.File("no-sound-server")).c_str(), 1);
    Run([&](TConfigPages &pages, TAudioChatPage &page) {
        auto *voice = dynamic_cast<TTS3Client *>(pages.EditedConfig()->TSClient());
        ASSERT_TRUE(voice) << "the edited settings have no voice client";
        page.LocalTestModeButton->click();
        ASSERT_TRUE(voice->LocalTestMode());
        ASSERT_EQ(voicesdk_SetCaptureSpeaking(voice->ServerConnctionHandlerID(), true), ERROR_ok);
        EXPECT_TRUE(Within(3000, [&] { return page.RecordingStatus() == 1; }));

        page.MuteButton->click();
        EXPECT_EQ(page.MuteButton->text(), "Unmute");
        EXPECT_TRUE(Within(3000, [&] { return page.RecordingStatus() == 0; }));
        page.MuteButton->click();
        EXPECT_TRUE(Within(3000, [&] { return page.RecordingStatus() == 1; }));

        ASSERT_EQ(voicesdk_SetCaptureSpeaking(voice->ServerConnctionHandlerID(), false), ERROR_ok);
        EXPECT_TRUE(Within(3000, [&] { return page.RecordingStatus() == 0; }));
    });
    unsetenv("PULSE_SERVER");
}

} // namespace
