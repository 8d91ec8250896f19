// The JSON record against nlohmann::json on a catalogue-shaped document of
// about 5 MB: parsing plus typed reads through TKEZData against a plain
// nlohmann parse, and writing it back against nlohmann's dump. Prints the
// ratios (ours / nlohmann) after the runs.
#include "foundation/KEZData.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

using namespace zul;

namespace {

// Builds the document from the loop counter alone, so repeated runs parse the same text.
// ordered_json keeps keys in the order they are assigned, where plain nlohmann::json would sort
// them.
std::string MakeCatalogue()
{
    using nlohmann::ordered_json;
    ordered_json root;
    root["Version"] = 417;
    root["Updated"] = 45500.4375;
    ordered_json games = ordered_json::array();
    static const char *genres[] = {"Action", "Strategy", "Racing", "Simulation", "Sports", "Shooter"};
    // Running estimate of the text length. It is tested before each game is built, so the last
    // game carries it to or past 5,000,000 and the finished text comes out slightly above that.
    size_t size = 0;
    for (int i = 0; size < 5'000'000; ++i) {
        ordered_json g;
        g["ID"] = 1000 + i;
        // Every seventh game, starting with game 0, has two-byte UTF-8 characters in its name. The
        // literals are split after \xa9 because the letters that follow, d and c, are hex digits
        // and would otherwise be read as part of the escape.
        g["Name"] = "Game number " + std::to_string(i) + (i % 7 == 0 ? " \xc3\xa9" "dition sp\xc3\xa9" "ciale" : "");
        g["ShortName"] = "game" + std::to_string(i);
        g["Description"] = "A classic multiplayer title from the early nineties, played over IPX with up to "
                           "eight players. Supports modem and serial links; this entry number " +
                           std::to_string(i) + " carries the usual notes.";
        g["Genre"] = genres[i % 6];
        g["ReleaseYear"] = 1990 + i % 12;
        // Runs from 0.25 to 5.15 in steps of 0.1 and repeats after 50 games: i = 57 gives 7 / 10.0
        // + 0.25 = 0.95.
        g["Rating"] = (i % 50) / 10.0 + 0.25;
        g["MinPlayers"] = 2;
        g["MaxPlayers"] = 2 + i % 15;
        g["Platforms"] = 1 + (i % 4095);
        g["IsActive"] = i % 3 != 0;
        g["HasAddOns"] = i % 5 == 0;
        g["Added"] = 43000.0 + i * 0.731;
        g["OptionsFile"] = "game" + std::to_string(i);
        ordered_json s;
        s["machine"] = "svga_s3";
        s["memsize"] = 16;
        s["core"] = "auto";
        s["cputype"] = "auto";
        s["cycles"] = i % 2 ? "max" : "fixed 20000";
        s["frameskip"] = 0;
        s["aspect"] = false;
        s["scaler"] = "normal2x";
        s["sbtype"] = "sb16";
        s["sbbase"] = 220;
        s["irq"] = 7;
        s["dma"] = 1;
        s["gus"] = false;
        s["mpu401"] = "intelligent";
        s["joysticktype"] = "auto";
        s["ipx"] = true;
        // The line breaks have to be escaped in the JSON text, so this value makes both parsers
        // unescape and both writers escape.
        s["autoexec"] = "mount c .\r\nc:\r\ncd game\r\ngame.exe -net";
        g["DOSBoxSettings"] = s;
        ordered_json ipx;
        ipx["Port"] = 213;
        ipx["Logging"] = false;
        ipx["Tunnel"] = "udp";
        g["IPXWrapperSettings"] = ipx;
        ordered_json opts = ordered_json::array();
        for (int k = 0; k < 3; ++k) {
            ordered_json o;
            o["ID"] = k + 1;
            o["Name"] = "option" + std::to_string(k);
            o["LabelText"] = "Option " + std::to_string(k);
            o["Type"] = 1 + k;
            // A braced list of plain strings becomes a JSON array; nlohmann would make an object
            // only if every element were a pair starting with a string.
            o["Values"] = {"Low", "Medium", "High", "Insane"};
            opts.push_back(o);
        }
        g["GameOptions"] = opts;
        g["Tags"] = {"ipx", "lan", genres[(i + 1) % 6]};
        // The extra byte stands for the comma between games. This has to come before the move
        // below, which leaves g without its content.
        size += g.dump().size() + 1;
        games.push_back(std::move(g));
    }
    root["Games"] = std::move(games);
    return root.dump();
}

const std::string &Catalogue()
{
    // Built on the first call and kept until the program ends, so the benchmarks share one text
    // and can hold references to it.
    static const std::string text = MakeCatalogue();
    return text;
}

// Reads a selection of fields from every game through the typed getters, including the nested
// settings and options. The sums give the reads a visible result. The object pointers are used
// unchecked, so the document must contain Games and, in each game, DOSBoxSettings and GameOptions.
void ReadGames(TKEZData &d, benchmark::State &state)
{
    TKEZData *games = d.GetObjectValue("Games");
    int64_t ids = 0;
    size_t chars = 0;
    double rating = 0;
    int n = games->Count();
    for (int i = 0; i < n; ++i) {
        TKEZData *g = games->GetItem(i);
        ids += g->GetInt64Value("ID") + g->GetIntValue("MaxPlayers") + g->GetIntValue("Platforms");
        chars += g->GetStringValue("Name").size() + g->GetStringValue("Genre").size() +
                 g->GetStringValue("Description").size();
        rating += g->GetFloatValue("Rating") + g->GetDateTimeValue("Added");
        ids += g->GetBoolValue("IsActive");
        TKEZData *s = g->GetObjectValue("DOSBoxSettings");
        chars += s->GetStringValue("cycles").size() + s->GetStringValue("machine").size();
        ids += s->GetIntValue("memsize") + s->GetBoolValue("ipx");
        TKEZData *opts = g->GetObjectValue("GameOptions");
        for (int k = 0; k < opts->Count(); ++k)
            ids += opts->GetItem(k)->GetIntValue("Type");
    }
    if (ids == 0 || chars == 0)
        state.SkipWithError("no games read");
    // The check above covers only ids and chars; this keeps the compiler from dropping the
    // floating-point reads.
    benchmark::DoNotOptimize(rating);
}

// The record is constructed and destroyed inside the timed loop, so freeing the tree counts as
// well, as it does for nlohmann below.
void BM_ParseAndRead_TKEZData(benchmark::State &state)
{
    const std::string &text = Catalogue();
    for (auto _ : state) {
        TKEZData d(text);
        ReadGames(d, state);
    }
    // Turns the run into a throughput figure: input bytes per pass times the number of passes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Parse_nlohmann(benchmark::State &state)
{
    const std::string &text = Catalogue();
    for (auto _ : state) {
        // Plain json rather than the ordered_json used to build the text, so object keys end up in
        // a sorted map.
        nlohmann::json j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Write_TKEZData(benchmark::State &state)
{
    // Parsed once before the loop, so that only the writing is timed.
    TKEZData d(Catalogue());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = d.AsJSON();
        // Throughput is based on the length this writer itself produces, not on the length of the
        // input.
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Write_nlohmann(benchmark::State &state)
{
    nlohmann::json j = nlohmann::json::parse(Catalogue());
    size_t bytes = 0;
    for (auto _ : state) {
        std::string out = j.dump();
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// MinTime makes each benchmark run for at least a second and also adds a suffix to its reported
// name, which the reporter below has to cut off.
BENCHMARK(BM_ParseAndRead_TKEZData)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Parse_nlohmann)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Write_TKEZData)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Write_nlohmann)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the time of each run so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Adjusted real time by benchmark function name, in the unit of the run, which is milliseconds
    // for all four.
    std::map<std::string, double> times;
    // Records plain iteration runs and skips aggregates and failed runs, then passes everything on
    // so the usual table still appears. The name is cut at the first slash:
    // BM_Write_nlohmann/min_time:1.000 is stored as BM_Write_nlohmann. If a benchmark is repeated,
    // the last run replaces the earlier ones.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // This first call also builds the catalogue, before any benchmark starts.
    std::printf("catalogue: %zu bytes\n", Catalogue().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either time is absent, for instance because a filter left that benchmark
    // out. The units cancel: 30 ms against 40 ms prints 0.75, and a value below 1 means TKEZData
    // was faster.
    auto ratio = [&](const char *ours, const char *theirs) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            return;
        std::printf("%s / %s = %.2f\n", ours, theirs, a->second / b->second);
    };
    ratio("BM_ParseAndRead_TKEZData", "BM_Parse_nlohmann");
    ratio("BM_Write_TKEZData", "BM_Write_nlohmann");
    benchmark::Shutdown();
    return 0;
}
