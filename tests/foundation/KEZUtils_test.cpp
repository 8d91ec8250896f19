/*
 * Checks the path, file, folder, shell, text, number and network helpers mostly through tables of
 * input and expected result. The file tests work on a real temporary folder: Put lays files down,
 * the helper under test acts on them, and Slurp reads back what is on disk. Started programs run
 * beside the test, so their effects are polled for with Eventually. Some tests change state of the
 * whole process, namely HOME, PROGRAMDATA, the working folder and ShellOpenProgram, so the order
 * of steps inside them matters.
 */
#include "foundation/KEZUtils.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zul;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, so a test can name a deep path directly. ASSERT_TRUE needs a
// void function, and when it fails it ends only Put: the calling test records the failure and runs
// on.
void Put(const std::string &file, const std::string &text)
{
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_TRUE(WriteFileAtomic(file, text));
}

// The result of ReadWholeFile is dropped, so a failed read is not reported here; the caller's
// comparison with the expected text has to catch it.
std::string Slurp(const std::string &file)
{
    std::string s;
    ReadWholeFile(file, s);
    return s;
}

// Waits for something a started program does; generous, never a timing check.
bool Eventually(const std::function<bool()> &done)
{
    // 1000 rounds of 10 ms give the program at least ten seconds. The last call after the loop
    // still catches a change made during the final sleep.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

TEST(SafePath, JoinsOnlyNamesThatStayInside)
{
    struct Case {
        const char *name;
        // When true, the name must be one plain component, so a slash or backslash refuses it.
        bool single;
        const char *result; // "" = refused
    };
    // Only a component that is exactly ".." refuses a name, so "..foo" and "a..b/c" pass. Such a
    // component refuses it even where the path would not leave the base: "sub\\.." would end at
    // /base itself. Backslashes count as separators on input and come out as slashes, while "."
    // parts and doubled slashes vanish. Names with nothing left, such as "./" or blanks, are
    // refused too.
    const Case cases[] = {
        {"file.txt", true, "/base/file.txt"},
        {"file.txt", false, "/base/file.txt"},
        {"sub/file.txt", false, "/base/sub/file.txt"},
        {"sub\\dir\\file.txt", false, "/base/sub/dir/file.txt"},
        {"./sub//file.txt", false, "/base/sub/file.txt"},
        {"sub/", false, "/base/sub"},
        {"..foo", true, "/base/..foo"},
        {"a..b/c", false, "/base/a..b/c"},
        {"sub/file.txt", true, ""},
        {"sub\\file.txt", true, ""},
        {".", true, ""},
        {"..", true, ""},
        {"..", false, ""},
        {"../etc/passwd", false, ""},
        {"sub/../../x", false, ""},
        {"..\\..\\windows", false, ""},
        {"sub\\..", false, ""},
        {"/etc/passwd", false, ""},
        {"\\\\server\\share", false, ""},
        {"\\dir", false, ""},
        {"C:", false, ""},
        {"c:\\games", false, ""},
        {"C:games", true, ""},
        {"", false, ""},
        {"   ", true, ""},
        {"./", false, ""},
        {"a\nb", true, ""},
        {"a\tb", false, ""},
        {"a\x7f", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.single ? " (single)" : ""));
        EXPECT_EQ(SafeJoinPath("/base", c.name, c.single), c.result);
        // The yes-or-no check must agree with the join on each row: a name is good exactly when
        // the join gives a path.
        EXPECT_EQ(IsSafeRelativeName(c.name, c.single), *c.result != '\0');
    }
    EXPECT_EQ(SafeJoinPath("/base/", "x"), "/base/x");
    // An empty base leaves the result relative; a slash put in front would point at the root of
    // the disk.
    EXPECT_EQ(SafeJoinPath("", "a\\b"), "a/b");
    // The explicit length carries the zero byte into the name. A plain literal would end at "a"
    // and be accepted as "/base/a".
    EXPECT_EQ(SafeJoinPath("/base", std::string("a\0b", 3), true), "");
}

// Needs a file system that tells upper from lower case, because File.TXT and FILE.TXT must exist
// side by side in one folder.
TEST(SafePath, ResolvesWindowsNamesIgnoringCase)
{
    test::TTempDir dir("zul-utils");
    Put(dir / "Game/DATA/File.TXT", "x");
    // A near miss: its name starts like the wanted one, so a comparison of the beginning alone
    // could pick it.
    Put(dir / "Game/DATA/file.txt2", "y");
    const std::string base = dir.Path.string();
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "game\\data\\FILE.txt"), base + "/Game/DATA/File.TXT");
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "Game/DATA/File.TXT"), base + "/Game/DATA/File.TXT");
    // Missing parts keep their spelling, so new files can be named.
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "GAME/New/Sub/x.dat"), base + "/Game/New/Sub/x.dat");
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "game", true), base + "/Game");
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "../game"), "");
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "game/data", true), "");
    // An exact match wins over another spelling.
    Put(dir / "Game/DATA/FILE.TXT", "z");
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "Game/DATA/File.TXT"), base + "/Game/DATA/File.TXT");
    // Neither spelling on disk matches exactly here. The expected one comes first in byte order,
    // 'I' (0x49) before 'i' (0x69), so the answer must not hang on the order in which the folder
    // is listed.
    EXPECT_EQ(SafeJoinPathIgnoreCase(base, "game/data/file.Txt"), base + "/Game/DATA/FILE.TXT");
}

TEST(Paths, NormaliseTailAndDepth)
{
    EXPECT_EQ(NormalizePath("  C:/Games/dos  ", true), "C:/Games/dos/");
    EXPECT_EQ(NormalizePath(" C:\\Games\\dos\\ ", true), "C:/Games/dos/");
    EXPECT_EQ(NormalizePath("/home/u", false), "/home/u");
    // An empty path stays empty even with the flag set, as a lone slash would name the root
    // folder.
    EXPECT_EQ(NormalizePath("", true), "");
    EXPECT_EQ(NormalizePath("   ", true), "");
    EXPECT_EQ(SlashesToBackslashes(" GAMES/DOOM/ "), "GAMES\\DOOM\\");

    struct Case {
        const char *path;
        // Number of parts to keep, counted from the end. 0 acts like 1 and gives the last part, 2
        // gives "b/c", and a negative count or one above the depth gives an empty text.
        int n;
        const char *tail;
    };
    const Case cases[] = {
        {"C:\\a\\b\\c", 0, "c"},       {"C:\\a\\b\\c", 2, "b/c"},   {"C:\\a\\b\\c", 4, "C:/a/b/c"},
        {"C:\\a\\b\\c", 5, ""},        {"C:\\a\\b\\c", -1, ""},     {"/home/u/games/", 1, "games"},
        {"/home/u/games", 4, "/home/u/games"}, {"", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PathTail(c.path, c.n), c.tail) << c.path << " " << c.n;
    // The drive counts as a part: C:, a, b and c make 4.
    EXPECT_EQ(PathDepth("C:\\a\\b\\c"), 4);
    // The root before the first slash counts as a part as well, so root, home, u and games make 4;
    // the slash at the end adds none. PathTail counts the same way, which is why 4 returns the
    // whole path above.
    EXPECT_EQ(PathDepth("/home/u/games/"), 4);
    EXPECT_EQ(PathDepth("GAMES\\DOOM"), 2);
    EXPECT_EQ(PathDepth(""), 0);
}

TEST(Paths, FolderAndExtensionParts)
{
    // The slash stays on the folder, so folder and file name can be put together again without
    // adding one.
    EXPECT_EQ(ExtractFilePath("/games/doom/doom.exe"), "/games/doom/");
    EXPECT_EQ(ExtractFilePath("doom.exe"), "");
    EXPECT_EQ(ExtractFileName("/games/doom/doom.exe"), "doom.exe");
    EXPECT_EQ(ExtractFileName("C:\\GAMES\\DOOM.EXE"), "DOOM.EXE");
    EXPECT_EQ(ExtractFileName("/games/"), "");
    EXPECT_EQ(ChangeFileExt("/games/doom.cfg", ".bak"), "/games/doom.bak");
    EXPECT_EQ(ChangeFileExt("/games.d/doom", ".bak"), "/games.d/doom.bak"); // a dot of a folder is no extension
    EXPECT_EQ(ChangeFileExt("setup", ".ini"), "setup.ini");
}

TEST(Files, ExistenceFoldersAndDeletion)
{
    test::TTempDir dir("zul-utils");
    Put(dir / "a/file.txt", "x");
    EXPECT_TRUE(FileExists(dir / "a/file.txt"));
    EXPECT_FALSE(FileExists(dir / "a"));   // a folder is no file
    EXPECT_FALSE(FileExists(dir / "a/missing"));
    EXPECT_FALSE(FileExists(""));

    int err = 0;
    EXPECT_TRUE(ForceDirectories(dir / "b/c/d", &err));
    EXPECT_TRUE(IsDirectory(dir / "b/c/d"));
    // A file stands where a folder is needed, so the system's reason ENOTDIR has to reach the
    // caller through err.
    EXPECT_FALSE(ForceDirectories(dir / "a/file.txt/sub", &err));
    EXPECT_EQ(err, ENOTDIR);
    EXPECT_FALSE(ForceDirectories("", &err));
    EXPECT_EQ(err, ENOENT);

    DeleteFileIfExists(dir / "a/file.txt");
    EXPECT_FALSE(FileExists(dir / "a/file.txt"));
    // There is no result to compare; the calls pass by returning, since an exception would fail
    // the test.
    DeleteFileIfExists(dir / "a/file.txt");   // already gone: no error
    DeleteFileIfExists("");
}

TEST(Paths, ProgramUserAndMachineFolders)
{
    std::string app = AppDir();
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back(), '/');
    // Ties the test to its own program name: AppDir must be the folder holding the running binary,
    // so renaming the binary breaks this check.
    EXPECT_TRUE(fs::exists(app + "foundation_KEZUtils_test"));

    const char *home = std::getenv("HOME");
    // Copied to a string of its own, because the pointer from getenv may no longer hold the old
    // value once setenv has run.
    std::string savedHome = home ? home : "";
    ::setenv("HOME", "/tmp/someone", 1);
    EXPECT_EQ(UserProfileDir(), "/tmp/someone/");
    ::unsetenv("HOME");
    EXPECT_FALSE(UserProfileDir().empty());   // from the password database
    // If HOME was not set at the start, it is left unset, as it was found.
    if (home)
        ::setenv("HOME", savedHome.c_str(), 1);

    ::setenv("PROGRAMDATA", "/srv/data", 1);
    EXPECT_EQ(ProgramDataDir(), "/srv/data/");
    ::unsetenv("PROGRAMDATA");
    // Without the variable the machine-wide folder falls back to /etc/.
    EXPECT_EQ(ProgramDataDir(), "/etc/");
}

TEST(Folders, ClearFolderNeverLeavesItsFolder)
{
    test::TTempDir dir("zul-utils");
    Put(dir / "outside/keep.txt", "keep");
    Put(dir / "work/a.txt", "a");
    Put(dir / "work/sub/deeper/b.txt", "b");
    // Made read-only below. On POSIX systems the folder's permissions decide about deletion, so
    // this file must go like the others.
    Put(dir / "work/readonly.txt", "r");
    ::chmod((dir / "work/readonly.txt").c_str(), 0444);
    // Three links lead out of the folder: one to a folder, one to a file and one a level deeper.
    // Clearing must remove the links themselves; following one would delete keep.txt.
    fs::create_directory_symlink(dir.Path / "outside", dir.Path / "work/linkdir");
    fs::create_symlink(dir.Path / "outside/keep.txt", dir.Path / "work/linkfile");
    fs::create_directory_symlink(dir.Path / "outside", dir.Path / "work/sub/uplink");

    // false empties the folder but keeps it, true removes the folder as well.
    ClearFolder(dir / "work", false);
    EXPECT_TRUE(fs::is_directory(dir.Path / "work"));
    EXPECT_TRUE(fs::is_empty(dir.Path / "work"));
    EXPECT_EQ(Slurp(dir / "outside/keep.txt"), "keep");

    Put(dir / "work/c.txt", "c");
    // With a slash at the end the same folder must be meant, and here it goes along with its
    // contents.
    ClearFolder(dir / "work/", true);
    EXPECT_FALSE(fs::exists(dir.Path / "work"));
    EXPECT_EQ(Slurp(dir / "outside/keep.txt"), "keep");
    ClearFolder(dir / "missing", true);   // no error
}

TEST(Files, CopySizeAttributesAndTextFiles)
{
    test::TTempDir dir("zul-utils");
    // A zero byte in the middle shows that the copy goes by length and does not stop as a C string
    // would.
    Put(dir / "src.bin", std::string("a\0b", 3));
    ::chmod((dir / "src.bin").c_str(), 0755);
    ASSERT_TRUE(CopyFileOverwrite(dir / "src.bin", dir / "new.bin"));
    EXPECT_EQ(Slurp(dir / "new.bin"), std::string("a\0b", 3));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "new.bin").c_str(), &st), 0);
    // The copy takes over the permission bits, so a program stays executable.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    Put(dir / "old.bin", "old contents");
    EXPECT_TRUE(CopyFileOverwrite(dir / "src.bin", dir / "old.bin"));
    EXPECT_EQ(Slurp(dir / "old.bin"), std::string("a\0b", 3));
    // A link as target is replaced, not written through.
    Put(dir / "elsewhere.txt", "untouched");
    fs::create_symlink(dir.Path / "elsewhere.txt", dir.Path / "link.bin");
    EXPECT_TRUE(CopyFileOverwrite(dir / "src.bin", dir / "link.bin"));
    EXPECT_EQ(Slurp(dir / "elsewhere.txt"), "untouched");
    EXPECT_FALSE(CopyFileOverwrite(dir / "missing", dir / "x"));
    // A folder is no valid source. Both refused copies must also leave no empty target behind,
    // which the next check covers.
    EXPECT_FALSE(CopyFileOverwrite(dir.Path.string(), dir / "x"));
    EXPECT_FALSE(fs::exists(dir.Path / "x"));

    EXPECT_EQ(GetFileSizeByName(dir / "old.bin"), 3);
    // -1 keeps a missing file apart from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSizeByName(dir / "missing"), -1);
    EXPECT_TRUE(IsDirectory(dir.Path.string()));
    EXPECT_FALSE(IsDirectory(dir / "old.bin"));
    EXPECT_FALSE(IsDirectory(dir / "missing"));
    EXPECT_FALSE(IsReadOnlyFile(dir / "old.bin"));
    ::chmod((dir / "old.bin").c_str(), 0444);
    EXPECT_TRUE(IsReadOnlyFile(dir / "old.bin"));
    EXPECT_FALSE(IsReadOnlyFile(dir / "missing"));

    // One file with a byte order mark, the line ends CR LF, LF and CR mixed, an empty line and a
    // last line without an end. The mark must not show up in the first line.
    Put(dir / "lines.txt", "\xEF\xBB\xBF" "one\r\ntwo\nthree\rfour\r\n\r\nJos\xC3\xA9");
    // The old entry proves that a successful load replaces the list and does not add to it; the
    // failed load further down must leave it alone.
    std::vector<std::string> list{"kept"};
    ASSERT_TRUE(LoadStringList(dir / "lines.txt", list, teUTF8));
    EXPECT_EQ(list, (std::vector<std::string>{"one", "two", "three", "four", "", "Jos\xC3\xA9"}));
    // Loaded as one text, each kind of line end turns into CR LF, and the last line gains one it
    // did not have.
    EXPECT_EQ(LoadTextFileUTF8(dir / "lines.txt"), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nJos\xC3\xA9\r\n");
    Put(dir / "ansi.txt", "Jos\xE9 \x80\n");
    // Read as ANSI, byte E9 is an accented e and 80 the euro sign. Read as UTF-8 on the next line,
    // the same two bytes are malformed and each turns into U+FFFD.
    EXPECT_EQ(LoadTextFile(dir / "ansi.txt", teANSI), "Jos\xC3\xA9 \xE2\x82\xAC\r\n");
    EXPECT_EQ(LoadTextFile(dir / "ansi.txt", teUTF8), "Jos\xEF\xBF\xBD \xEF\xBF\xBD\r\n");
    list = {"kept"};
    EXPECT_FALSE(LoadStringList(dir / "missing", list, teUTF8));
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(LoadTextFileUTF8(dir / "missing"), "");

    auto ini = OpenIniFile(dir / "marker.ini");
    ASSERT_TRUE(ini);
    ASSERT_TRUE(ini->WriteString("Files", "Version", "0.7.2"));
    // Read while the ini object is still alive, so WriteString itself must have put the value on
    // disk.
    EXPECT_EQ(Slurp(dir / "marker.ini"), "[Files]\nVersion=0.7.2\n");
}

TEST(Shell, OpensWebAddressesAndFoldersOnly)
{
    test::TTempDir dir("zul-utils");
    const std::string out = dir / "opened.txt";
    const std::string opener = dir / "opener.sh";
    // The script writes each argument followed by '|', then its working folder. It fills a .tmp
    // file and renames it at the end, so once opened.txt exists it is complete and Eventually
    // cannot catch it half written.
    Put(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out + ".tmp\"\npwd >> \"" + out + ".tmp\"\nmv \"" + out +
                    ".tmp\" \"" + out + "\"\n");
    ::chmod(opener.c_str(), 0755);
    Put(dir / "doc.txt", "x");
    fs::create_directories(dir.Path / "-folder");
    const std::string saved = ShellOpenProgram;
    ShellOpenProgram = opener;

    // Refused are schemes other than http and https, addresses without a host, and addresses with
    // a blank or line break inside. The empty text and something that looks like an option are
    // refused as well.
    for (const char *refused : {"ftp://example.org/", "file:///etc/passwd", "javascript:alert(1)", "http://",
                                "https:///x", "http://a b", "http://a\nb", "mailto:x@example.org", "", "-x"}) {
        EXPECT_FALSE(ShellOpen(refused)) << refused;
    }
    // An existing file is refused just like a missing one; only folders are opened by path.
    EXPECT_FALSE(ShellOpen(dir / "doc.txt"));
    EXPECT_FALSE(ShellOpen(dir / "missing"));

    // Blanks around the address go, the second argument never reaches the opener, and the third
    // becomes its working folder. "$(x)" must arrive letter for letter, which shows that no shell
    // expands it.
    ASSERT_TRUE(ShellOpen(" https://example.org/a?b=1&c=$(x) ", "ignored", dir.Path.string()));
    ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(Slurp(out), "https://example.org/a?b=1&c=$(x)|" + dir.Path.string() + "\n");
    // Needed before the next start: the old file would satisfy Eventually at once and the wrong
    // output would be compared.
    fs::remove(out);

    // A folder is handed over as an absolute path, never as an option.
    ASSERT_EQ(::chdir(dir.Path.c_str()), 0);
    // The relative name is found only because the working folder was changed just before.
    ASSERT_TRUE(ShellOpen("-folder"));
    ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(Slurp(out).substr(0, Slurp(out).find('|')), (dir.Path / "-folder").string());
    // Leaves the temporary folder, so later tests do not run with it as their working folder.
    ASSERT_EQ(::chdir("/"), 0);

    ShellOpenProgram = dir / "no-such-opener";
    // A program that cannot be started has to show in the return value, not only later in the new
    // process.
    EXPECT_FALSE(ShellOpen("http://example.org/"));
    ShellOpenProgram = saved;
}

TEST(Shell, StartProcessPassesArgumentsAsTheyAre)
{
    test::TTempDir dir("zul-utils");
    // The blank, the semicolon and "$(x)" would be split or run by a shell. Only a file with
    // exactly this name proves that the argument arrived whole.
    const std::string target = dir / "made by; touch $(x)";
    // The program is given without a folder, so it has to be found through PATH.
    ASSERT_TRUE(StartProcess("touch", {target}));
    EXPECT_TRUE(Eventually([&] { return fs::exists(target); }));
    EXPECT_FALSE(StartProcess(dir / "no-such-program"));
    EXPECT_FALSE(StartProcess(""));
}

TEST(Text, HandleNames)
{
    struct Case {
        const char *name;
        bool valid;
    };
    // A digit or '-' is refused only in front: "x9" and "a-b" pass, "9lives" and "-x" do not.
    // Letters beyond ASCII are fine, but C2 85 is a control character although it is well-formed
    // UTF-8, and FF never occurs in UTF-8.
    const Case cases[] = {
        {"Player_1", true}, {"J\xC3\xB6rg", true}, {"\xE6\x97\xA5\xE6\x9C\xAC", true}, {"a-b", true},
        {"x9", true},       {"[clan]x", true},     {"-x", false},  {"9lives", false}, {"a b", false},
        {"a.b", false},     {"a\"b", false},       {"a@b", false}, {"a~b", false},    {"a/b", false},
        {"a=b", false},     {"a?", false},         {"a\tb", false}, {"a\x7f", false}, {"a\xC2\x85", false},
        {"a\x01", false},   {"a\xFF", false},      {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidHandleName(c.name), c.valid) << c.name;
    // The sign follows a valid letter, so a refusal is due to the sign and not to its place at the
    // front.
    for (char ch : std::string("!#$%&'()*+,.:;<>"))
        EXPECT_FALSE(IsValidHandleName(std::string("a") + ch)) << ch;
}

TEST(Text, TrimmingAndCaseFreeCompare)
{
    using namespace std::string_literals;
    struct Case {
        std::string text, trimmed;
    };
    // TrimBlanks removes blanks and control characters, the zero byte included, but keeps 7F and
    // the no-break space C2 A0. Literals such as "\x1f" "a" are split because the 'a' would
    // otherwise be read as another hex digit.
    const Case cases[] = {
        {"  a b  ", "a b"},   {"\t\r\na\n", "a"},    {"\x01\x1f" "a" "\x7f", "a\x7f"},
        {"\0a\0"s, "a"},      {" \xC2\xA0x ", "\xC2\xA0x"}, {" \t ", ""}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.text;
    EXPECT_EQ(TrimChars("\r\n text/plain \t", " \t\r\n"), "text/plain");
    EXPECT_EQ(TrimChars("\vx\v", " \t\r\n"), "\vx\v"); // only the named characters go
    EXPECT_EQ(TrimChars(" \r\n", " \t\r\n"), "");
    EXPECT_EQ(TrimWhiteSpace(" \t\v\fa b\r\n"), "a b");
    EXPECT_EQ(TrimWhiteSpace("\x01" "a" "\x01"), "\x01" "a" "\x01"); // control characters stay

    EXPECT_TRUE(SameTextAscii("Shader File", "shader file"));
    EXPECT_TRUE(SameTextAscii("", ""));
    EXPECT_FALSE(SameTextAscii("fixed", "fixe"));
    EXPECT_FALSE(SameTextAscii("\xC3\x84", "\xC3\xA4")); // only ASCII letters fold
    // The texts differ only after a zero byte, so the comparison must go by length.
    EXPECT_FALSE(SameTextAscii("a\0b"s, "a\0c"s));
}

TEST(Text, UrlEncoding)
{
    struct Case {
        const char *text;
        const char *plain;
        const char *strict;
    };
    // Both forms encode UTF-8 byte by byte with capital hex digits, so an accented e becomes
    // %C3%A9. The strict form differs in writing a blank as %20 where the plain one uses '+', and
    // in also encoding '!' and '$'.
    const Case cases[] = {
        {"a b&c", "a+b%26c", "a%20b%26c"},
        {"AZaz09@!$'()*-._", "AZaz09@!$'()*-._", "AZaz09@%21%24'()*-._"},
        {"a+b#c", "a%2Bb%23c", "a%2Bb%23c"},
        {"x=1/2?y%", "x%3D1%2F2%3Fy%25", "x%3D1%2F2%3Fy%25"},
        {"Jos\xC3\xA9 \xE2\x82\xAC", "Jos%C3%A9+%E2%82%AC", "Jos%C3%A9%20%E2%82%AC"},
        {"~\n", "%7E%0A", "%7E%0A"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(URLEncode(c.text), c.plain) << c.text;
        EXPECT_EQ(URLEncode(c.text, true), c.strict) << c.text;
    }
}

TEST(Text, TemplateTagsPaddingAndSplitting)
{
    EXPECT_EQ(ReplaceTemplateTags("Hi <%=NAME%>! <%=name%>", {"name"}, {"Ann"}), "Hi Ann! Ann");
    // Two names but one value: when the counts differ the text comes back unchanged, even for the
    // tag that has a value.
    EXPECT_EQ(ReplaceTemplateTags("Hi <%=a%>", {"a", "b"}, {"x"}), "Hi <%=a%>");
    EXPECT_EQ(ReplaceTemplateTags("Hi <%=a%>", {}, {}), "Hi <%=a%>");
    // A value holding a later tag is replaced by that later step, not by its own.
    EXPECT_EQ(ReplaceTemplateTags("<%=a%>", {"a", "b"}, {"<%=a%><%=b%>", "B"}), "<%=a%>B");
    EXPECT_EQ(ReplaceTemplateTags("<%=a%", {"a"}, {"x"}), "<%=a%");

    EXPECT_EQ(PadRight("abc", 5, '.'), "abc..");
    EXPECT_EQ(PadRight("abc", 2, '.'), "abc");
    EXPECT_EQ(PadRight("\xC3\xA9", 3, ' '), "\xC3\xA9  ");   // counted in characters
    EXPECT_EQ(PadRight("x", -4, ' '), "x");
    EXPECT_EQ(IIf(true, "a", "b"), "a");
    EXPECT_EQ(IIf(false, "a", "b"), "b");
    EXPECT_TRUE(IsDigit('0'));
    EXPECT_TRUE(IsDigit('9'));
    EXPECT_FALSE(IsDigit('a'));
    EXPECT_FALSE(IsDigit(U'\u0663'));   // other scripts' digits are not digits here

    std::vector<std::string> parts{"old"};
    SplitText(',', "a b,,c,", parts);
    // Each comma ends a part, so two in a row give an empty one and the comma at the end gives a
    // last empty one. Blanks do not split.
    EXPECT_EQ(parts, (std::vector<std::string>{"a b", "", "c", ""}));
    SplitText(',', "", parts);
    // Empty text gives no parts at all, not one empty part, and the old contents are cleared.
    EXPECT_TRUE(parts.empty());
}

TEST(Text, HexadecimalConversions)
{
    EXPECT_EQ(HexToInt("1f"), 31);
    // Eight digits fill the 32 bits and are taken as a signed number, so FFFFFFFF is -1. The
    // 64-bit version has room for the same digits and gives 4294967295.
    EXPECT_EQ(HexToInt("FFFFFFFF"), -1);
    EXPECT_EQ(HexToInt("7FFFFFFF"), 2147483647);
    EXPECT_EQ(HexToInt64("FFFFFFFF"), 4294967295LL);
    EXPECT_EQ(HexToInt64("8000000000000000"), INT64_MIN);
    // The whole text must be hex digits, at least one and at most eight: no sign, prefix or blank
    // is skipped, and the last entry has nine.
    for (const char *bad : {"", "x1", "12 ", " 12", "0x12", "$12", "-1", "123456789"})
        EXPECT_THROW(HexToInt(bad), EConvertError) << bad;
    EXPECT_THROW(HexToInt64("10000000000000000"), EConvertError);
    EXPECT_DOUBLE_EQ(IntToFloat(-3), -3.0);
    EXPECT_DOUBLE_EQ(Int64ToFloat(1LL << 40), 1099511627776.0);
    uint32_t a = GetTickCountMs();
    uint32_t b = GetTickCountMs();
    // Unsigned subtraction stays right when the counter wraps: from FFFFFFF0 to 00000010 it gives
    // 32.
    EXPECT_LT(static_cast<uint32_t>(b - a), 60000u);
}

TEST(Network, AdapterList)
{
    TNetworkAdapters adapters;
    adapters.LoadAdapters(true, true);
    ASSERT_GE(adapters.Count(), 2);   // auto and at least the loopback
    EXPECT_EQ(adapters.Names()[0], "auto");
    EXPECT_EQ(NameValue(adapters.Descriptions(), "auto"), "Auto");
    EXPECT_EQ(NameValue(adapters.Addresses(), "auto"), "Auto");
    // Accepts six pairs of capital hex digits joined by '-': 17 characters with the dashes at
    // positions 2, 5, 8, 11 and 14.
    auto isKey = [](const std::string &k) {
        if (k.size() != 17)
            return false;
        for (size_t i = 0; i < k.size(); ++i)
            if (i % 3 == 2 ? k[i] != '-' : !std::isxdigit(static_cast<unsigned char>(k[i])) || std::islower(k[i]))
                return false;
        return true;
    };
    bool sawLoopback = false;
    // Starts at 1 because entry 0 is "auto", which is not a hardware address.
    for (int i = 1; i < adapters.Count(); ++i)
        EXPECT_TRUE(isKey(adapters.Names()[i])) << adapters.Names()[i];
    // The adapter's system name is the value here and its hardware address the key, which then
    // finds the entry in Addresses.
    for (const auto &kv : adapters.Descriptions())
        if (kv.second == "lo") {
            sawLoopback = true;
            EXPECT_EQ(kv.first, "00-00-00-00-00-00");
            EXPECT_EQ(NameValue(adapters.Addresses(), kv.first), "127.0.0.1");
        }
    EXPECT_TRUE(sawLoopback);
    EXPECT_EQ(adapters.Descriptions().size(), static_cast<size_t>(adapters.Count()));

    // With both flags off, neither "auto" nor the loopback may appear, so a second load must also
    // drop what the first one left in the lists.
    adapters.LoadAdapters(false, false);
    EXPECT_EQ(static_cast<int>(adapters.Descriptions().size()), adapters.Count());
    for (const auto &kv : adapters.Descriptions())
        EXPECT_NE(kv.second, "lo");
    for (const std::string &name : adapters.Names())
        EXPECT_NE(name, "auto");
}
