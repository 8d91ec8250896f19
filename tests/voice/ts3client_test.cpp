// The voice client without a server: its sound values and their limits,
// devices, wave files, local test mode, the callbacks' dispatch and the list
// of live clients.
#include "tests/support/eventlog.h"
#include "tests/support/temp_dir.h"
#include "voice/ts3client.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace zul::test {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// Initialize the test still gets the client, with the error text already reported.
std::unique_ptr<TTS3Client> NewClient()
{
    auto c = std::make_unique<TTS3Client>("Zulmara", "", std::vector<int>{}, "");
    EXPECT_TRUE(c->Initialize()) << c->LastError();
    return c;
}

// Asks the library for the stored text directly, past the client's own getters, so a test sees
// what a setter really wrote.
std::string RawPreProcessor(TTS3Client &c, const char *name)
{
    char *value = nullptr;
    // No case expects "<error>", so a failed read cannot pass for a value.
    if (ts3client_getPreProcessorConfigValue(c.ServerConnctionHandlerID(), name, &value) != ERROR_ok)
        return "<error>";
    // The library allocates the text, so it is copied before being given back through the
    // library's own free function.
    std::string s = value;
    ts3client_freeMemory(value);
    return s;
}

TEST(TS3Client, VoiceValuesAreClampedToWhatTheLibraryTakes)
{
    auto c = NewClient();
    // Each row calls one setter and compares the text the library then holds. The limits shown are
    // 0 to 32768 for the AGC target, at most 30 for the gain, -50 to 50 for the activation level
    // and 0 to 8 for the extra buffer; so 40000 is written as 32768 and 51 as 50. Switches are
    // written as the words "true" and "false".
    struct TCase {
        const char *what;
        std::function<void(TTS3Client &)> set;
        const char *key;
        std::string written;
    } cases[] = {
        {"AGC target above", [](TTS3Client &t) { t.SetAGCTargetVolume(40000); }, "agc_level", "32768"},
        {"AGC target below", [](TTS3Client &t) { t.SetAGCTargetVolume(-5); }, "agc_level", "0"},
        {"AGC target inside", [](TTS3Client &t) { t.SetAGCTargetVolume(16000); }, "agc_level", "16000"},
        {"AGC gain above", [](TTS3Client &t) { t.SetAGCMaxGain(45); }, "agc_max_gain", "30"},
        {"AGC gain inside", [](TTS3Client &t) { t.SetAGCMaxGain(12); }, "agc_max_gain", "12"},
        {"activation level below", [](TTS3Client &t) { t.SetVoiceActivationLevel(-70); }, "voiceactivation_level",
         "-50"},
        {"activation level above", [](TTS3Client &t) { t.SetVoiceActivationLevel(51); }, "voiceactivation_level",
         "50"},
        {"extra buffer above", [](TTS3Client &t) { t.SetVoiceActivationExtraBufferSize(9); }, "vad_extrabuffersize",
         "8"},
        {"extra buffer below", [](TTS3Client &t) { t.SetVoiceActivationExtraBufferSize(-1); },
         "vad_extrabuffersize", "0"},
        {"noise suppression", [](TTS3Client &t) { t.SetNoiseSuppression(false); }, "denoise", "false"},
        {"echo canceling", [](TTS3Client &t) { t.SetEchoCanceling(true); }, "echo_canceling", "true"},
        {"gain control", [](TTS3Client &t) { t.SetAutomaticGainControl(false); }, "agc", "false"},
        {"activation detection", [](TTS3Client &t) { t.SetVoiceActivationDetection(true); }, "vad", "true"},
    };
    // All rows share one client. That works because each one sets its key just before reading it.
    for (const TCase &tc : cases) {
        tc.set(*c);
        EXPECT_EQ(RawPreProcessor(*c, tc.key), tc.written) << tc.what;
    }

    // The two setters get the same number but treat it differently: 45 becomes 30 as the voice
    // volume modifier and stays 45 as the wave reduction factor. 7.5 shows that fractions are
    // kept.
    struct TPlayback {
        double set;
        double volume, wave;
    } playback[] = {{45, 30, 45}, {-45, -30, -45}, {7.5, 7.5, 7.5}};
    for (const TPlayback &p : playback) {
        c->SetVoiceVolumeModifier(p.set);
        c->SetWaveVolumeReductionFactor(p.set);
        EXPECT_DOUBLE_EQ(c->VoiceVolumeModifier(), p.volume) << p.set;
        EXPECT_DOUBLE_EQ(c->WaveVolumeReductionFactor(), p.wave) << p.set << " is not clamped";
    }
}

TEST(TS3Client, ValuesReadBackFromTheLibraryText)
{
    auto c = NewClient();
    const uint64_t h = c->ServerConnctionHandlerID();
    // One text goes into a switch and a number, so each row tries both parsers. A flag is true for
    // the word "true" in any case with blanks around it; "1" and "yes" are false. A number may
    // have blanks around it but must fill the rest of the text: " 12 " gives 12, while "12abc"
    // gives 0 and not 12.
    struct TCase {
        const char *text;
        bool flag;
        int number;
    } cases[] = {{"true", true, 0}, {" TRUE \t", true, 0}, {"True\n", true, 0}, {"yes", false, 0},
                 {"1", false, 1},   {" 12 ", false, 12},  {"-7", false, -7},   {"12abc", false, 0},
                 {"", false, 0}};
    for (const TCase &tc : cases) {
        // Written straight to the library, because the client's setters could never produce texts
        // such as "yes" or "12abc".
        ts3client_setPreProcessorConfigValue(h, "denoise", tc.text);
        ts3client_setPreProcessorConfigValue(h, "agc_max_gain", tc.text);
        EXPECT_EQ(c->NoiseSuppression(), tc.flag) << "'" << tc.text << "'";
        EXPECT_EQ(c->AGCMaxGain(), tc.number) << "'" << tc.text << "'";
    }
}

TEST(TS3Client, ModesAndDevices)
{
    // A machine whose sound server does not answer: the null mode is the
    // default. (The sound server's own devices: voice_audio_test.)
    ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    auto c = NewClient();
    const std::vector<std::string> modes = {"PulseAudio", "null"};
    EXPECT_EQ(c->CaptureModes(), modes);
    EXPECT_EQ(c->PlaybackModes(), modes);
    // A mode can be listed and still fail to open, so the list of modes does not tell whether the
    // sound server answers.
    EXPECT_FALSE(c->OpenCaptureDevice("PulseAudio", ""));
    EXPECT_EQ(c->DefaultCaptureMode(), "null");
    // An empty mode stands for the default mode. Entries have the form id=name: "null:capture" is
    // the id and "Null Microphone" the name.
    EXPECT_EQ(c->GetCaptureDevices(""), std::vector<std::string>{"null:capture=Null Microphone"});
    EXPECT_EQ(c->GetPlaybackDevices("null"), std::vector<std::string>{"null:playback=Null Speakers"});
    // A mode that is not in the list has no devices and, below, an empty default device; neither
    // falls back to the default mode.
    EXPECT_TRUE(c->GetCaptureDevices("pulse").empty());
    EXPECT_EQ(c->GetDefaultCaptureDevice("null"), "Null Microphone");
    EXPECT_EQ(c->GetDefaultPlaybackDevice("pulse"), "");
    // Names are looked up without regard to case, and an unknown name gives an empty id, not the
    // default device's.
    EXPECT_EQ(c->GetCaptureDeviceId("null", "NULL microphone"), "null:capture");
    EXPECT_EQ(c->GetPlaybackDeviceId("", "null speakers"), "null:playback");
    EXPECT_EQ(c->GetCaptureDeviceId("null", "Headset"), "");

    EXPECT_EQ(c->CurrentCaptureMode(), "");
    // Closing when nothing is open is reported as a failure, not ignored. The second
    // ClosePlaybackDevice below behaves the same.
    EXPECT_FALSE(c->CloseCaptureDevice());
    EXPECT_EQ(c->LastError(), "Unable to close capture device.");
    // The number tells the two failures apart: 2305 for an unknown device in a known mode, 2304
    // for a mode that is not in the list.
    EXPECT_FALSE(c->OpenCaptureDevice("null", "mic9"));
    EXPECT_EQ(c->LastError(), "Error opening capture device: 2305");
    EXPECT_FALSE(c->OpenPlaybackDevice("pulse", ""));
    EXPECT_EQ(c->LastError(), "Error opening playback device: 2304");

    // Empty texts open the default mode's default device.
    ASSERT_TRUE(c->OpenCaptureDevice("", ""));
    // The device is given by its id here, not by its name.
    ASSERT_TRUE(c->OpenPlaybackDevice("null", "null:playback"));
    // The getters report the mode and device that were really opened, not the empty texts passed
    // in.
    EXPECT_EQ(c->CurrentCaptureMode(), "null");
    EXPECT_EQ(c->CurrentCaptureDeviceId(), "null:capture");
    EXPECT_EQ(c->CurrentPlaybackDeviceId(), "null:playback");
    EXPECT_TRUE(c->CloseCaptureDevice());
    EXPECT_TRUE(c->ClosePlaybackDevice());
    EXPECT_FALSE(c->ClosePlaybackDevice());
    EXPECT_EQ(c->LastError(), "Unable to close playback device.");
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before anything plays it. An existing file is overwritten.
void WriteFile(const std::string &name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// Builds a small RIFF file with a 16-byte fmt chunk and, unless withData is false, a data chunk of
// four zero bytes. Wave(1, 1, 22050, 16) has a byte rate of 22050 * 1 * 16 / 8 = 44100, a block
// size of 2, and is 48 bytes long.
std::string Wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, bool withData = true)
{
    // Copies the number's bytes as they lie in memory, which is the order RIFF wants on a
    // little-endian machine.
    auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](uint16_t v) { return std::string(reinterpret_cast<const char *>(&v), 2); };
    std::string fmt = "fmt " + le32(16) + le16(format) + le16(channels) + le32(rate) +
                      le32(rate * channels * bits / 8) + le16(static_cast<uint16_t>(channels * bits / 8)) + le16(bits);
    // The count-and-character constructor is needed: a literal of zero bytes would end at its
    // first one.
    std::string data = withData ? "data" + le32(4) + std::string(4, '\0') : "";
    std::string body = "WAVE" + fmt + data;
    // The RIFF size leaves out its own eight header bytes: 4 for "WAVE", 24 for fmt and 12 for
    // data make 40.
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

TEST(TS3Client, WaveFilesAreCheckedBeforeTheyPlay)
{
    TTempFolder dir;
    auto c = NewClient();
    const std::string good = dir.File("contact.wav");
    // The same format plays further down, so the refusal here is due to the missing playback
    // device alone.
    WriteFile(good, Wave(1, 1, 22050, 16));
    EXPECT_FALSE(c->PlayWaveFile(good)) << "no playback device open";
    EXPECT_EQ(c->LastError(), "Error playing wave file: 2306");
    ASSERT_TRUE(c->OpenPlaybackDevice("", ""));

    // An error of 0 marks a file that must play. The cut-short file keeps 30 bytes: 12 of RIFF
    // header, 8 of chunk header and 10 of the 16 fmt bytes, so it ends inside the format
    // description.
    struct TCase {
        const char *what;
        std::string bytes;
        unsigned int error;
    } cases[] = {
        {"PCM mono 16 bit", Wave(1, 1, 22050, 16), 0},
        {"PCM stereo 8 bit", Wave(1, 2, 8000, 8), 0},
        {"not PCM", Wave(3, 1, 22050, 32), ERROR_sound_invalid_wave},
        {"no data chunk", Wave(1, 1, 22050, 16, false), ERROR_sound_invalid_wave},
        {"odd rate", Wave(1, 1, 100, 16), ERROR_sound_invalid_wave},
        {"text", "hello, not a sound", ERROR_sound_invalid_wave},
        {"cut short", Wave(1, 1, 22050, 16).substr(0, 30), ERROR_sound_invalid_wave},
        {"empty", "", ERROR_sound_invalid_wave},
    };
    int played = 0;
    for (const TCase &tc : cases) {
        const std::string name = dir.File("case.wav");
        WriteFile(name, tc.bytes);
        EXPECT_EQ(c->PlayWaveFile(name), tc.error == 0) << tc.what;
        if (tc.error)
            EXPECT_EQ(c->LastError(), "Error playing wave file: " + std::to_string(tc.error)) << tc.what;
        else
            ++played;
    }
    // A missing file has its own number, so it can be told from a file with bad content.
    EXPECT_FALSE(c->PlayWaveFile(dir.File("missing.wav")));
    EXPECT_EQ(c->LastError(), "Error playing wave file: 2307");
    // Starts at -1 so that a failed query cannot look like a count. The library must have counted
    // just the two good files, not the refused ones.
    int count = -1;
    voicesdk_GetPlayedWaveCount(c->ServerConnctionHandlerID(), &count);
    EXPECT_EQ(count, played);
}

TEST(TS3Client, LocalTestModeReportsTheOwnTalkStatus)
{
    auto c = NewClient();
    TEventLog log;
    c->OnTalkStatusChange = [&](TTS3Client *, int status, int, anyID id, const std::string &) {
        log.Add("talk " + std::to_string(status) + " id " + std::to_string(id));
    };
    // The setter returns nothing; a refusal shows in LocalTestMode staying false and in LastError.
    c->SetLocalTestMode(true);
    EXPECT_FALSE(c->LocalTestMode()) << "refused without a capture device";
    EXPECT_EQ(c->LastError(), "Unable to change local test mode status.");

    ASSERT_TRUE(c->OpenCaptureDevice("", ""));
    ASSERT_TRUE(c->OpenPlaybackDevice("", ""));
    c->SetLocalTestMode(true);
    ASSERT_TRUE(c->LocalTestMode());
    // Stands in for a voice at the microphone. Without a server the own id in the events is 0.
    voicesdk_SetCaptureSpeaking(c->ServerConnctionHandlerID(), true);
    ASSERT_TRUE(log.WaitForEvent("talk 1 id 0"));
    // Muting during speech gives status 2, not 0: the voice is still heard but not let through.
    c->SetInputMuted(true);
    EXPECT_TRUE(c->InputMuted());
    ASSERT_TRUE(log.WaitForEvent("talk 2 id 0"));
    c->SetInputMuted(false);
    voicesdk_SetCaptureSpeaking(c->ServerConnctionHandlerID(), false);
    // Unmuting may report status 1 again before the voice stops, so the wait looks at the last
    // event instead of a fixed sequence.
    ASSERT_TRUE(log.WaitFor([](const auto &v) { return !v.empty() && v.back() == "talk 0 id 0"; }));
    c->SetLocalTestMode(false);
    EXPECT_FALSE(c->LocalTestMode());
}

TEST(TS3Client, CallbacksFindTheirClientOrNothing)
{
    auto c = NewClient();
    TEventLog log;
    c->OnConnected = [&](TTS3Client *) { log.Add("connected"); };
    // Comparing the pointer shows that the callback found the client holding that handler id, not
    // just some client.
    c->OnMove = [&](TTS3Client *s, anyID id, uint64_t, uint64_t, int, const std::string &, const std::string &name) {
        log.Add("move " + std::to_string(id) + " '" + name + "' " + (s == c.get() ? "self" : "other"));
    };
    c->OnTalkStatusChange = [&](TTS3Client *, int status, int, anyID id, const std::string &name) {
        log.Add("talk " + std::to_string(status) + " " + std::to_string(id) + " '" + name + "'");
    };

    // A handler id no voice client holds: nothing happens.
    TS3ClientConnectStatusCallback(c->ServerConnctionHandlerID() + 1000, STATUS_CONNECTED, 0);
    TS3ClientMoveCallback(c->ServerConnctionHandlerID() + 1000, 5, 0, 1, 0, "");
    // A client whose nickname the library cannot give: the events fire with
    // an empty name.
    TS3ClientMoveCallback(c->ServerConnctionHandlerID(), 42, 0, 1, 0, nullptr);
    TS3ClientTalkStatusCallback(c->ServerConnctionHandlerID(), 1, 0, 42);
    // Checked without waiting, since the callbacks are called directly and run the handlers before
    // they return. The exact list also proves that the two calls with the foreign id left no
    // event.
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"move 42 '' self", "talk 1 42 ''"}));
}

TEST(TS3Client, PushToTalkSwitchTellsItsOwner)
{
    auto c = NewClient();
    std::vector<bool> seen;
    // Must work with no handler set. The change is not saved up for later either: seen starts with
    // the false that follows.
    c->SetPushToTalkEnabled(true);  // no handler yet
    c->OnPushToTalkChanged = [&](TTS3Client *, bool enabled) { seen.push_back(enabled); };
    c->SetPushToTalkEnabled(false);
    c->SetPushToTalkEnabled(true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(c->PushToTalkEnabled());
}

TEST(TS3Client, TheListOfClientsLivesWhileAnyClientDoes)
{
    {
        // The count of 2 holds only if no other client is alive in the process.
        TTS3Client a("a", "", {}, ""), b("b", "", {}, "");
        ASSERT_NE(TTS3Clients::Instance(), nullptr);
        EXPECT_EQ(TTS3Clients::Instance()->Count(), 2);
    }
    // The last client to go takes the list with it, so a pointer from Instance() must not be kept
    // beyond that.
    EXPECT_EQ(TTS3Clients::Instance(), nullptr);
    // A later client gets a new list that counts from 1 again.
    TTS3Client again("again", "", {}, "");
    ASSERT_NE(TTS3Clients::Instance(), nullptr);
    EXPECT_EQ(TTS3Clients::Instance()->Count(), 1);
}

TEST(TS3Client, TheFactoryMakesThisClient)
{
    // The factory is one setting for the whole process, so the test clears it at the end to keep
    // it from later tests.
    InstallTS3ClientFactory();
    std::unique_ptr<ITS3Client> c = CreateTS3Client("Zulmara", 0, "", "");
    ASSERT_NE(dynamic_cast<TTS3Client *>(c.get()), nullptr);
    ASSERT_TRUE(c->Initialize()) << c->LastError();
    EXPECT_EQ(c->DefaultPlaybackMode(), "null");
    TS3ClientFactory() = nullptr;
}

} // namespace
} // namespace zul::test
