// Voice on 127.0.0.1 through a private sound server:
// 1. mouth-to-ear delay: clicks played into A's microphone (sink "mix") and
//    B's playback into the same sink, recorded from its monitor in one
//    recording, so the click and its arrival share one clock. B plays 20 dB
//    softer, so A's re-capture of B dies out. Median and 99th percentile.
// 2. the voice server's CPU with 8 clients talking at once in one channel:
//    the server library's thread time over the run, for all and per
//    forwarded stream.
#include "tests/support/free_udp_port.h"
#include "tests/support/sound_server.h"
#include "platform/ini.h"
#include "voice/ts3client.h"
#include "voice/ts3server.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

using namespace zul;
using namespace zul::test;

namespace {

constexpr int kRate = 32000;  // the rate the recordings are made at

std::set<int> Tasks()
{
    std::set<int> tasks;
    if (DIR *d = ::opendir("/proc/self/task")) {
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                tasks.insert(std::atoi(e->d_name));
        ::closedir(d);
    }
    return tasks;
}

// User and system time of one thread of this process, in clock ticks.
long TaskTicks(int tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < stat.size()) {
        size_t end = stat.find(' ', pos);
        if (end == std::string::npos)
            end = stat.size();
        fields.push_back(stat.substr(pos, end - pos));
        pos = end + 1;
    }
    // Fields 14 and 15 of the line; the first two are before this point.
    return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : 0;
}

void WriteRaw(const std::string &file, const std::vector<int16_t> &pcm)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

bool WaitFor(const std::function<bool()> &done, int ms = 5000)
{
    for (int i = 0; i < ms / 10 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

struct TRig {
    std::unique_ptr<TTS3Server> server;
    TTS3VirtualServer *vs = nullptr;
    uint64_t channel = 0;
    int port = 0;
    std::vector<std::unique_ptr<TTS3Client>> clients;
    std::string confFile;

    bool Start(const std::string &conf)
    {
        confFile = conf;
        server = std::make_unique<TTS3Server>(new TIniFile(conf), "", std::vector<int>{}, true);
        if (!server->Initialize())
            return false;
        for (int i = 0; i < 5 && !vs; ++i) {
            port = FreeUdpPort();
            try {
                vs = server->CreateVirtualServer(port, "127.0.0.1", "bench", "AudioChat", 32);
            } catch (const std::exception &) {
                vs = nullptr;
            }
        }
        return vs && vs->CreateSemiPermanentChannel(1, channel, "net", "") &&
               vs->SetChannelCodec(channel, ctSpeexUltraWideband, 7);
    }
    TTS3Client *Join(const std::string &name, const std::string &capture, const std::string &playback)
    {
        auto c = std::make_unique<TTS3Client>(name, "", std::vector<int>{}, "");
        if (!c->Initialize() || !c->OpenCaptureDevice("PulseAudio", capture) ||
            !c->OpenPlaybackDevice("PulseAudio", playback) || !c->Connect("127.0.0.1", port, "", "", ""))
            return nullptr;
        TTS3Client *p = c.get();
        if (!WaitFor([p] { return p->Connected() && p->ID() != 0; }))
            return nullptr;
        if (!p->MoveToChannel(channel, ""))
            return nullptr;
        clients.push_back(std::move(c));
        return p;
    }
    ~TRig()
    {
        for (auto &c : clients) {
            c->CloseCaptureDevice();
            c->ClosePlaybackDevice();
            c->Disconnect("");
        }
        clients.clear();
        server.reset();
    }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

int MouthToEar(TSoundServer &sound)
{
    TRig rig;
    if (!rig.Start(sound.File("delay.conf"))) {
        std::printf("mouth-to-ear: the voice server did not start\n");
        return 1;
    }
    TTS3Client *a = rig.Join("A", "mix.monitor", "sinkhole");
    TTS3Client *b = rig.Join("B", "quiet.monitor", "mix");
    if (!a || !b) {
        std::printf("mouth-to-ear: the clients did not join\n");
        return 1;
    }
    for (TTS3Client *c : {a, b}) {
        c->SetNoiseSuppression(false);
        c->SetAutomaticGainControl(false);
        c->SetVoiceActivationDetection(false);  // every frame goes: no detection delay in the figure
        c->SetInputActive(true);
    }
    b->SetVoiceVolumeModifier(-20);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // 40 clicks, 10 ms of loud noise every 500 ms.
    const int period = kRate / 2, clicks = 40;
    std::vector<int16_t> pcm(static_cast<size_t>(period) * (clicks + 1), 0);
    std::mt19937 random(7);
    for (int k = 0; k < clicks; ++k)
        for (int i = 0; i < kRate / 100; ++i)
            pcm[static_cast<size_t>(period * k + period / 2 + i)] =
                static_cast<int16_t>(static_cast<int>(random() % 40000) - 20000);
    WriteRaw(sound.File("clicks.raw"), pcm);

    const std::string rec = sound.File("mix.raw");
    TChild recorder({"parec", "--device=mix.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                     "--latency-msec=5", "--file-format=raw", rec},
                    sound.File("parec.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TChild player({"pacat", "--playback", "--device=mix", "--rate=32000", "--channels=1", "--format=s16le",
                   "--latency-msec=5", "--raw", sound.File("clicks.raw")},
                  sound.File("pacat.log"));
    player.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    recorder.Stop();
    const std::vector<int16_t> heard = ReadRaw(rec);

    // A click: a sample above 8000 after 400 ms without one. Its arrival:
    // the first sample above 600 from 30 ms after the click on (past the
    // click itself), within 400 ms.
    std::vector<double> delays;
    size_t i = 0;
    while (i < heard.size()) {
        if (std::abs(heard[i]) < 8000) {
            ++i;
            continue;
        }
        const size_t click = i;
        const size_t from = click + kRate * 30 / 1000, to = std::min(heard.size(), click + kRate * 400 / 1000);
        for (size_t j = from; j < to; ++j)
            if (std::abs(heard[j]) > 600) {
                delays.push_back(double(j - click) * 1000.0 / kRate);
                break;
            }
        i = click + kRate * 400 / 1000;
    }
    std::printf("mouth-to-ear delay, 20 ms frames, default jitter buffer: %zu of %d clicks arrived, median %.1f ms, "
                "p99 %.1f ms (target: median at most 80 ms)\n",
                delays.size(), clicks, Percentile(delays, 50), Percentile(delays, 99));
    return 0;
}

int ServerLoad(TSoundServer &sound)
{
    // The server library's thread is the one that appears when it starts.
    const std::set<int> before = Tasks();
    TRig rig;
    if (!rig.Start(sound.File("load.conf"))) {
        std::printf("server load: the voice server did not start\n");
        return 1;
    }
    std::vector<int> added;
    for (int t : Tasks())
        if (!before.count(t))
            added.push_back(t);
    // Noise to talk with, played into the source all clients capture.
    std::vector<int16_t> noise(static_cast<size_t>(kRate) * 20);
    std::mt19937 random(11);
    for (int16_t &s : noise)
        s = static_cast<int16_t>(static_cast<int>(random() % 16000) - 8000);
    WriteRaw(sound.File("noise.raw"), noise);
    TChild player({"pacat", "--playback", "--device=talk", "--rate=32000", "--channels=1", "--format=s16le",
                   "--raw", sound.File("noise.raw")},
                  sound.File("pacat2.log"));
    constexpr int kClients = 8;
    for (int n = 0; n < kClients; ++n) {
        TTS3Client *c = rig.Join("C" + std::to_string(n), "talk.monitor", "sinkhole");
        if (!c) {
            std::printf("server load: client %d did not join\n", n);
            return 1;
        }
        c->SetVoiceActivationDetection(false);
        c->SetInputActive(true);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::set<int> serverTasks(added.begin(), added.end());
    auto ticks = [&] {
        long t = 0;
        for (int tid : serverTasks)
            t += TaskTicks(tid);
        return t;
    };
    const long t0 = ticks();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long t1 = ticks();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    player.Stop();
    const double core = double(t1 - t0) / double(::sysconf(_SC_CLK_TCK)) / wall * 100.0;
    std::printf("voice server CPU with %d clients talking in one channel: %.2f%% of one core in all, %.3f%% per "
                "talking client (%d forwarded streams, %.3f%% each) (target: at most 2%% in all)\n",
                kClients, core, core / kClients, kClients * (kClients - 1), core / (kClients * (kClients - 1)));
    return 0;
}

} // namespace

int main()
{
    const std::string missing = MissingProgram({"pulseaudio", "pactl", "parec", "pacat"});
    if (!missing.empty()) {
        std::printf("%s is not installed: no voice figures\n", missing.c_str());
        return 0;
    }
    TSoundServer sound({"mix", "quiet", "sinkhole", "talk"});
    if (!sound.Ready()) {
        std::printf("the sound server did not start:\n%s\n", sound.Log().c_str());
        return 1;
    }
    int rc = MouthToEar(sound);
    rc |= ServerLoad(sound);
    return rc;
}
