// Upload and download of a 75 MB body through TKEZHTTPCli against the
// stand-in service on loopback, next to curl's command line doing the same.
// Prints the ratio of the two for each direction.

#include "foundation/KEZHTTPCli.h"
#include "platform/fileio.h"
#include "tests/support/standin_service.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

using namespace zul;

namespace {

constexpr size_t kBodySize = 75u * 1024 * 1024;

std::unique_ptr<test::TStandinService> gService;
std::string gUploadFile;

bool StartService()
{
    gService = std::make_unique<test::TStandinService>();
    if (!gService->Start()) {
        std::fprintf(stderr, "stand-in service: %s\n", gService->LastError().c_str());
        return false;
    }
    gService->SetMaxLoggedBody(0);
    auto body = std::make_shared<const std::string>(kBodySize, 'd');
    gService->Handle("PUT", "/upload", [](const test::TRecordedRequest &r) {
        test::TScriptedAnswer a;
        a.Status = r.BodySize == kBodySize ? 200 : 400;
        a.Body = std::to_string(r.BodySize);
        return a;
    });
    test::TScriptedAnswer dl;
    dl.SharedBody = body;
    dl.ContentType = "application/octet-stream";
    gService->Answer("GET", "/download", dl);
    gUploadFile = gService->Folder().File("upload.bin");
    return WriteFileAtomic(gUploadFile, std::string(kBodySize, 'u'));
}

// Runs curl with the arguments (no shell); true when it exits with 0.
bool RunCurl(std::vector<std::string> args)
{
    args.insert(args.begin(), {"curl", "-sS", "-f", "--http1.1", "--cacert", gService->CAFile()});
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Upload_KEZHTTPCli(benchmark::State &state)
{
    TKEZHTTPCli http;
    http.SetCAFile(gService->CAFile());
    http.SetURL(gService->BaseURL() + "/upload");
    http.SetContentType("application/octet-stream");
    http.SetContent(std::string(kBodySize, 'u'));
    for (auto _ : state)
        if (http.Put() != 200)
            state.SkipWithError(http.LastError().c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void BM_Upload_curl(benchmark::State &state)
{
    for (auto _ : state)
        if (!RunCurl({"-o", "/dev/null", "-T", gUploadFile, gService->BaseURL() + "/upload"}))
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void BM_Download_KEZHTTPCli(benchmark::State &state)
{
    TKEZHTTPCli http;
    http.SetCAFile(gService->CAFile());
    http.SetURL(gService->BaseURL() + "/download");
    const std::string target = gService->Folder().File("download_kez.bin");
    for (auto _ : state)
        if (http.GetFile(target) != 200)
            state.SkipWithError(http.LastError().c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void BM_Download_curl(benchmark::State &state)
{
    const std::string target = gService->Folder().File("download_curl.bin");
    for (auto _ : state)
        if (!RunCurl({"-o", target, gService->BaseURL() + "/download"}))
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

BENCHMARK(BM_Upload_KEZHTTPCli)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload_curl)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download_KEZHTTPCli)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download_curl)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                Times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (!StartService())
        return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *what : {"Upload", "Download"}) {
        std::string base = std::string("BM_") + what;
        auto kez = reporter.Times.find(base + "_KEZHTTPCli/iterations:8/real_time");
        auto cli = reporter.Times.find(base + "_curl/iterations:8/real_time");
        if (kez != reporter.Times.end() && cli != reporter.Times.end() && cli->second > 0)
            std::printf("%s of 75 MB: TKEZHTTPCli / curl = %.2f (target at most 1.20)\n", what, kez->second / cli->second);
    }
    gService.reset();
    benchmark::Shutdown();
    return 0;
}
