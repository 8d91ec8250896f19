/*
 * Checks whole-file writing and reading and chunked reading against real files in a temporary
 * folder. Each test writes its file with WriteFileAtomic first and then reads it back, so the read
 * checks rest on the write having worked. Failures are provoked with missing paths and with a
 * folder opened as if it were a file.
 */
#include "platform/fileio.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace zul;
namespace fs = std::filesystem;

TEST(FileIO, AtomicWriteReplacesAndKeepsMode)
{
    test::TTempDir tmp("zul-fileio");
    const fs::path &dir = tmp.Path;
    std::string path = (dir / "a.txt").string();
    ASSERT_TRUE(WriteFileAtomic(path, "one", 0600));
    std::string got;
    ASSERT_TRUE(ReadWholeFile(path, got));
    EXPECT_EQ(got, "one");
    // The explicit length 9 carries the zero byte, which a plain literal would end at. No mode is
    // given, so the 0600 checked below has to survive from the first write.
    ASSERT_TRUE(WriteFileAtomic(path, std::string("two\0three", 9)));
    ASSERT_TRUE(ReadWholeFile(path, got));
    EXPECT_EQ(got, std::string("two\0three", 9));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the target is left: no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    EXPECT_FALSE(WriteFileAtomic((dir / "missing" / "b.txt").string(), "x"));
    EXPECT_FALSE(ReadWholeFile((dir / "missing.txt").string(), got));
    // The string still held the earlier contents before the failed read, so this shows that a
    // failure clears it.
    EXPECT_TRUE(got.empty());
}

TEST(FileIO, ReadChunksHandsOnTheWholeFileInOrder)
{
    test::TTempDir tmp("zul-fileio");
    const fs::path &dir = tmp.Path;
    std::string path = (dir / "big.bin").string();
    std::string data;
    // The pattern repeats every 251 bytes, which does not divide 65536. A piece that is lost,
    // doubled or out of order therefore shifts the bytes and shows up in the comparison.
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(WriteFileAtomic(path, data));

    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string got;
    size_t pieces = 0;
    EXPECT_EQ(ReadChunks(fd,
                         [&](const char *p, size_t n) {
                             EXPECT_LE(n, 65536u);
                             got.append(p, n);
                             ++pieces;
                         }),
              0);
    ::close(fd);
    EXPECT_EQ(got, data);
    // 200000 bytes at no more than 65536 each need at least four pieces: three full ones hold only
    // 196608.
    EXPECT_GE(pieces, 4u);

    // A read that fails gives its errno and hands nothing on.
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    pieces = 0;
    // Opening a folder for reading succeeds on Linux; it is the read that fails, with EISDIR.
    EXPECT_EQ(ReadChunks(fd, [&](const char *, size_t) { ++pieces; }), EISDIR);
    EXPECT_EQ(pieces, 0u);
    ::close(fd);
}
