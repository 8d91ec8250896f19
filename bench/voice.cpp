// Voice on 127.0.0.1 through a private sound server:
// 1. mouth-to-ear delay: clicks played into A's microphone (sink "mix") and
//    B's playback into the same sink, recorded from its monitor in one
//    recording, so the click and its arrival share one clock. B plays 20 dB
//    softer, so A's re-capture of B dies out. Median and 99th percentile.
//    Then break-ups: a steady tone into A's microphone, B's playback recorded
//    on a sink of its own; a gap of silence in it is a playback underrun.
//    Both on the plain loopback link and through a link that holds every
//    datagram back by a random 0 to 5 ms, with the frames B's mixer had to
//    conceal because their packet came too late.
// 2. the voice server's CPU with 8 clients talking at once in one channel:
//    the server library's thread time over the run, for all and per
//    forwarded stream.
#include "tests/support/free_udp_port.h"
#include "tests/support/sound_server.h"
#include "platform/ini.h"
#include "platform/voicesdk_audio.h"
#include "voice/ts3client.h"
#include "voice/ts3server.h"

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <queue>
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

// The time one thread of this process has run, in nanoseconds: measured at
// each switch, so it stays exact for a thread that runs in short bursts,
// which sampled user and system times are not.
long long TaskNs(int tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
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

// A UDP link between the clients and the voice server on 127.0.0.1 that
// holds every datagram, both ways, back by a random 0 to jitterMs ms.
class TJitterLink {
public:
    TJitterLink(int serverPort, int jitterMs) : FJitter(jitterMs)
    {
        FServer.sin_family = AF_INET;
        FServer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FServer.sin_port = htons(static_cast<uint16_t>(serverPort));
        FListen = Bound();
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (FListen >= 0 && ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
    }
    ~TJitterLink()
    {
        FStop = true;
        FThread.join();
        for (auto &[key, fd] : FUp)
            ::close(fd);
        if (FListen >= 0)
            ::close(FListen);
    }
    int Port() const { return FPort; }

private:
    using TClock = std::chrono::steady_clock;
    struct TDue {
        TClock::time_point at;
        int fd;
        sockaddr_in to;
        std::string data;
        bool operator>(const TDue &o) const { return at > o.at; }
    };
    static int Bound()
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void Hold(int fd, const sockaddr_in &to, const char *data, ssize_t n)
    {
        const auto delay = std::chrono::microseconds(FJitter > 0 ? FRandom() % (FJitter * 1000 + 1) : 0);
        FDue.push({TClock::now() + delay, fd, to, std::string(data, static_cast<size_t>(n))});
    }
    void Run()
    {
        char buf[65536];
        while (!FStop) {
            std::vector<pollfd> fds{{FListen, POLLIN, 0}};
            std::vector<sockaddr_in> owners{{}};
            for (auto &[key, fd] : FUp) {
                fds.push_back({fd, POLLIN, 0});
                sockaddr_in c{};
                c.sin_family = AF_INET;
                c.sin_addr.s_addr = htonl(static_cast<uint32_t>(key >> 16));
                c.sin_port = htons(static_cast<uint16_t>(key & 0xffff));
                owners.push_back(c);
            }
            ::poll(fds.data(), fds.size(), 1);
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr *>(&from), &len);
                if (n <= 0)
                    continue;
                if (i == 0) {  // a client's datagram: to the server from the client's own socket
                    const uint64_t key = uint64_t(ntohl(from.sin_addr.s_addr)) << 16 | ntohs(from.sin_port);
                    int &up = FUp[key];
                    if (up == 0)
                        up = Bound();
                    Hold(up, FServer, buf, n);
                } else {  // the server's answer: back to its client
                    Hold(FListen, owners[i], buf, n);
                }
            }
            while (!FDue.empty() && FDue.top().at <= TClock::now()) {
                const TDue &d = FDue.top();
                ::sendto(d.fd, d.data.data(), d.data.size(), 0, reinterpret_cast<const sockaddr *>(&d.to),
                         sizeof d.to);
                FDue.pop();
            }
        }
    }

    int FJitter, FListen = -1, FPort = 0;
    sockaddr_in FServer{};
    std::map<uint64_t, int> FUp;
    std::priority_queue<TDue, std::vector<TDue>, std::greater<>> FDue;
    std::mt19937 FRandom{3};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

struct TRig {
    std::unique_ptr<TTS3Server> server;
    TTS3VirtualServer *vs = nullptr;
    uint64_t channel = 0;
    int port = 0;
    std::vector<std::unique_ptr<TTS3Client>> clients;
    std::string confFile;
    std::unique_ptr<TJitterLink> link;

    // jitterMs > 0: the clients reach the server through a jitter link.
    bool Start(const std::string &conf, int jitterMs = 0)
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
        if (vs && jitterMs > 0)
            link = std::make_unique<TJitterLink>(port, jitterMs);
        return vs && vs->CreateSemiPermanentChannel(1, channel, "net", "") &&
               vs->SetChannelCodec(channel, ctSpeexUltraWideband, 7);
    }
    TTS3Client *Join(const std::string &name, const std::string &capture, const std::string &playback)
    {
        auto c = std::make_unique<TTS3Client>(name, "", std::vector<int>{}, "");
        if (!c->Initialize() || !c->OpenCaptureDevice("PulseAudio", capture) ||
            !c->OpenPlaybackDevice("PulseAudio", playback) ||
            !c->Connect("127.0.0.1", link ? link->Port() : port, "", "", ""))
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
        link.reset();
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

// A and B in one channel, talking all the time without any voice
// processing (no detection delay in the figures); null when they did not
// join.
bool JoinTalkers(TRig &rig, TSoundServer &sound, int jitterMs, const std::string &aCapture,
                 const std::string &bPlayback, TTS3Client *&a, TTS3Client *&b)
{
    if (!rig.Start(sound.File("voice" + std::to_string(jitterMs) + bPlayback + ".conf"), jitterMs))
        return false;
    a = rig.Join("A", aCapture, "sinkhole");
    b = rig.Join("B", "quiet.monitor", bPlayback);
    if (!a || !b)
        return false;
    for (TTS3Client *c : {a, b}) {
        c->SetNoiseSuppression(false);
        c->SetAutomaticGainControl(false);
        c->SetVoiceActivationDetection(false);
        c->SetInputActive(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

std::string LinkName(int jitterMs)
{
    return jitterMs > 0 ? std::to_string(jitterMs) + " ms jitter link" : "loopback link";
}

int MouthToEar(TSoundServer &sound, int jitterMs)
{
    TRig rig;
    TTS3Client *a = nullptr, *b = nullptr;
    if (!JoinTalkers(rig, sound, jitterMs, "mix.monitor", "mix", a, b)) {
        std::printf("mouth-to-ear: the clients did not join\n");
        return 1;
    }
    b->SetVoiceVolumeModifier(-20);

    // 40 clicks, 10 ms of loud noise every 500 ms.
    const int period = kRate / 2, clicks = 40;
    std::vector<int16_t> pcm(static_cast<size_t>(period) * (clicks + 1), 0);
    std::mt19937 random(7);
    for (int k = 0; k < clicks; ++k)
        for (int i = 0; i < kRate / 100; ++i)
            pcm[static_cast<size_t>(period * k + period / 2 + i)] =
                static_cast<int16_t>(static_cast<int>(random() % 40000) - 20000);
    WriteRaw(sound.File("clicks.raw"), pcm);

    const uint64_t concealed = voicesdk::ConcealedFrames();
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
    std::printf("mouth-to-ear delay, 20 ms frames, %s: %zu of %d clicks arrived, median %.1f ms, p99 %.1f ms, "
                "%llu frames concealed (target: median at most 80 ms)\n",
                LinkName(jitterMs).c_str(), delays.size(), clicks, Percentile(delays, 50), Percentile(delays, 99),
                static_cast<unsigned long long>(voicesdk::ConcealedFrames() - concealed));
    return 0;
}

int BreakUps(TSoundServer &sound, int jitterMs)
{
    TRig rig;
    TTS3Client *a = nullptr, *b = nullptr;
    if (!JoinTalkers(rig, sound, jitterMs, "tone.monitor", "out", a, b)) {
        std::printf("break-ups: the clients did not join\n");
        return 1;
    }
    // Ten seconds of a 440 Hz tone.
    std::vector<int16_t> tone(static_cast<size_t>(kRate) * 10);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * double(n) / kRate));
    WriteRaw(sound.File("tone.raw"), tone);

    const uint64_t concealed = voicesdk::ConcealedFrames();
    const std::string rec = sound.File("out.raw");
    TChild recorder({"parec", "--device=out.monitor", "--rate=32000", "--channels=1", "--format=s16le",
                     "--latency-msec=5", "--file-format=raw", rec},
                    sound.File("parec2.log"));
    TChild player({"pacat", "--playback", "--device=tone", "--rate=32000", "--channels=1", "--format=s16le",
                   "--raw", sound.File("tone.raw")},
                  sound.File("pacat3.log"));
    player.Wait();
    recorder.Stop();
    const uint64_t concealedNow = voicesdk::ConcealedFrames() - concealed;
    const std::vector<int16_t> heard = ReadRaw(rec);

    // Inside the tone as it arrived (its first and last loud sample, half
    // a second in from either end), a run of 2 ms of silence is a gap.
    size_t first = 0, last = heard.size();
    while (first < heard.size() && std::abs(heard[first]) < 2000)
        ++first;
    while (last > first && std::abs(heard[last - 1]) < 2000)
        --last;
    int gaps = 0;
    size_t quiet = 0;
    for (size_t n = first + kRate / 2; n + kRate / 2 < last; ++n) {
        quiet = std::abs(heard[n]) < 100 ? quiet + 1 : 0;
        if (quiet == kRate / 500)
            ++gaps;
    }
    std::printf("break-ups in %.1f s of steady voice, %s: %d playback gaps, %llu frames concealed "
                "(target: none)\n",
                last > first ? double(last - first) / kRate : 0.0, LinkName(jitterMs).c_str(), gaps,
                static_cast<unsigned long long>(concealedNow));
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
        long long t = 0;
        for (int tid : serverTasks)
            t += TaskNs(tid);
        return t;
    };
    const long long t0 = ticks();
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long long t1 = ticks();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    player.Stop();
    const double core = double(t1 - t0) / 1e9 / wall * 100.0;
    std::printf("voice server CPU with %d clients talking in one channel: %.2f%% of one core in all, %.3f%% per "
                "talking client (%d forwarded streams, %.3f%% each) (target: at most 2%% in all)\n",
                kClients, core, core / kClients, kClients * (kClients - 1), core / (kClients * (kClients - 1)));
    return 0;
}

} // namespace

// With the argument "server" only the server's load is measured.
int main(int argc, char **argv)
{
    const bool serverOnly = argc > 1 && std::string(argv[1]) == "server";
    const std::string missing = MissingProgram({"pulseaudio", "pactl", "parec", "pacat"});
    if (!missing.empty()) {
        std::printf("%s is not installed: no voice figures\n", missing.c_str());
        return 0;
    }
    TSoundServer sound({"mix", "quiet", "sinkhole", "talk", "tone", "out"});
    if (!sound.Ready()) {
        std::printf("the sound server did not start:\n%s\n", sound.Log().c_str());
        return 1;
    }
    int rc = 0;
    for (int jitterMs : {0, 5}) {
        if (serverOnly)
            break;
        rc |= MouthToEar(sound, jitterMs);
        rc |= BreakUps(sound, jitterMs);
    }
    rc |= ServerLoad(sound);
    return rc;
}
