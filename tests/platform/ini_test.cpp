/*
 * Checks the INI classes on text in memory and on files in a temporary folder. TMemIniFile takes
 * its lines from SetText or a file, edits them in place and gives them back through GetText, or
 * writes them out when UpdateFile is called. TIniFile puts each write on disk at once and picks up
 * what other objects wrote to the same file. Many tests compare the complete text, because
 * comments, unknown lines and layout have to survive an edit.
 */
#include "platform/ini.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace zul;
namespace fs = std::filesystem;

namespace {

// Shaped like a DOSBox configuration: a preamble, comments of both kinds,
// a blank-separated layout, an unknown line and a free-text [autoexec].
const char *kConf =
    "# This is the configuration file for DOSBox 0.74.\n"
    "\n"
    "[sdl]\n"
    "#       fullscreen: Start dosbox directly in fullscreen.\n"
    "fullscreen=false\n"
    "  Output = surface  \n"
    "\n"
    "[dosbox]\n"
    "; machine type\n"
    "machine=svga_s3\n"
    "memsize=16\n"
    "this line is neither\n"
    "\n"
    "[autoexec]\n"
    "# Lines in this section will be run at startup.\n"
    "mount c .\n"
    "set BLASTER=A220 I7 D1\n"
    "c:\n";


// Gives the contents of a file for comparison. The result of the read is dropped, so an unreadable
// file shows up as a text that does not match.
std::string Slurp(const std::string &file)
{
    std::string s;
    ReadWholeFile(file, s);
    return s;
}

} // namespace

// Setting a text and getting it back without an edit must change nothing, whether it uses LF or
// CRLF, starts with a byte order mark or is empty.
TEST(Ini, TextRoundTripsByteForByte)
{
    std::string lf = kConf;
    std::string crlf;
    for (char c : lf) {
        // Puts a carriage return before each line feed, which turns the sample into its CRLF form.
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    for (const std::string &text : {lf, crlf, "\xEF\xBB\xBF" + lf, std::string()}) {
        TMemIniFile ini;
        ini.SetText(text);
        EXPECT_EQ(ini.GetText(), text);
    }
    // A BOM is not part of the first line; a last line without a line
    // ending gets one.
    TMemIniFile ini;
    ini.SetText("\xEF\xBB\xBF[a]\nk=v");
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"a"});
    EXPECT_EQ(ini.ReadString("a", "k"), "v");
    EXPECT_EQ(ini.GetText(), "\xEF\xBB\xBF[a]\nk=v\n");
}

// Section and key names match in any case and with blanks around them, but the lists return names
// as the file spells them.
TEST(Ini, ReadsNamesCaseInsensitiveAndTrimmed)
{
    TMemIniFile ini;
    ini.SetText(kConf);
    EXPECT_EQ(ini.ReadString("SDL", "output"), "surface");
    EXPECT_EQ(ini.ReadString(" sdl ", " OUTPUT "), "surface");
    EXPECT_EQ(ini.ReadString("sdl", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("nosuch", "fullscreen", "dflt"), "dflt");
    EXPECT_TRUE(ini.SectionExists("DOSBOX"));
    EXPECT_FALSE(ini.SectionExists("render"));
    EXPECT_TRUE(ini.ValueExists("dosbox", "MemSize"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"sdl", "dosbox", "autoexec"}));
    EXPECT_EQ(ini.ReadSection("dosbox"), (std::vector<std::string>{"machine", "memsize"}));
    // The sample has "  Output = surface  ", so the blanks around both the name and the value are
    // dropped on reading.
    EXPECT_EQ(ini.ReadSectionValues("sdl"), (TIniValueList{{"fullscreen", "false"}, {"Output", "surface"}}));
    // Comments and lines without "=" are no keys.
    EXPECT_FALSE(ini.ValueExists("sdl", "#       fullscreen: Start dosbox directly in fullscreen."));
}

// An edit touches only its own line. The full text is compared, so a lost comment, a moved blank
// line or a changed neighbour fails the test.
TEST(Ini, EditsInPlaceAndKeepsEverythingElse)
{
    TMemIniFile ini;
    ini.SetText(kConf);
    ASSERT_TRUE(ini.WriteString("SDL", "FULLSCREEN", "true"));   // existing key, other case
    // The new key goes right after memsize, the last key of the section, and so before the line
    // that is neither key nor comment.
    ASSERT_TRUE(ini.WriteInteger("dosbox", "cycles", 3000));     // new key in a section
    // A new section is added at the end, with a blank line to set it off from the text before it.
    ASSERT_TRUE(ini.WriteString("ipx", "ipx", "true"));           // new section
    // The line is rebuilt as name=value: the indent and the blanks around the sign go, while the
    // name keeps the file's spelling, Output.
    ASSERT_TRUE(ini.WriteString("sdl", "output", " opengl "));    // value trimmed
    EXPECT_EQ(ini.GetText(),
              "# This is the configuration file for DOSBox 0.74.\n"
              "\n"
              "[sdl]\n"
              "#       fullscreen: Start dosbox directly in fullscreen.\n"
              "fullscreen=true\n"
              "Output=opengl\n"
              "\n"
              "[dosbox]\n"
              "; machine type\n"
              "machine=svga_s3\n"
              "memsize=16\n"
              "cycles=3000\n"
              "this line is neither\n"
              "\n"
              "[autoexec]\n"
              "# Lines in this section will be run at startup.\n"
              "mount c .\n"
              "set BLASTER=A220 I7 D1\n"
              "c:\n"
              "\n"
              "[ipx]\n"
              "ipx=true\n");

    // A key added to a section with no keys goes after its last text line.
    TMemIniFile empty;
    empty.SetText("[a]\n; note\n\n[b]\n");
    ASSERT_TRUE(empty.WriteString("a", "k", "v"));
    EXPECT_EQ(empty.GetText(), "[a]\n; note\nk=v\n\n[b]\n");
}

// Reading and writing use the first match, while deleting takes all matches, so that a removed key
// cannot come back through a later duplicate.
TEST(Ini, RepeatedKeysAndSections)
{
    TMemIniFile ini;
    ini.SetText("[s]\nk=1\nk=2\n[S]\nk=3\nj=4\n");
    EXPECT_EQ(ini.ReadString("s", "k"), "1");
    EXPECT_EQ(ini.ReadString("s", "j"), "");   // lookups use the first section
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"s"});
    ASSERT_TRUE(ini.WriteString("s", "k", "9"));
    // Only the first k changes; the k=2 below it and the one in the second section stay.
    EXPECT_EQ(ini.GetText(), "[s]\nk=9\nk=2\n[S]\nk=3\nj=4\n");
    ASSERT_TRUE(ini.DeleteKey("s", "K"));
    // Both k lines of the first section are gone, but the k=3 in the repeated section is not
    // touched.
    EXPECT_EQ(ini.GetText(), "[s]\n[S]\nk=3\nj=4\n");
    ASSERT_TRUE(ini.EraseSection("s"));
    // Erasing goes further than DeleteKey: it removes both sections that match the name, [s] and
    // [S].
    EXPECT_EQ(ini.GetText(), "");
    // Removing something that is not there counts as success, since the wanted state already
    // holds.
    EXPECT_TRUE(ini.EraseSection("nosuch"));
    EXPECT_TRUE(ini.DeleteKey("nosuch", "k"));
}

// Each text is read as an integer, a boolean and a float. The defaults -7, true and -1.5 are no
// row's real value, or show a fallback where the text does not parse.
TEST(Ini, TypedReads)
{
    struct Case {
        const char *text;
        int asInt;      // default -7
        bool asBool;    // default true
        double asFloat; // default -1.5
    };
    // "$1F" and "0x10" are hexadecimal for integers, 1*16+15 = 31 and 16, but not for floats,
    // which fall back to -1.5. A single comma counts as the decimal sign, so "0,25" is 0.25, while
    // "1,000.5" with both signs is refused. A boolean follows the integer: 0 is false, 2 is true,
    // and text that is no integer, such as "0.5", gives the default.
    const Case cases[] = {
        {"12", 12, true, 12.0},
        {" -3 ", -3, true, -3.0},
        {"0", 0, false, 0.0},
        {"2", 2, true, 2.0},
        {"$1F", 31, true, -1.5},
        {"0x10", 16, true, -1.5},
        {"+5", 5, true, 5.0},
        {"2147483647", 2147483647, true, 2147483647.0},
        {"-2147483648", -2147483647 - 1, true, -2147483648.0},
        {"2147483648", -7, true, 2147483648.0},   // out of range: default
        {"true", -7, true, -1.5},                 // not a number: default
        {"", -7, true, -1.5},
        {"1 2", -7, true, -1.5},
        {"0.5", -7, true, 0.5},
        {"0,25", -7, true, 0.25},                 // written under a decimal-comma locale
        {"1e3", -7, true, 1000.0},
        {"1,000.5", -7, true, -1.5},
        {"--1", -7, true, -1.5},
    };
    for (const Case &c : cases) {
        // Adds the row's text to a failure message, since the checks in the loop share the same
        // lines.
        SCOPED_TRACE(c.text);
        TMemIniFile ini;
        ini.SetText(std::string("[t]\nv=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("t", "v", -7), c.asInt);
        EXPECT_EQ(ini.ReadBool("t", "v", true), c.asBool);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("t", "v", -1.5), c.asFloat);
    }
    TMemIniFile ini;
    ini.SetText("[t]\nbig=-9000000000\nno=0\n");
    // This value does not fit in 32 bits and has to come through whole.
    EXPECT_EQ(ini.ReadInt64("t", "big", 0), -9000000000LL);
    EXPECT_FALSE(ini.ReadBool("t", "missing", false));
    EXPECT_FALSE(ini.ReadBool("t", "no", true));
}

// Numbers are written with a point even when the C library formats them with a comma, so a file
// means the same under another locale.
TEST(Ini, WritesBooleansAndFloatsWhateverTheLocale)
{
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because later setlocale calls may overwrite the string that the pointer
    // refers to.
    std::string saved = old ? old : "C";
    bool comma = false;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            // One installed comma locale is enough, and it stays in force for the writes and reads
            // below.
            comma = true;
            break;
        }
    TMemIniFile ini;
    ASSERT_TRUE(ini.WriteBool("a", "on", true));
    ASSERT_TRUE(ini.WriteBool("a", "off", false));
    ASSERT_TRUE(ini.WriteFloat("a", "half", 0.5));
    ASSERT_TRUE(ini.WriteFloat("a", "third", 1.0 / 3.0));
    ASSERT_TRUE(ini.WriteFloat("a", "neg", -2.0));
    ASSERT_TRUE(ini.WriteFloat("a", "tiny", 1e-300));
    EXPECT_EQ(ini.ReadString("a", "on"), "1");
    EXPECT_EQ(ini.ReadString("a", "off"), "0");
    EXPECT_EQ(ini.ReadString("a", "half"), "0.5");
    EXPECT_EQ(ini.ReadString("a", "neg"), "-2");
    // An exact comparison on purpose: the written text must hold enough digits to give back the
    // same double.
    EXPECT_EQ(ini.ReadFloat("a", "third", 0), 1.0 / 3.0);
    EXPECT_EQ(ini.ReadFloat("a", "tiny", 0), 1e-300);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked the written text only";
}

// Names and values that would read back as something else are refused, and a refused call leaves
// the text as it was.
TEST(Ini, RefusesTextThatWouldAddLines)
{
    TMemIniFile ini;
    ini.SetText("[a]\nk=v\n");
    const std::string before = ini.GetText();
    // Written as it is, this value would end its line and start a new section with a key of its
    // own.
    EXPECT_FALSE(ini.WriteString("a", "k", "x\n[evil]\nk=1"));
    EXPECT_FALSE(ini.WriteString("a", "k", std::string("x\0y", 3)));
    // The line would be k=j=v, which reads back as key k with the value j=v.
    EXPECT_FALSE(ini.WriteString("a", "k=j", "v"));
    // A name that starts with a bracket or a comment sign would turn the line into a header or a
    // comment.
    EXPECT_FALSE(ini.WriteString("a", "[b]", "v"));
    EXPECT_FALSE(ini.WriteString("a", "; c", "v"));
    // Names are trimmed, so a single blank leaves no name at all.
    EXPECT_FALSE(ini.WriteString("a", " ", "v"));
    // The bracket inside the name would close the section header too early.
    EXPECT_FALSE(ini.WriteString("a]x", "k", "v"));
    EXPECT_FALSE(ini.WriteString("", "k", "v"));
    EXPECT_FALSE(ini.WriteString("a\rb", "k", "v"));
    // One bad line refuses the whole call; the good line before it is not stored either.
    EXPECT_FALSE(ini.WriteSectionLines("a", {"ok", "[b]"}));
    EXPECT_FALSE(ini.WriteSectionLines("a", {"two\nlines"}));
    EXPECT_EQ(ini.GetText(), before);
}

// A section such as [autoexec] holds commands and not keys, so it is read and replaced as plain
// lines.
TEST(Ini, FreeTextSectionsAsRawLines)
{
    TMemIniFile ini;
    ini.SetText(kConf);
    EXPECT_EQ(ini.ReadSectionLines("AUTOEXEC"),
              (std::vector<std::string>{"# Lines in this section will be run at startup.", "mount c .",
                                        "set BLASTER=A220 I7 D1", "c:"}));
    ASSERT_TRUE(ini.WriteSectionLines("autoexec", {"  mount d /cd -t cdrom", "", "d:"}));
    // Unlike values, raw lines are not trimmed: the indent and the blank line in the middle come
    // back.
    EXPECT_EQ(ini.ReadSectionLines("autoexec"), (std::vector<std::string>{"  mount d /cd -t cdrom", "", "d:"}));
    ASSERT_TRUE(ini.EraseSection("autoexec"));
    EXPECT_FALSE(ini.SectionExists("autoexec"));
    EXPECT_EQ(ini.GetText().find("mount"), std::string::npos);
    // The erased section was the last one, and the one before it must still be readable.
    EXPECT_EQ(ini.ReadString("dosbox", "memsize"), "16");
    ASSERT_TRUE(ini.WriteSectionLines("autoexec", {"# Lines in this section will be run at startup."}));
    std::string text = ini.GetText();
    // The last 60 characters are 12 for the header with the line ends around it and 48 for the
    // comment line with its own.
    EXPECT_EQ(text.substr(text.size() - 60), "\n[autoexec]\n# Lines in this section will be run at startup.\n");
}

// Edits stay in memory until UpdateFile replaces the file, and a file that could not be read or
// written is reported and not damaged.
TEST(Ini, FileIsReplacedAtomicallyAndNeverLost)
{
    test::TTempDir dir("zul-ini");
    const std::string file = dir / "zulclient.conf";
    {
        TMemIniFile ini(file);   // missing: starts empty
        EXPECT_EQ(ini.GetText(), "");
        // Set before UpdateFile, because the mode is applied when the file is created.
        ini.FileMode = 0600;
        ASSERT_TRUE(ini.WriteString("General", "Name", "x"));
        EXPECT_FALSE(fs::exists(file));   // in memory until UpdateFile
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(Slurp(file), "[General]\nName=x\n");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Puts a CRLF file with a comment and a second key in place, to see that an update from disk
    // keeps all of that.
    ASSERT_TRUE(WriteFileAtomic(file, std::string("; kept\r\n[General]\r\nName=x\r\nOther=1\r\n")));
    {
        TMemIniFile ini(file);
        ASSERT_TRUE(ini.WriteString("general", "name", "y"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The changed line takes CRLF like its neighbours, and the names keep the file's spelling
    // though the call used lower case.
    EXPECT_EQ(Slurp(file), "; kept\r\n[General]\r\nName=y\r\nOther=1\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), fs::directory_iterator()), 1);  // no temporary left

    // A path that exists but cannot be read is never overwritten.
    fs::create_directories(dir.Path / "adir");
    // A folder stands in for a path that exists but cannot be read as a file. The constructor does
    // not throw; it records the error, which later blocks UpdateFile.
    TMemIniFile unreadable(dir / "adir");
    EXPECT_FALSE(unreadable.LastError().empty());
    unreadable.WriteString("a", "k", "v");
    EXPECT_FALSE(unreadable.UpdateFile());
    EXPECT_TRUE(fs::is_directory(dir.Path / "adir"));

    // Without a file name there is nowhere to write, so the update fails.
    TMemIniFile noName;
    EXPECT_FALSE(noName.UpdateFile());
    // The missing file itself is no error, but its folder is not created on the way, so the update
    // fails.
    TMemIniFile noFolder(dir / "missing/x.ini");
    noFolder.WriteString("a", "k", "v");
    EXPECT_FALSE(noFolder.UpdateFile());
    EXPECT_FALSE(noFolder.LastError().empty());
}

// Two objects on one file take turns. Each has to reload what the other wrote before it reads or
// writes, or it would answer with old values or wipe out the other's keys.
TEST(Ini, WriteThroughFileStaysInStepWithOtherWriters)
{
    test::TTempDir dir("zul-ini");
    const std::string file = dir / "user.conf";
    TIniFile a(file);
    TIniFile b(file);
    ASSERT_TRUE(a.WriteInteger("User", "DefaultUserProfile", 5));
    EXPECT_EQ(Slurp(file), "[User]\nDefaultUserProfile=5\n");   // on disk at once
    EXPECT_EQ(b.ReadInteger("user", "defaultuserprofile", 0), 5); // b sees a's write
    ASSERT_TRUE(b.WriteInteger("User", "LastUserProfile", 7));
    ASSERT_TRUE(a.WriteInteger("User", "DefaultUserProfile", 6)); // keeps b's key
    // Both keys are present: a took in LastUserProfile from b before it wrote its own change.
    EXPECT_EQ(Slurp(file), "[User]\nDefaultUserProfile=6\nLastUserProfile=7\n");
    EXPECT_EQ(b.ReadSection("User").size(), 2u);
    // Quick same-size replacements (which may even reuse the file's inode)
    // are seen too.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(a.WriteInteger("User", "LastUserProfile", 1));
        ASSERT_TRUE(b.WriteInteger("User", "LastUserProfile", 2));
        ASSERT_TRUE(b.WriteInteger("User", "LastUserProfile", 3));
        // The last value a wrote itself was 1, and the file has the same length with 3 in it. A
        // check of size alone would miss the change and return 1.
        ASSERT_EQ(a.ReadInteger("User", "LastUserProfile", 0), 3);
    }

    // A failed write is reported and does not linger in memory.
    TIniFile lost(dir / "missing/m.ini");
    // The folder does not exist, so the write cannot reach the disk.
    EXPECT_FALSE(lost.WriteString("Files", "Version", "1"));
    // The default comes back, which shows that the value that could not be saved was dropped from
    // memory too.
    EXPECT_EQ(lost.ReadString("Files", "Version", "none"), "none");
}
