#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace zul;
namespace fs = std::filesystem;

TEST(FileIO, AtomicWriteReplacesAndKeepsMode)
{
    fs::path dir = fs::temp_directory_path() / ("zul-fileio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "a.txt").string();
    ASSERT_TRUE(WriteFileAtomic(path, "one", 0600));
    std::string got;
    ASSERT_TRUE(ReadWholeFile(path, got));
    EXPECT_EQ(got, "one");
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
    EXPECT_TRUE(got.empty());
    fs::remove_all(dir);
}
