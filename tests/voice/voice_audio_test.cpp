// Speech through the whole voice path: a private sound server, a voice
// server on 127.0.0.1 and two voice clients. Speech made by espeak-ng is
// played into client A's microphone (a null sink's monitor) and recorded
// from what client B plays (another null sink's monitor).
#include "tests/support/sound_server.h"
#include "tests/voice/voice_fixture.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace zul::test {
namespace {

// Puts A and B into one channel, with their devices open, before a test body runs. Sound travels
// from the a_mic sink through its monitor to A, over the voice server to B, and out to the b_out
// sink, whose monitor is recorded.
class VoiceAudio : public TVoiceRig {
protected:
    // Declared before the clients, so it is destroyed after them and outlives the devices they
    // hold open.
    std::unique_ptr<TSoundServer> Sound;
    std::unique_ptr<TTS3Client> A, B;
    uint64_t Channel = 0;
    // Guards both lists below: the client callbacks append to them while a test may be reading.
    std::mutex TalkLock;
    std::vector<int> BHeardA;  // talk states of A as B's client reports them
    std::vector<int> AOwn;     // A's own talk states

    // The order matters: the sound server must run before devices are opened, and the talk
    // callbacks are in place before anyone connects, so no status change is missed.
    void SetUp() override
    {
        ZUL_REQUIRE_PROGRAMS("pulseaudio", "pactl", "paplay", "parec", "espeak-ng");
        Sound = std::make_unique<TSoundServer>(std::vector<std::string>{"a_mic", "a_out", "b_mic", "b_out"});
        ASSERT_TRUE(Sound->Ready()) << Sound->Log();
        StartServer();
        // This is the server's password, needed in Connect. The channel itself has none, so
        // MoveToChannel gets an empty one.
        VS->SetPassword("room-key");
        ASSERT_TRUE(VS->CreateSemiPermanentChannel(1, Channel, "net1", ""));
        ASSERT_TRUE(VS->SetChannelCodec(Channel, ctSpeexUltraWideband, 7));

        A = MakeClient("A");
        B = MakeClient("B");
        // Replaces the handler that MakeClient installed, so talk changes go into the lists and no
        // longer into the event log. Waiting for a "talk" line would not work in these tests.
        B->OnTalkStatusChange = [this](TTS3Client *, int status, int, anyID id, const std::string &) {
            std::lock_guard lock(TalkLock);
            // TearDown resets A before B, so B's callback can find A empty. The id check keeps out
            // the status of other clients, B's own included.
            if (A && id == A->ID())
                BHeardA.push_back(status);
        };
        A->OnTalkStatusChange = [this](TTS3Client *, int status, int, anyID id, const std::string &) {
            std::lock_guard lock(TalkLock);
            if (A && id == A->ID())
                AOwn.push_back(status);
        };
        ASSERT_EQ(A->DefaultCaptureMode(), "PulseAudio");
        // The sound server's own devices, by their ids.
        EXPECT_NE(A->GetCaptureDevices("PulseAudio").size(), 0u);
        // A null sink's monitor delivers whatever is played into the sink, so playing to a_mic is
        // speaking into A's microphone.
        ASSERT_TRUE(A->OpenCaptureDevice("PulseAudio", "a_mic.monitor")) << A->LastError();
        ASSERT_TRUE(A->OpenPlaybackDevice("PulseAudio", "a_out")) << A->LastError();
        ASSERT_TRUE(B->OpenCaptureDevice("PulseAudio", "b_mic.monitor")) << B->LastError();
        ASSERT_TRUE(B->OpenPlaybackDevice("PulseAudio", "b_out")) << B->LastError();
        for (TTS3Client *c : {A.get(), B.get()}) {
            const std::string name = c == A.get() ? "A" : "B";
            // ConnectAndWait passes an empty server password, so the connection is made by hand
            // here.
            ASSERT_TRUE(c->Connect("127.0.0.1", Port, "room-key", "", "")) << c->LastError();
            ASSERT_TRUE(Log.WaitForEvent(name + ":established")) << Dump();
            ASSERT_TRUE(c->MoveToChannel(Channel, ""));
            // A's view serves for both moves, because A goes first and is already in the channel
            // when B follows.
            ASSERT_TRUE(Log.WaitForEvent("A:move " + name + " 1->" + std::to_string(Channel) + " vis1")) << Dump();
        }
        // The loop confirmed only what A sees; B's client must list both members too before a test
        // relies on it.
        ASSERT_TRUE(WaitFor([&] {
            auto list = B->GetChannelClients(Channel);
            return list && list->size() == 2;
        }));
    }

    void TearDown() override
    {
        // This also runs when SetUp stopped early, so either client may still be null. Devices are
        // closed before the connection ends, and both clients are gone before the sound server is.
        for (TTS3Client *c : {A.get(), B.get()})
            if (c) {
                c->CloseCaptureDevice();
                c->ClosePlaybackDevice();
                c->Disconnect("");
            }
        A.reset();
        B.reset();
    }

    // Polls every 20 ms, so the default 5000 ms gives 250 tries and one last check after the final
    // sleep. A timeout only returns false; a caller that ignores the result carries on.
    static bool WaitFor(const std::function<bool()> &done, int ms = 5000)
    {
        for (int i = 0; i < ms / 20; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    std::string Speech()
    {
        // Each program must finish before the next step, since sox reads the file that espeak-ng
        // writes. The raw copy has the recordings' format, 32000 Hz mono with 16-bit samples, so
        // the two can be compared directly.
        const std::string wav = Sound->File("speech.wav");
        TChild speak({"espeak-ng", "-w", wav, "voice chat carries the players speech across the room"},
                     Sound->File("espeak.log"));
        EXPECT_EQ(speak.Wait(), 0);
        // The same speech at the sound server's rate, to compare with.
        TChild raw({"sox", wav, "-r", "32000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
                    Sound->File("speech.raw")},
                   Sound->File("sox.log"));
        EXPECT_EQ(raw.Wait(), 0);
        return wav;
    }

    // Records what B plays while wav is played into A's microphone; the
    // recording starts a little before and ends a little after.
    // With mic, what A's microphone got is recorded alongside.
    std::vector<int16_t> PlayAndRecord(const std::string &wav, std::vector<int16_t> *mic = nullptr)
    {
        const std::string out = Sound->File("heard.raw"), in = Sound->File("mic.raw");
        // Files left by an earlier call in the same test would satisfy the size check below before
        // the new recorders had written anything.
        std::remove(out.c_str());
        std::remove(in.c_str());
        TChild rec({"parec", "--device=b_out.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                    "--latency-msec=10", "--file-format=raw", out},
                   Sound->File("parec.log"));
        TChild recMic({"parec", "--device=a_mic.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                       "--latency-msec=10", "--file-format=raw", in},
                      Sound->File("parec-mic.log"));
        // Both recordings run before anything is played.
        WaitFor([&] { return FileSize(out) > 3200 && FileSize(in) > 3200; }, 5000);
        // An empty name plays nothing and records about two seconds of silence instead.
        if (!wav.empty()) {
            TChild play({"paplay", "--device=a_mic", "--latency-msec=10", wav}, Sound->File("paplay.log"));
            play.Wait();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        }
        // Leaves time for the delayed end of the voice to be recorded and for the talk status to
        // drop.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // The recorders are stopped before their files are read.
        rec.Stop();
        recMic.Stop();
        if (mic)
            *mic = ReadRaw(in);
        return ReadRaw(out);
    }

    // A file that does not exist yet counts as 0 bytes, so polling can begin before the recorder
    // has created it.
    static long FileSize(const std::string &file)
    {
        struct stat st{};
        return ::stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }

    // Root mean square of the samples: 3 and -4 give the root of 12.5, about 3.5. The sum is kept
    // in a double because squares of loud samples would soon overflow an int. An empty recording
    // gives 0 and so looks like silence.
    static double Rms(const std::vector<int16_t> &pcm)
    {
        double e = 0;
        for (int16_t s : pcm)
            e += double(s) * s;
        return pcm.empty() ? 0 : std::sqrt(e / pcm.size());
    }
};

TEST_F(VoiceAudio, SpeechArrivesAtTheOtherClientLikeItWasSaidAndSoon)
{
    ZUL_REQUIRE_PROGRAMS("sox");
    A->SetVoiceActivationDetection(true);
    const std::string wav = Speech();
    std::vector<int16_t> mic;
    const std::vector<int16_t> heard = PlayAndRecord(wav, &mic);
    const std::vector<int16_t> said = ReadRaw(Sound->File("speech.raw"));
    ASSERT_GT(said.size(), 32000u);
    ASSERT_GT(heard.size(), said.size());

    // The 20 ms envelopes: what B plays follows the speech, and follows what
    // A's microphone got (both recorded at once) by the voice path's delay.
    size_t lag = 0;
    const double c = BestCorrelation(Envelope(said, 640), Envelope(heard, 640), 100, lag);
    EXPECT_GT(c, 0.6) << "the voice B plays does not follow the speech";
    size_t delay = 0;
    const double cm = BestCorrelation(Envelope(mic, 160), Envelope(heard, 160), 100, delay);
    // The lag counts envelope windows of 160 samples, which are 5 ms at 32000 Hz. A lag of 24 is
    // 120 ms, and 40 windows would be the first to miss the limit.
    const int delayMs = static_cast<int>(delay) * 5;
    std::printf("envelope correlation %.2f (%.2f against the microphone), delay %d ms\n", c, cm, delayMs);
    EXPECT_GT(cm, 0.6);
    EXPECT_LT(delayMs, 200) << "the voice arrives too late";
    // Correlation compares the shape and not the loudness, so the level is checked separately.
    EXPECT_GT(Rms(heard), 200.0);

    std::lock_guard lock(TalkLock);
    EXPECT_NE(std::find(AOwn.begin(), AOwn.end(), 1), AOwn.end()) << "A never reported itself talking";
    EXPECT_NE(std::find(BHeardA.begin(), BHeardA.end(), 1), BHeardA.end()) << "B never saw A talking";
    EXPECT_EQ(BHeardA.back(), 0) << "A stayed talking after the speech";
}

TEST_F(VoiceAudio, SilenceStaysSilentWithVoiceActivation)
{
    A->SetVoiceActivationDetection(true);
    const std::vector<int16_t> heard = PlayAndRecord("");
    // An empty recording would pass the loudness check below, so enough samples are required
    // first: 32000 are one second.
    ASSERT_GT(heard.size(), 32000u) << "less than a second was recorded";
    EXPECT_LT(Rms(heard), 5.0);
    std::lock_guard lock(TalkLock);
    // Not even a status of 0 may have arrived.
    EXPECT_TRUE(BHeardA.empty());
}

TEST_F(VoiceAudio, NothingArrivesWhilePushToTalkIsReleasedAndSpeechWhileHeld)
{
    // As a launch sets push-to-talk up: no voice activation, the gate closed.
    A->SetVoiceActivationDetection(false);
    A->SetInputActive(false);
    const std::string wav = Speech();
    std::vector<int16_t> heard = PlayAndRecord(wav);
    EXPECT_LT(Rms(heard), 5.0) << "voice went out with push-to-talk released";
    {
        // The lock is held only for these checks; kept during the second playback, it would block
        // the callbacks that fill the lists.
        std::lock_guard lock(TalkLock);
        EXPECT_TRUE(BHeardA.empty());
        // A knows it is speaking into a closed gate.
        EXPECT_NE(std::find(AOwn.begin(), AOwn.end(), 2), AOwn.end());
    }
    A->SetInputActive(true);
    heard = PlayAndRecord(wav);
    EXPECT_GT(Rms(heard), 200.0) << "no voice with push-to-talk held";
    std::lock_guard lock(TalkLock);
    // B's list was empty after the first playback, so a 1 in it comes from the second.
    EXPECT_NE(std::find(BHeardA.begin(), BHeardA.end(), 1), BHeardA.end());
}

TEST_F(VoiceAudio, LocalTestModePlaysTheOwnVoiceAndWaveFilesPlayThroughTheDevice)
{
    const std::string wav = Speech();
    A->SetVoiceActivationDetection(true);
    A->SetLocalTestMode(true);
    ASSERT_TRUE(A->LocalTestMode()) << A->LastError();
    // Recorded from A's own output sink, so B's playback plays no part in this check.
    const std::string out = Sound->File("own.raw");
    TChild rec({"parec", "--device=a_out.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                "--file-format=raw", out},
               Sound->File("parec2.log"));
    // The recorder must be running before the speech starts, or its beginning would be lost.
    WaitFor([&] { return FileSize(out) > 3200; });
    TChild play({"paplay", "--device=a_mic", wav}, Sound->File("paplay2.log"));
    play.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    rec.Stop();
    EXPECT_GT(Rms(ReadRaw(out)), 200.0) << "local test mode did not play the own voice";
    A->SetLocalTestMode(false);

    // A wave file goes to B's speakers.
    const std::string wave = Sound->File("wave.raw");
    TChild rec2({"parec", "--device=b_out.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                 "--file-format=raw", wave},
                Sound->File("parec3.log"));
    WaitFor([&] { return FileSize(wave) > 3200; });
    ASSERT_TRUE(B->PlayWaveFile(wav)) << B->LastError();
    // Nothing here tells when the file has finished playing, so a fixed 2.5 seconds are recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    rec2.Stop();
    EXPECT_GT(Rms(ReadRaw(wave)), 200.0) << "the wave file was not played";
}

} // namespace
} // namespace zul::test
