// IRC line handling (buffering, splitting, parsing and dispatch to no-op
// handlers) over a 50 MB stream shaped like a busy lobby, against a plain
// memchr split of the same bytes. Prints the ratio of the two; the target is
// within 4x on one core.
#include "foundation/KEZIRCCli.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zul;

namespace {

constexpr size_t kStreamSize = 50u * 1024 * 1024;
constexpr size_t kReadSize = 4096;  // bytes per socket read

const std::string& Stream()
{
    static const std::string stream = [] {
        std::mt19937 rng(20240611);
        const char* nicks[] = {"DoomGuy_1994", "Keen", "TyrianPilot", "WarcraftOrc", "duke_nukem_fan",
                               "Lemming42", "Xcom_Rookie", "ScorchedTank", "ROTT_Bishop", "CarmageddonMax"};
        const char* words[] = {"anyone", "up", "for", "a", "round", "of", "ipx", "deathmatch", "tonight", "?",
                               "gg", "lag", "server", "join", "room", "please", "map", "e1m1", "ready", "lol"};
        const char* channels[] = {"#zul-lobby", "#zul-user-117", "#4711", "#zul-user-9"};
        std::string s;
        s.reserve(kStreamSize + 1024);
        auto nick = [&] { return std::string(nicks[rng() % 10]); };
        auto text = [&] {
            std::string t;
            int n = 3 + static_cast<int>(rng() % 14);
            for (int i = 0; i < n; ++i)
                t += std::string(i ? " " : "") + words[rng() % 20];
            return t;
        };
        while (s.size() < kStreamSize) {
            const unsigned kind = rng() % 100;
            const std::string n = nick();
            const std::string prefix = ":" + n + "!~" + n + "@client-" + std::to_string(rng() % 5000) + ".isp.example";
            const char* ch = channels[rng() % 4];
            if (kind < 70)
                s += prefix + " PRIVMSG " + ch + " :" + text() + "\r\n";
            else if (kind < 76)
                s += prefix + " JOIN :" + ch + "\r\n";
            else if (kind < 82)
                s += prefix + " PART " + ch + " :" + text() + "\r\n";
            else if (kind < 85)
                s += prefix + " QUIT :Quit: " + text() + "\r\n";
            else if (kind < 90)
                s += prefix + " NOTICE " + ch + " :" + text() + "\r\n";
            else if (kind < 95)
                s += ":irc.zul.example 353 Me = " + std::string(ch) + " :@IRCAdmin " + nick() + " +" + nick() + " " +
                     nick() + "\r\n:irc.zul.example 366 Me " + ch + " :End of NAMES list\r\n";
            else if (kind < 98)
                s += prefix + " PRIVMSG Me :" + text() + "\r\n";
            else
                s += "PING :irc.zul.example\r\n";
        }
        return s;
    }();
    return stream;
}

// The handlers a lobby assigns, each a no-op that counts.
void AssignHandlers(TKEZIRCCli& cli, size_t& events)
{
    cli.SetNickname("Me");
    cli.OnChannelMessage = [&](TKEZIRCCli*, std::string_view, std::string_view, std::string_view,
                               std::string_view, std::string_view) { ++events; };
    cli.OnPrivateMessage = [&](TKEZIRCCli*, std::string_view, std::string_view, std::string_view,
                               std::string_view) { ++events; };
    cli.OnUserJoinedChannel = [&](TKEZIRCCli*, std::string_view, std::string_view, std::string_view,
                                  std::string_view) { ++events; };
    cli.OnUserLeftChannel = [&](TKEZIRCCli*, std::string_view, std::string_view, std::string_view,
                                std::string_view, std::string_view) { ++events; };
    cli.OnUserQuit = [&](TKEZIRCCli*, std::string_view, std::string_view, std::string_view,
                         std::string_view) { ++events; };
    cli.OnChannelNotice = [&](TKEZIRCCli*, std::string_view, std::string_view, std::string_view,
                              std::string_view, std::string_view) { ++events; };
    cli.OnChannelNames = [&](TKEZIRCCli*, std::string_view, const std::vector<std::string>&) { ++events; };
}

__attribute__((noinline)) void HandleStream(TKEZIRCCli& cli, const std::string& s)
{
    for (size_t at = 0; at < s.size(); at += kReadSize)
        cli.ProcessInput(s.data() + at, std::min(kReadSize, s.size() - at));
}

void BM_IrcLineHandling(benchmark::State& state)
{
    const std::string& s = Stream();
    TKEZIRCCli cli;
    size_t events = 0;
    AssignHandlers(cli, events);
    for (auto _ : state) {
        HandleStream(cli, s);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_IrcLineHandling)->Unit(benchmark::kMillisecond);

void BM_MemchrSplit(benchmark::State& state)
{
    const std::string& s = Stream();
    for (auto _ : state) {
        size_t lines = 0;
        size_t bytes = 0;
        const char* p = s.data();
        const char* end = p + s.size();
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!lf)
                break;
            ++lines;
            bytes += static_cast<size_t>(lf - p);
            p = lf + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMillisecond);

// Prints the ratio of the two times; with --benchmark_repetitions, the
// ratio of the medians of the repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                FTimes[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto irc = FTimes.find("BM_IrcLineHandling");
        auto split = FTimes.find("BM_MemchrSplit");
        if (irc == FTimes.end() || split == FTimes.end())
            return;
        const double a = Median(irc->second);
        const double b = Median(split->second);
        if (b > 0)
            std::printf("IRC line handling / memchr split: %.2fx (target: within 4x; median of %zu and %zu runs)\n",
                        a / b, irc->second.size(), split->second.size());
    }

private:
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> FTimes;
};

} // namespace

int main(int argc, char** argv)
{
    // --irc_one_pass: one pass of the line handling and nothing else, to run
    // under a profiler (collect HandleStream only).
    if (argc > 1 && std::strcmp(argv[1], "--irc_one_pass") == 0) {
        const std::string& s = Stream();
        TKEZIRCCli cli;
        size_t events = 0;
        AssignHandlers(cli, events);
        HandleStream(cli, s);
        std::printf("%zu events\n", events);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
