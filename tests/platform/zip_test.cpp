/*
 * Checks TZipFile and Inflate64 against archives made by the installed zip and 7-Zip programs and
 * by BuildZip, whose raw entries can state false sizes, checksums and flags. The fixture tests
 * write an archive into a temporary directory, open it, extract entries by index and compare the
 * results with the source bytes. The refusal tests expect an EZipException whose text holds a
 * given fragment, then look at what is left behind. Inflate64 is also driven directly through
 * in-memory source and sink callbacks, with no archive around the stream.
 */
#include "platform/zip.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace zul {
namespace {

namespace fs = std::filesystem;
using namespace zul::test;

// The 7-Zip program of the machine ("7zz" from Debian's 7zip, or "7z").
std::string SevenZip()
{
    // "7zz" is tried first, so it wins where both are installed; "command -v" exits with 0 only
    // for a name the shell can find.
    for (const char *name : {"7zz", "7z"})
        if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0)
            return name;
    // Empty means neither program was found; the caller asserts on this before building a command
    // from it.
    return {};
}

// Returns the status of std::system, so 0 means success. The redirection is appended to the text
// and so covers only the last command of an "a && b" chain.
int Shell(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// Data that exercises every kind of code: text, a random block repeated at a
// distance beyond 32 KiB, and a long run for the longest matches.
std::string Payload()
{
    // The fixed seed makes every call return the same bytes, so a payload built in one test equals
    // that of another.
    std::mt19937 rng(12345);
    std::string s;
    for (int i = 0; i < 3000; ++i)
        s += "line " + std::to_string(rng() % 1000) + " of the add-on read-me\n";
    // 45000 lies between deflate's window of 32768 bytes and Deflate64's of 65536, so only
    // Deflate64 can code the second and third copies as matches to the one before.
    std::string block(45000, '\0');
    for (char &c : block)
        c = static_cast<char>(rng());
    s += block + block + block;
    // Plain deflate has to split this run into matches of at most 258 bytes, while Deflate64 can
    // use far longer ones.
    s += std::string(300000, 'z');
    return s;
}

// Only the output file: no temporary file or partial output beside it.
std::vector<std::string> FolderNames(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so sorting keeps the result the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for each test, so each one works in its own Dir and names such
// as "a.zip" can be used again.
class ZipTest : public ::testing::Test {
protected:
    test::TTempDir Dir{"zul-zip"};
    // Returns the full path for Open or Extract. The check is an EXPECT because an ASSERT cannot
    // be used in a function that returns a value; after a failed write the test is marked as
    // failed but runs on.
    std::string Write(const std::string &name, const std::string &data)
    {
        std::string path = Dir / name;
        EXPECT_TRUE(WriteFileAtomic(path, data));
        return path;
    }
};

// Packs one small tree with each compression method and requires every file to come back byte for
// byte.
TEST_F(ZipTest, EveryMethodExtractsWhatTheArchiversStored)
{
    std::string sevenZip = SevenZip();
    ASSERT_FALSE(sevenZip.empty()) << "7-Zip is not installed";
    std::string payload = Payload();
    fs::create_directories(Dir / "src/maps");
    Write("src/maps/e1.wad", payload);
    Write("src/empty.txt", "");
    Write("src/readme.txt", "Short text\r\n");

    struct Case {
        const char *name;
        std::string command;
        // The method expected in the header of the large file; the small ones are not held to it.
        uint16_t method;
    };
    // The commands run inside src and write the archive one level up, so an archive never packs
    // itself.
    const Case cases[] = {
        {"stored", "zip -r -0 ../stored.zip .", zcStored},
        {"deflate", "zip -r -9 ../deflate.zip .", zcDeflate},
        {"deflate64", sevenZip + " a -tzip -mm=Deflate64 ../deflate64.zip .", zcDeflate64},
        {"lzma", sevenZip + " a -tzip -mm=LZMA ../lzma.zip .", zcLZMA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string zipName = Dir / (std::string(c.name) + ".zip");
        // The "cd" happens in the child shell, so the working directory of the test process stays
        // as it was.
        ASSERT_EQ(Shell("cd " + (Dir / "src") + " && " + c.command), 0);
        TZipFile zip;
        zip.Open(zipName);
        std::string out = Dir / c.name;
        fs::create_directories(out);
        int files = 0;
        for (int i = 0; i < zip.FileCount(); ++i) {
            const TZipHeader &h = zip.FileInfo(i);
            // Archivers may add entries for folders such as "maps/", which hold no data and have
            // no source file to compare.
            if (h.IsDirectory())
                continue;
            // Outputs are named by index, so an entry inside "maps/" needs no subfolder under out.
            std::string target = out + "/" + std::to_string(i);
            zip.Extract(i, target);
            std::string want, got;
            ASSERT_TRUE(ReadWholeFile(Dir / ("src/" + h.FileName), want)) << h.FileName;
            ASSERT_TRUE(ReadWholeFile(target, got));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole payload of
            // several hundred kilobytes.
            EXPECT_TRUE(got == want) << h.FileName;
            // An archiver may store a tiny or empty file uncompressed when coding gains nothing,
            // so only the payload file has to show the requested method.
            if (h.UncompressedSize > 1000) {
                EXPECT_EQ(h.CompressionMethod, c.method) << h.FileName;
            }
            ++files;
        }
        // Guards against a loop that passes because entries were missing: e1.wad, empty.txt and
        // readme.txt must all have been compared.
        EXPECT_EQ(files, 3);
    }
}

TEST_F(ZipTest, ProgressEndsAfterTheFileIsInPlace)
{
    std::string data(200000, 'x');
    std::string path = Write("a.zip", BuildZip({{"big.dat", RawDeflate(data), zcDeflate, Crc(data), data.size()}}));
    TZipFile zip;
    zip.Open(path);
    std::string out = Dir / "big.dat";
    std::vector<uint64_t> positions;
    bool wholeAtEnd = false;
    // The callback gets the output path as name, not the entry's name in the archive. It captures
    // locals by reference, so they must live until Extract returns.
    zip.OnProgress = [&](TZipFile &, const std::string &name, const TZipHeader &h, uint64_t pos) {
        EXPECT_EQ(name, out);
        positions.push_back(pos);
        // The full position may be reported only once the finished file stands under its final
        // name, so a listener can open it right away.
        if (pos == h.UncompressedSize)
            wholeAtEnd = fs::exists(out) && fs::file_size(out) == data.size();
    };
    zip.Extract(0, out);
    // At least one report must come before the final one.
    ASSERT_GE(positions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // is_sorted lets equal neighbours pass, so this count is what rules out a second report of
    // completion.
    EXPECT_EQ(std::count(positions.begin(), positions.end(), data.size()), 1);
    EXPECT_EQ(positions.back(), data.size());
    EXPECT_TRUE(wholeAtEnd);
}

TEST_F(ZipTest, ReadOnlyEntriesAreWrittenReadOnly)
{
    TRawEntry dosReadOnly = Stored("dos.txt", "a");
    // Bit 0 of the external attributes is the DOS read-only flag.
    dosReadOnly.ExternalAttributes = 0x01;
    TRawEntry unixReadOnly = Stored("unix.txt", "b");
    // The high byte names the system that made the entry, 3 for Unix, which tells the reader to
    // look for a file mode in the attributes.
    unixReadOnly.MadeBy = 3 << 8 | 30;
    // Unix modes sit in the upper 16 bits; 0444 has no write bit for anyone.
    unixReadOnly.ExternalAttributes = (S_IFREG | 0444) << 16;
    std::string path = Write("a.zip", BuildZip({dosReadOnly, unixReadOnly, Stored("plain.txt", "c")}));
    TZipFile zip;
    zip.Open(path);
    for (int i = 0; i < 3; ++i)
        zip.Extract(i, Dir / ("out" + std::to_string(i)));
    for (int i = 0; i < 3; ++i) {
        struct stat st{};
        ASSERT_EQ(::stat((Dir / ("out" + std::to_string(i))).c_str(), &st), 0);
        // 0222 masks the write bits of owner, group and others. Entries 0 and 1 must have none
        // set, while entry 2 must keep at least one.
        EXPECT_EQ((st.st_mode & 0222) == 0, i < 2) << i;
    }
}

TEST_F(ZipTest, NamesAreDecodedByTheirFlag)
{
    TRawEntry dos = Stored("\x82t\x82.txt", "a");  // code page 437: "été.txt"
    TRawEntry utf8 = Stored("\xc3\xa9t\xc3\xa9.txt", "b");
    // Bit 11 marks the name as UTF-8. The other entry lacks it, so its 0x82 bytes go through code
    // page 437 and give the same text.
    utf8.Flag = 0x0800;
    std::string path = Write("a.zip", BuildZip({dos, utf8}));
    TZipFile zip;
    zip.Open(path);
    // Both entries decode to one name, and the list must still hold it twice.
    EXPECT_EQ(zip.FileNames(), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"}));
}

TEST_F(ZipTest, DamagedEntriesLeaveNothingBehind)
{
    std::string data = Payload();
    std::string deflated = RawDeflate(data);
    TRawEntry badCrc = Stored("crc.txt", "hello");
    // Flipping one bit leaves the data readable, so only the checksum comparison can fail.
    badCrc.CRC ^= 1;
    TRawEntry deflateBadCrc{"crc2.dat", deflated, zcDeflate, Crc(data) ^ 1, data.size()};
    // Half a stream with honest header values: the input runs out before the final block ends.
    TRawEntry cutShort{"short.dat", deflated.substr(0, deflated.size() / 2), zcDeflate, Crc(data), data.size()};
    // The first three bits of 0xff read as a final block of type 3, which deflate reserves, so
    // decoding fails at once.
    TRawEntry garbage{"garbage.dat", std::string(100, '\xff'), zcDeflate64, 0, 1000};
    // The stream is sound here and below, but the declared size is wrong: 1000 is far too small,
    // and size + 10 is never reached.
    TRawEntry lying{"lying.dat", deflated, zcDeflate, Crc(data), 1000};
    TRawEntry tooShort{"less.dat", deflated, zcDeflate, Crc(data), data.size() + 10};
    TRawEntry encrypted = Stored("secret.txt", "x");
    // Bit 0 of the flags marks an encrypted entry.
    encrypted.Flag = 1;
    // The message must name the unsupported method by its number.
    TRawEntry method{"bzip2.dat", "x", 12, 0, 1};
    struct Case {
        TRawEntry entry;
        const char *message;
    };
    const Case cases[] = {
        {badCrc, "CRC-32"},        {deflateBadCrc, "CRC-32"},      {cutShort, "ends too early"},
        {garbage, "damaged"},      {lying, "more data than it declares"}, {tooShort, "less data"},
        {encrypted, "encrypted"},  {method, "method 12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.Name);
        // Each entry gets an empty folder of its own, apart from the archive in Dir, so any name
        // found there later was left by Extract.
        std::string folder = Dir / ("out-" + c.entry.Name);
        fs::create_directories(folder);
        std::string path = Write(c.entry.Name + ".zip", BuildZip({c.entry}));
        TZipFile zip;
        // Open stands outside the try block because these archives must open; the damage may show
        // only in Extract.
        zip.Open(path);
        try {
            zip.Extract(0, folder + "/" + c.entry.Name);
            ADD_FAILURE() << "extracted";
        } catch (const EZipException &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Neither the target nor a temporary file may remain after the exception.
        EXPECT_TRUE(FolderNames(folder).empty());
    }
}

TEST_F(ZipTest, AFailedExtractKeepsTheFileThatWasThere)
{
    TRawEntry bad = Stored("a.txt", "new text");
    // A wrong checksum is known only after the whole text has been decoded, so the old file must
    // not be touched before that check.
    bad.CRC ^= 1;
    std::string path = Write("a.zip", BuildZip({bad}));
    std::string target = Write("a.txt", "old text");
    TZipFile zip;
    zip.Open(path);
    EXPECT_THROW(zip.Extract(0, target), EZipException);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(target, text));
    EXPECT_EQ(text, "old text");
}

TEST_F(ZipTest, OpenRefusesBrokenAndOversizedArchives)
{
    std::string good = BuildZip({Stored("a.txt", "hello"), Stored("b.txt", "world")});
    // Declares 5 GiB over a few bytes of data, so the refusal has to rest on the declared size.
    TRawEntry huge{"huge.dat", RawDeflate(std::string(1000, '\0')), zcDeflate, 0, 5ull << 30};
    std::vector<TRawEntry> many;
    // 3 * 900 MiB is 2700 MiB: the sum is what breaks the limit, not one entry alone.
    for (int i = 0; i < 3; ++i)
        many.push_back({"part" + std::to_string(i), "x", zcDeflate, 0, 900ull << 20});
    // 4 MiB of zeros shrink about a thousandfold, well over the ratio of 100 used for this entry
    // below.
    std::string zeros(4 << 20, '\0');
    TRawEntry dense{"dense.dat", RawDeflate(zeros), zcDeflate, Crc(zeros), zeros.size()};

    struct Case {
        const char *name;
        std::string data;
        const char *message;
        uint64_t maxRatio = 2000;
        uint64_t ratioFloor = 64ull << 20;
    };
    // An end record without a comment takes 22 bytes, so cutting 30 removes it entirely, while
    // "directory cut off" keeps it but loses the directory it points to. The sum case raises the
    // ratio to 1 << 40 so that the ratio check cannot answer first. The last case lowers the ratio
    // to 100 and the floor to 1 MiB, which its 4 MiB exceed.
    const Case cases[] = {
        {"empty", "", "not a zip archive"},
        {"text", "just some text that is not an archive at all", "not a zip archive"},
        {"cut short", good.substr(0, good.size() - 30), "not a zip archive"},
        {"directory cut off", good.substr(0, 40) + good.substr(good.size() - 22), "damaged"},
        {"entry too large", BuildZip({huge}), "more than the limit"},
        {"sum too large", BuildZip(many), "entries expand to more than the limit", 1ull << 40},
        {"expands too far", BuildZip({dense}), "expands more than", 100, 1 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("case.zip", c.data);
        TZipFile zip;
        // The bounds have to be set before Open, which is where they are applied.
        zip.MaxRatio = c.maxRatio;
        zip.RatioFloor = c.ratioFloor;
        try {
            zip.Open(path);
            ADD_FAILURE() << "opened";
        } catch (const EZipException &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A refused archive must leave the object closed and without entries, not half loaded.
        EXPECT_FALSE(zip.IsOpen());
        EXPECT_EQ(zip.FileCount(), 0);
    }
    // A file that does not exist is reported by the same exception type as a broken one.
    EXPECT_THROW(TZipFile().Open(Dir / "missing.zip"), EZipException);
    // The same dense entry passes with the normal bounds.
    std::string path = Write("dense.zip", BuildZip({dense}));
    TZipFile zip;
    zip.Open(path);
    zip.Extract(0, Dir / "dense.dat");
    EXPECT_EQ(fs::file_size(Dir / "dense.dat"), zeros.size());
}

TEST_F(ZipTest, Zip64SizesAreRead)
{
    // Written by zip from a stream, so every size sits in a ZIP64 field.
    std::string data = Payload();
    Write("in.dat", data);
    ASSERT_EQ(Shell("cd " + Dir.Path.string() + " && zip -fz -q z64.zip - < in.dat"), 0);
    TZipFile zip;
    zip.Open(Dir / "z64.zip");
    ASSERT_EQ(zip.FileCount(), 1);
    // The payload would fit a 32-bit size field, but here the true value has to come from the
    // ZIP64 one.
    EXPECT_EQ(zip.FileInfo(0).UncompressedSize, data.size());
    zip.Extract(0, Dir / "out.dat");
    std::string got;
    ASSERT_TRUE(ReadWholeFile(Dir / "out.dat", got));
    EXPECT_TRUE(got == data);
}

// Feeds bare streams to Inflate64 in both modes, then one built bit by bit for the codes that only
// Deflate64 has.
TEST(Inflate64Test, DecodesDeflate64CodesAndRefusesDamagedStreams)
{
    // Returns the decoded bytes, or the word "failed" when Inflate64 reports an error and fills in
    // error. Each call starts reading at the front of its input.
    auto run = [&](const std::string &input, bool deflate64, std::string &error) {
        size_t pos = 0;
        TZipSource source = [&](uint8_t *buf, size_t cap) {
            // Once the input is used up n is 0, which tells the decoder that no more data will
            // come.
            size_t n = std::min(cap, input.size() - pos);
            std::copy_n(input.data() + pos, n, buf);
            pos += n;
            return n;
        };
        std::string out;
        TZipSink sink = [&](const uint8_t *d, size_t n) {
            out.append(reinterpret_cast<const char *>(d), n);
            return true;
        };
        bool ok = Inflate64(source, deflate64, sink, error);
        return ok ? out : std::string("failed");
    };
    std::string error;
    std::string text = Payload();
    EXPECT_TRUE(run(RawDeflate(text), false, error) == text) << error;
    // Plain deflate's code 285 means 258 bytes with no extra bits, but Deflate64 reads 16 more
    // bits after it. The long run of "z" uses that code, so the wrong mode loses its place.
    EXPECT_TRUE(run(RawDeflate(text), true, error) != text) << "the deflate64 length code differs";

    // Deflate64's own codes, by hand in a fixed-code block: "a", then length
    // code 285 with 16 extra bits (1000) at distance 1, then a match at
    // distance code 30 (32769 + 14 extra bits) and one at 31.
    std::string bits;
    // Header fields and extra bits go into a deflate stream lowest bit first.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bits += static_cast<char>('0' + ((v >> i) & 1));
    };
    // Huffman codes go in highest bit first, the reverse of put.
    auto code = [&](uint32_t c, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits += static_cast<char>('0' + ((c >> i) & 1));
    };
    // Final block flag, followed by block type 1 for the fixed codes.
    put(1, 1);
    put(1, 2);
    // Fixed codes for literals 0 to 143 are 8 bits long and start at 0x30.
    code(0x30 + 'a', 8);
    // Symbols 280 to 287 have 8-bit codes from 0xC0, so 285 is 0xC5.
    code(0xC0 + 5, 8);  // length code 285
    // The base length is 3, so 997 in the extra bits gives a match of 1000.
    put(1000 - 3, 16);
    code(0, 5);  // distance 1
    // These bring the output to 51001 bytes; without them the distances of 40000 and 49153 would
    // reach back before its start.
    for (int i = 0; i < 50000; ++i)  // 50000 more literals, "a".."z"
        code(0x30 + 'a' + i % 26, 8);
    code(0xC0 + 5, 8);
    put(10 - 3, 16);
    code(30, 5);
    // 7231 in the extra bits, added to the base of 32769.
    put(40000 - 32769, 14);  // distance 40000
    code(0xC0 + 5, 8);
    put(5 - 3, 16);
    // Code 31 begins where code 30 ends: 32769 + 16384 = 49153.
    code(31, 5);
    put(0, 14);  // distance 49153
    code(0, 7);  // end of block
    std::string stream;
    // Packs eight digits into a byte, the first as the lowest bit; a short last group is filled up
    // with zero bits.
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8 && i + k < bits.size(); ++k)
            b |= static_cast<uint8_t>((bits[i + k] - '0') << k);
        stream += static_cast<char>(b);
    }
    // The literal "a" and the 1000 copies of it.
    std::string want = std::string(1001, 'a');
    for (int i = 0; i < 50000; ++i)
        want += static_cast<char>('a' + i % 26);
    want += want.substr(want.size() - 40000, 10);
    // want has grown by the ten bytes above, so this distance counts from the same end as the
    // decoder's.
    want += want.substr(want.size() - 49153, 5);
    EXPECT_TRUE(run(stream, true, error) == want) << error;
    EXPECT_TRUE(run(stream, false, error) != want) << "plain deflate reads these codes differently";

    struct Case {
        const char *name;
        std::string input;
        const char *message;
    };
    // Inputs with zero bytes carry an explicit length, since a plain literal would stop at the
    // first zero. 0x07 is a final block of type 3. A stored block gives its length and then the
    // complement, so 5 needs 0xFFFA: the first stored case repeats 5 instead, the second is right
    // but brings only three of its five bytes.
    const Case cases[] = {
        {"empty", "", "ends too early"},
        {"reserved block type", "\x07", "invalid block type"},
        {"stored length mismatch", std::string("\x01\x05\x00\x05\x00hello", 10), "invalid stored block"},
        {"stored cut short", std::string("\x01\x05\x00\xfa\xffhel", 8), "ends too early"},
        // Fixed codes: a match at distance 1 before any output.
        {"distance too far", std::string("\x03\x02\x00", 3), "distance too far"},
        {"cut short", RawDeflate(text).substr(0, 1000), "ends too early"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the message of the case before cannot satisfy this one.
        error.clear();
        EXPECT_EQ(run(c.input, true, error), "failed");
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Deflate cannot expand more than about 1,030 times, so a bomb of plain
// deflate entries passes any ratio bound: the absolute bounds stop it, for
// one entry and for many.
TEST_F(ZipTest, DeflateBombsAreRefusedByTheAbsoluteBounds)
{
    // For 900 MiB this gives about 916 thousand bytes of data, a ratio near 1030.
    auto entry = [](const std::string &name, uint64_t size) {
        // The declared size at deflate's best ratio; Open reads no data.
        return TRawEntry{name, std::string(static_cast<size_t>(size / 1030), '\0'), zcDeflate, 0, size};
    };
    std::vector<TRawEntry> many;
    for (int i = 0; i < 3; ++i)
        many.push_back(entry("part" + std::to_string(i), 900ull << 20));
    std::vector<TRawEntry> crowd;
    // Eleven entries of one byte each: only their number is out of bounds.
    for (int i = 0; i < 11; ++i)
        crowd.push_back(Stored("f" + std::to_string(i), "x"));
    struct Case {
        const char *name;
        std::vector<TRawEntry> entries;
        const char *message;
    };
    const Case cases[] = {
        {"one entry of 1.5 GiB", {entry("bomb.dat", 3ull << 29)}, "more than the limit"},
        {"three entries of 900 MiB", many, "entries expand to more than the limit"},
        {"more entries than allowed", crowd, "entries, more than the limit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("bomb.zip", BuildZip(c.entries));
        TZipFile zip;
        // Low enough for the crowd of 11 to break it, while the other cases with one and three
        // entries stay within it.
        zip.MaxEntries = 10;
        try {
            zip.Open(path);
            ADD_FAILURE() << "opened";
        } catch (const EZipException &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(ZipTest, NamesOfUnixArchivesAreReadAsUtf8WhenTheyAreUtf8)
{
    const uint16_t unix = (3 << 8) | 30, dos = 20;
    // Sets only the maker and leaves the UTF-8 flag alone, so the decoding has to be chosen from
    // the maker and the bytes.
    auto named = [](const std::string &name, uint16_t madeBy) {
        TRawEntry e = Stored(name, "x");
        e.MadeBy = madeBy;
        return e;
    };
    // The first and third names have the same bytes; only the maker differs, and with it the
    // expected text.
    std::string path = Write("names.zip", BuildZip({named("Caf\xC3\xA9.txt", unix), named("Caf\x82.txt", unix),
                                                    named("Caf\xC3\xA9.txt", dos)}));
    TZipFile zip;
    zip.Open(path);
    EXPECT_EQ(zip.FileInfo(0).FileName, "Caf\xC3\xA9.txt"); // as zip on Linux writes it
    EXPECT_EQ(zip.FileInfo(1).FileName, "Caf\xC3\xA9.txt"); // not UTF-8: code page 437's e acute
    EXPECT_EQ(zip.FileInfo(2).FileName, "Caf\xE2\x94\x9C\xE2\x8C\x90.txt"); // a DOS archive keeps code page 437

    // And one that zip itself made.
    Write("Caf\xC3\xA9.txt", "x");
    // Covers the header fields that a real zip program writes, not just those set by hand above.
    ASSERT_EQ(Shell("cd " + Dir.Path.string() + " && zip -q real.zip Caf\xC3\xA9.txt"), 0);
    TZipFile real;
    real.Open(Dir / "real.zip");
    EXPECT_EQ(real.FileInfo(0).FileName, "Caf\xC3\xA9.txt");
}

} // namespace
} // namespace zul
