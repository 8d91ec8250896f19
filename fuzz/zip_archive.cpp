// Zip archives from outside (add-ons, updates): opening reads the directory
// of any bytes, and every entry extracts or fails cleanly, inside the folder
// it was given.
#include "platform/zip.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("zul-fuzz-zip-" + std::to_string(getpid()));
    const int fd = memfd_create("archive", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    try {
        TZipFile zip;
        zip.MaxEntrySize = 1 << 20;
        zip.MaxTotalSize = 4 << 20;
        zip.Open("/proc/self/fd/" + std::to_string(fd));
        zip.FileNames();
        for (int i = 0; i < zip.FileCount() && i < 8; ++i) {
            try {
                // One fixed name: the entry's own name is the caller's to
                // check, this is about the bytes.
                zip.Extract(i, (out / "entry").string());
            } catch (const EZipException &) {
            }
        }
    } catch (const EZipException &) {
    }
    close(fd);
    std::filesystem::remove_all(out, ec);
    return 0;
}
