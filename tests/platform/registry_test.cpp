/*
 * Drives one registry interface over two kinds of storage: a text file, and the "reg" command of a
 * wine program. In both, a key has to be opened before its values can be read or written, and
 * failures come back as false, with the reason in LastError. The file tests look at the disk
 * directly and reopen the file with a second object. The wine test runs a shell script in place of
 * wine and then compares the arguments it recorded. Everything happens in temporary folders, so no
 * real registry is touched.
 */
#include "platform/registry.h"

#include "platform/fileio.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace zul;
using zul::test::TTempDir;
namespace fs = std::filesystem;

namespace {

// Names the file backend explicitly, because the default choice takes wine when it can be used,
// and the result would then depend on the machine.
TRegistryOptions FileOptions(const fs::path &file)
{
    TRegistryOptions o;
    o.Backend = TRegistryBackend::rbFile;
    o.FileName = file.string();
    return o;
}

} // namespace

TEST(RegistryFile, KeysAndValuesRoundTripIgnoringCaseAndPersist)
{
    TTempDir tmp("zul-reg");
    // The folder "sub" doesn't exist yet, so creating the first key also has to create the folder.
    fs::path file = tmp.Path / "sub" / "registry.reg";
    {
        // This object is destroyed at the end of the block, so what the second one reads below can
        // only come from the file.
        TRegistry reg(FileOptions(file));
        EXPECT_FALSE(reg.UsesWine());
        EXPECT_FALSE(reg.KeyExists("SOFTWARE\\IPXWrapper"));
        EXPECT_FALSE(reg.OpenKey("SOFTWARE\\IPXWrapper", false));
        EXPECT_FALSE(fs::exists(file));  // a failed open writes nothing
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\IPXWrapper", true)) << reg.LastError;
        EXPECT_TRUE(reg.WriteInteger("log_level", 4));
        // The largest 32-bit value, 2^32 - 1, which would be damaged if it passed through a signed
        // 32-bit number.
        EXPECT_TRUE(reg.WriteInteger("rate_limit_bytes", 4294967295u));
        EXPECT_TRUE(reg.WriteString("dosbox_server_addr", "127.0.0.1"));
        // Quotes and backslashes have a meaning in the file format and must be escaped there to
        // come back unchanged.
        EXPECT_TRUE(reg.WriteString("odd", "a \"quoted\" C:\\path; $(x)"));
        EXPECT_TRUE(reg.WriteInteger("LOG_LEVEL", 7));  // same value, other case
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the file. The mask removes the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TRegistry reg(FileOptions(file));
    EXPECT_TRUE(reg.KeyExists("software\\ipxwrapper"));
    EXPECT_TRUE(reg.KeyExists("Software"));  // a parent of a stored key
    ASSERT_TRUE(reg.OpenKey("Software\\IPXWRAPPER", false));
    uint32_t n = 0;
    EXPECT_TRUE(reg.ReadInteger("log_level", n));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(reg.ReadInteger("rate_limit_bytes", n));
    EXPECT_EQ(n, 4294967295u);
    std::string s;
    EXPECT_TRUE(reg.ReadString("Odd", s));
    EXPECT_EQ(s, "a \"quoted\" C:\\path; $(x)");
    // A number isn't converted to text: asking for the wrong type fails as a missing value does.
    EXPECT_FALSE(reg.ReadString("log_level", s));  // wrong type
    EXPECT_FALSE(reg.ReadInteger("missing", n));
    EXPECT_TRUE(reg.DeleteValue("dosbox_server_addr"));
    EXPECT_FALSE(reg.ValueExists("dosbox_server_addr"));
    EXPECT_FALSE(reg.DeleteValue("dosbox_server_addr"));
    // Deleting a key takes its subkeys along, including the one this object has open.
    EXPECT_TRUE(reg.DeleteKey("SOFTWARE"));
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\IPXWrapper"));
}

TEST(RegistryFile, RefusesBadNamesAndControlCharactersAndKeepsADamagedFile)
{
    TTempDir tmp("zul-reg");
    fs::path file = tmp.Path / "registry.reg";
    TRegistry reg(FileOptions(file));
    EXPECT_FALSE(reg.WriteInteger("x", 1));  // no key open
    // Backslashes may only separate non-empty parts. Brackets enclose key names in the file, a
    // line break would end the line early, and a leading slash would look like an option such as
    // /f on the "reg" command line.
    for (const char *bad : {"", "\\SOFTWARE", "SOFTWARE\\", "A\\\\B", "A\nB", "[x]", "/f"})
        EXPECT_FALSE(reg.OpenKey(bad, true)) << bad;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Test", true));
    // Written as it is, the text after the line break would be read back as a second value named
    // x.
    EXPECT_FALSE(reg.WriteString("v", "line\r\n\"x\"=dword:1"));
    EXPECT_FALSE(reg.WriteString("a\nb", "x"));
    EXPECT_FALSE(reg.WriteInteger("/d", 1));
    EXPECT_FALSE(reg.LastError.empty());

    // "zz" is not a hexadecimal number, so this line can't be parsed.
    std::string damaged = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Test]\n\"v\"=dword:zz\n";
    // The file changes behind the open object. The next write must read it again, notice the
    // damage and give up.
    ASSERT_TRUE(WriteFileAtomic(file.string(), damaged));
    EXPECT_FALSE(reg.WriteInteger("w", 1));
    EXPECT_NE(reg.LastError.find("damaged"), std::string::npos) << reg.LastError;
    std::string now;
    ASSERT_TRUE(ReadWholeFile(file.string(), now));
    // Writing anyway would have dropped the content that couldn't be understood, so the bytes have
    // to be exactly as before.
    EXPECT_EQ(now, damaged);
}

// A stand-in for wine that records each argument vector and answers queries
// the way "wine reg" prints them.
TEST(RegistryWine, UsesRegWithAnArgumentVectorAndReadsItsAnswers)
{
    TTempDir tmp("zul-reg");
    fs::path log = tmp.Path / "args.log";
    fs::path fake = tmp.Path / "wine";
    {
        std::ofstream f(fake);
        // The script logs its arguments in angle brackets, one line for each call, before any
        // check, so failing calls are recorded too. $2 is the action, $3 the key and $5 the value
        // name. It exits with 9 unless WINEDEBUG is -all, and with 1 for a missing key or an
        // unknown value.
        f << "#!/bin/sh\n"
             "for a in \"$@\"; do printf '<%s>' \"$a\" >> '" << log.string() << "'; done\n"
             "echo >> '" << log.string() << "'\n"
             "[ \"$WINEDEBUG\" = -all ] || exit 9\n"
             "case \"$3\" in *Missing*) exit 1;; esac\n"
             "if [ \"$2\" = query ] && [ \"$4\" = /v ]; then\n"
             "  case \"$5\" in\n"
             "  log_level) printf '\\r\\nHKEY_CURRENT_USER\\\\SOFTWARE\\\\IPXWrapper\\r\\n    log_level    REG_DWORD    0x1f\\r\\n\\r\\n';;\n"
             "  addr) printf '\\nHKEY_CURRENT_USER\\\\SOFTWARE\\\\IPXWrapper\\n    addr    REG_SZ    127.0.0.1 x\\n\\n';;\n"
             "  *) exit 1;;\n"
             "  esac\n"
             "fi\n"
             "exit 0\n";
    }
    // Without the execute permission the script couldn't be started as a program.
    fs::permissions(fake, fs::perms::owner_all);
    TRegistryOptions o;
    // The backend is left at its default, so this also checks that a usable wine program is chosen
    // without being asked for.
    o.WineProgram = fake.string();
    TRegistry reg(o);
    ASSERT_TRUE(reg.UsesWine());
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Missing", false));
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\IPXWrapper", false)) << reg.LastError;
    EXPECT_TRUE(reg.WriteInteger("w95_bug", 1));
    // The ampersand and the quotes must arrive inside one argument, which the log shows; a command
    // line put together for a shell would split it.
    EXPECT_TRUE(reg.WriteString("dosbox_server_addr", "1.2.3.4 & echo \"x\""));
    uint32_t n = 0;
    EXPECT_TRUE(reg.ReadInteger("log_level", n));
    // The script prints 0x1f, which is 1 * 16 + 15 = 31. This answer ends its lines with CR LF and
    // the next one with LF alone, so both endings have to be understood.
    EXPECT_EQ(n, 31u);
    std::string s;
    EXPECT_TRUE(reg.ReadString("addr", s));
    // The data contains a space, so the text after the type must be taken whole and not split into
    // words.
    EXPECT_EQ(s, "127.0.0.1 x");
    EXPECT_FALSE(reg.ValueExists("nothing"));
    EXPECT_TRUE(reg.DeleteValue("w95_bug"));

    std::string got;
    ASSERT_TRUE(ReadWholeFile(log.string(), got));
    // The exact text fixes the number and order of the calls: one process for each operation.
    // Writes and deletes carry /f so that "reg" doesn't stop to ask for confirmation.
    EXPECT_EQ(got,
              "<reg><query><HKCU\\SOFTWARE\\Missing>\n"
              "<reg><query><HKCU\\SOFTWARE\\IPXWrapper>\n"
              "<reg><add><HKCU\\SOFTWARE\\IPXWrapper></v><w95_bug></t><REG_DWORD></d><1></f>\n"
              "<reg><add><HKCU\\SOFTWARE\\IPXWrapper></v><dosbox_server_addr></t><REG_SZ></d><1.2.3.4 & echo \"x\"></f>\n"
              "<reg><query><HKCU\\SOFTWARE\\IPXWrapper></v><log_level>\n"
              "<reg><query><HKCU\\SOFTWARE\\IPXWrapper></v><addr>\n"
              "<reg><query><HKCU\\SOFTWARE\\IPXWrapper></v><nothing>\n"
              "<reg><delete><HKCU\\SOFTWARE\\IPXWrapper></v><w95_bug></f>\n");
}

TEST(RegistryAuto, FallsBackToTheFileWithoutWine)
{
    TTempDir tmp("zul-reg");
    TRegistryOptions o;
    // Nothing exists at this path, so wine can't be used whatever is installed on the machine.
    o.WineProgram = (tmp.Path / "no-wine-here").string();
    o.FileName = (tmp.Path / "r.reg").string();
    TRegistry reg(o);
    EXPECT_FALSE(reg.UsesWine());
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\X", true));
    // Creating a key is enough to write the file, before it holds any value.
    EXPECT_TRUE(fs::exists(o.FileName));
}
