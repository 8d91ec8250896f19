// Add-on extraction against unzip: an archive of 70,000 small files in 70
// folders and one of 16,000 files in a single folder, each extracted into a
// fresh folder by TKEZZipFile::ExtractAll and by `unzip -o -q`, best of three
// runs each. Prints both times and their ratio; the aim is at most 1.5.
// Skips (exit 0) when unzip is not installed, unless CI=true.
#include "foundation/KEZZipFile.h"
#include "platform/fileio.h"
#include "tests/support/zip_builder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zul;
using namespace zul::test;

namespace {

// Each case flows from MakeArchive through Compare to a ratio in main, which decides the exit
// code. Everything is written below one temporary folder that main removes at the end, and both
// cases use the same archive path there, so they must run one after the other. Seconds reads the
// steady clock, which clock adjustments do not move, and its figure includes destroying whatever
// the callable creates.
double Seconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string MakeArchive(const fs::path &path, int folders, int filesPerFolder)
{
    std::vector<TRawEntry> entries;
    // One slot per file plus one for the folder entry: 70 * 1001 = 70,070 in the first case.
    entries.reserve(static_cast<size_t>(folders) * (filesPerFolder + 1));
    for (int f = 0; f < folders; ++f) {
        const std::string folder = folders == 1 ? std::string("DATA/") : "DIR" + std::to_string(f) + "/";
        entries.push_back(Stored(folder, ""));
        for (int i = 0; i < filesPerFolder; ++i) {
            std::string data = "level " + std::to_string(f) + "." + std::to_string(i) + "\n";
            // Filler runs from 64 to 463 bytes and depends only on i, so each run packs the same
            // data: i = 11 gives 64 + 407 % 400 = 71 bytes of 'l'.
            data.append(static_cast<size_t>(64 + (i * 37) % 400), static_cast<char>('a' + i % 26));
            entries.push_back(
                {folder + "FILE" + std::to_string(i) + ".DAT", RawDeflate(data), 8, Crc(data), data.size()});
        }
    }
    const std::string zip = BuildZip(entries);
    if (!WriteFileAtomic(path.string(), zip))
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path.string();
}

struct TResult {
    // Starts above any real run time, so the first std::min takes the measured value.
    double Ours = 1e9;
    double Unzip = 1e9;
};

TResult Compare(const std::string &archive, const fs::path &work)
{
    TResult r;
    for (int round = 0; round < 3; ++round) {
        const fs::path ours = work / ("ours" + std::to_string(round));
        const fs::path theirs = work / ("unzip" + std::to_string(round));
        r.Ours = std::min(r.Ours, Seconds([&] {
            TKEZZipFile zip;
            zip.Open(archive);
            zip.ExtractAll(ours.string(), true);
        }));
        // Deleted outside the timed call, so clean-up does not count and only one extracted tree
        // exists at a time.
        fs::remove_all(ours);
        const std::string cmd = "unzip -o -q '" + archive + "' -d '" + theirs.string() + "'";
        r.Unzip = std::min(r.Unzip, Seconds([&] {
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "unzip failed\n");
        }));
        fs::remove_all(theirs);
    }
    return r;
}

} // namespace

int main()
{
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) {
        const char *ci = std::getenv("CI");
        std::printf("unzip is not installed: nothing to compare with\n");
        return ci && std::string(ci) == "true" ? 1 : 0;
    }
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/zul-bench-unzip-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const fs::path work = tmpl;
    struct TCase {
        const char *Name;
        int Folders;
        int Files;
    };
    const TCase cases[] = {{"70,000 files in 70 folders", 70, 1000}, {"16,000 files in one folder", 1, 16000}};
    bool ok = true;
    for (const TCase &c : cases) {
        const std::string archive = MakeArchive(work / "bench.zip", c.Folders, c.Files);
        const TResult r = Compare(archive, work);
        const double ratio = r.Ours / r.Unzip;
        std::printf("%-28s  ours %.3f s  unzip %.3f s  ratio %.2f%s\n", c.Name, r.Ours, r.Unzip, ratio,
                    ratio <= 1.5 ? "" : "  (above 1.5)");
        std::fflush(stdout);
        // A missed target stays recorded while the remaining cases still run.
        ok = ok && ratio <= 1.5;
    }
    fs::remove_all(work);
    // 2 marks a missed target, apart from the 1 of a failed set-up.
    return ok ? 0 : 2;
}
