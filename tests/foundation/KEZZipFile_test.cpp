/*
 * Builds small archives in a temporary folder, opens them with TKEZZipFile and compares the
 * extracted tree and the recorded file list with what is expected. Names leading out of the target
 * are skipped and the rest is extracted, while damage, lack of space or a blocked path raises
 * EZipException. After the failed extractions whose target is examined, that folder must look as
 * it did before.
 */
#include "foundation/KEZZipFile.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace zul {
namespace {

namespace fs = std::filesystem;
using namespace zul::test;

// Every file and link below folder, relative, sorted.
std::vector<std::string> Tree(const std::string &folder)
{
    // Folders end in "/", but a link to a folder does not, so the two can be told apart. The
    // iterator does not follow such links by default, so what lies behind them is not listed.
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

class KEZZipFileTest : public ::testing::Test {
protected:
    TTempDir Dir{"zul-kezzip"};
    // Writes to the same addon.zip on each call, so a new archive replaces the one before.
    // EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value.
    std::string Archive(const std::vector<TRawEntry> &entries)
    {
        std::string path = Dir / "addon.zip";
        EXPECT_TRUE(WriteFileAtomic(path, BuildZip(entries)));
        return path;
    }
};

TEST_F(KEZZipFileTest, TargetNamesJoinTheFolderAndTheStoredName)
{
    TKEZZipFile zip;
    zip.Open(Archive({Stored("maps/", ""), Stored("maps/e1.wad", "wad"), Stored("readme.txt", "r"),
                      Stored("../escape.txt", "x"), Stored("sub\\dos.txt", "d")}));
    EXPECT_EQ(zip.FileNames(),
              (std::vector<std::string>{"maps/", "maps/e1.wad", "readme.txt", "../escape.txt", "sub\\dos.txt"}));
    zip.SetTargetDirectory("/games/12");
    // FileNames keeps stored names as they are, while the target list drops "../escape.txt" and
    // turns the backslash into a slash. Five names give four targets, so an index into one list
    // does not fit the other.
    EXPECT_EQ(zip.TargetFileNames(), (std::vector<std::string>{"/games/12/maps/", "/games/12/maps/e1.wad",
                                                               "/games/12/readme.txt", "/games/12/sub/dos.txt"}));
    zip.SetTargetDirectory("/games/13/");
    EXPECT_EQ(zip.TargetFileNames().front(), "/games/13/maps/");
}

TEST_F(KEZZipFileTest, ExtractAllRecordsTheFilesWritten)
{
    std::string target = Dir / "games/12";
    TKEZZipFile zip;
    zip.Open(Archive({Stored("maps/", ""), Stored("maps/e1.wad", "wad data"), Stored("empty.txt", ""),
                      Stored("Maps/E2.WAD", "second"), Stored("sub\\dos.txt", "dos")}));
    zip.ExtractAll(target, true);
    // Folder names meet as they would on Windows: "Maps/" is the "maps/" made before.
    EXPECT_EQ(zip.ExtractedFiles(), (std::vector<std::string>{target + "/maps/e1.wad", target + "/empty.txt",
                                                              target + "/maps/E2.WAD", target + "/sub/dos.txt"}));
    EXPECT_EQ(Tree(target), (std::vector<std::string>{"empty.txt", "maps/", "maps/E2.WAD", "maps/e1.wad", "sub/",
                                                      "sub/dos.txt"}));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(target + "/maps/e1.wad", text));
    EXPECT_EQ(text, "wad data");
    // A second run over the same folder starts a fresh list.
    zip.ExtractAll(target, true);
    // Four and not eight: the files of the first run are overwritten and listed once.
    EXPECT_EQ(zip.ExtractedFiles().size(), 4u);
}

TEST_F(KEZZipFileTest, RemoveReadOnlyLeavesTheFilesWritable)
{
    TRawEntry locked = Stored("locked.txt", "x");
    // The DOS attributes sit in the lowest byte of the field.
    locked.ExternalAttributes = 0x01 | 0x02 | 0x04;  // read-only, hidden, system
    for (bool removeReadOnly : {true, false}) {
        SCOPED_TRACE(removeReadOnly);
        std::string target = Dir / (removeReadOnly ? "a" : "b");
        TKEZZipFile zip;
        zip.Open(Archive({locked}));
        zip.ExtractAll(target, removeReadOnly);
        struct stat st{};
        ASSERT_EQ(::stat((target + "/locked.txt").c_str(), &st), 0);
        // The flag decides alone whether the owner may write. Reading must work in both cases.
        EXPECT_EQ((st.st_mode & S_IWUSR) != 0, removeReadOnly);
        EXPECT_EQ(st.st_mode & S_IRUSR, S_IRUSR);
    }
}

TEST_F(KEZZipFileTest, NamesLeadingOutOfTheFolderAreNotExtracted)
{
    std::string outside = Dir / "outside";
    fs::create_directories(outside);
    std::string target = Dir / "games/12";
    fs::create_directories(target);
    // A link inside the target that leads out, and one that stays inside.
    fs::create_directory_symlink(outside, target + "/out");
    fs::create_directories(target + "/real");
    // This link ends inside the target, so in/inside.txt may be written through it and lands in
    // real/.
    fs::create_directory_symlink(target + "/real", target + "/in");
    TRawEntry link = Stored("link", outside);
    // 3 in the high byte says the entry was made on Unix, so the upper 16 bits of the attributes
    // hold a file mode. Below they mark the entry as a symbolic link, whose data is the path it
    // points to.
    link.MadeBy = 3 << 8 | 30;
    link.ExternalAttributes = (S_IFLNK | 0777) << 16;

    TKEZZipFile zip;
    zip.Open(Archive({Stored("../escape.txt", "x"), Stored("maps/../../escape2.txt", "x"),
                      Stored("..\\..\\escape3.txt", "x"), Stored(outside + "/abs.txt", "x"),
                      Stored("C:\\abs.txt", "x"), Stored("c:rel.txt", "x"), Stored("out/new/x.txt", "x"),
                      Stored("out/y.txt", "x"), link, Stored("in/inside.txt", "ok"), Stored("good.txt", "ok")}));
    zip.ExtractAll(target, true);
    // Refused entries are skipped without an exception, and the good ones after them are still
    // extracted.
    EXPECT_EQ(zip.ExtractedFiles(), (std::vector<std::string>{target + "/in/inside.txt", target + "/good.txt"}));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(Tree(Dir / "games"), (std::vector<std::string>{"12/", "12/good.txt", "12/in", "12/out", "12/real/",
                                                             "12/real/inside.txt"}));
}

// A damaged entry, or a write that fails on the way in, leaves nothing of
// the archive: the files it would replace keep their old contents, the
// folders it made are gone, and no staging folder stays behind.
TEST_F(KEZZipFileTest, AFailureLeavesNothingOfTheArchive)
{
    TRawEntry bad = Stored("b.txt", "broken");
    // Flipping one bit of the checksum is enough: the data stays the same but no longer matches
    // it.
    bad.CRC ^= 1;
    struct Case {
        const char *name;
        std::vector<TRawEntry> entries;
    };
    // In the first case sound entries come before the damaged one, so they must not have reached
    // the target for good. In the last, the file "keep" meets a folder of that name, which shows
    // only when writing to the target.
    const Case cases[] = {
        {"damaged entry last", {Stored("a.txt", "new"), Stored("sub/deep/n.txt", "n"), bad}},
        {"damaged entry first", {bad, Stored("a.txt", "new")}},
        {"a folder in the way", {Stored("a.txt", "new"), Stored("sub/n.txt", "n"), Stored("keep", "file")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = Dir / "t";
        // Each case starts from the same target: one old file and one empty folder.
        fs::remove_all(target);
        fs::create_directories(target + "/keep");
        ASSERT_TRUE(WriteFileAtomic(target + "/a.txt", "old"));
        TKEZZipFile zip;
        zip.Open(Archive(c.entries));
        EXPECT_THROW(zip.ExtractAll(target, true), EZipException);
        EXPECT_TRUE(zip.ExtractedFiles().empty());
        EXPECT_EQ(Tree(target), (std::vector<std::string>{"a.txt", "keep/"}));
        std::string text;
        ASSERT_TRUE(ReadWholeFile(target + "/a.txt", text));
        EXPECT_EQ(text, "old");
    }
}

// Sizes the disk cannot hold are refused before anything is written.
TEST_F(KEZZipFileTest, AnArchiveLargerThanTheFreeSpaceIsRefused)
{
    // Claims 1 << 50 bytes, over a million gigabytes, while holding 1000.
    TRawEntry huge{"huge.dat", std::string(1000, '\0'), zcStored, 0, 1ull << 50};
    TKEZZipFile zip;
    // The limits on size and ratio are lifted, so that they do not refuse the entry before the
    // free space is looked at.
    zip.MaxEntrySize = zip.MaxTotalSize = ~0ull;
    zip.MaxRatio = ~0ull;
    zip.Open(Archive({Stored("a.txt", "a"), huge}));
    std::string target = Dir / "t";
    // EXPECT_THROW would accept an EZipException of some other cause; catching it lets the message
    // be checked.
    try {
        zip.ExtractAll(target, true);
        ADD_FAILURE() << "extracted";
    } catch (const EZipException &e) {
        EXPECT_NE(std::string(e.what()).find("Not enough free space"), std::string::npos) << e.what();
    }
    // Not even the target folder it would have made is left.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(KEZZipFileTest, OpenRaisesForMissingAndMalformedArchives)
{
    TKEZZipFile zip;
    EXPECT_THROW(zip.Open(Dir / "missing.zip"), EZipException);
    ASSERT_TRUE(WriteFileAtomic(Dir / "bad.zip", "not an archive"));
    EXPECT_THROW(zip.Open(Dir / "bad.zip"), EZipException);
    // A file where a folder must go is a write error.
    zip.Open(Archive({Stored("a.txt/b.txt", "x")}));
    fs::create_directories(Dir / "t");
    ASSERT_TRUE(WriteFileAtomic(Dir / "t/a.txt", "file"));
    EXPECT_THROW(zip.ExtractAll(Dir / "t", true), EZipException);
}

} // namespace
} // namespace zul
