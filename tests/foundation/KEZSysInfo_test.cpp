/*
 * Checks the system report, a text of five sections whose rows pair a label with a value. One test
 * holds the layout fixed down to rules, heads and row counts on the machine it runs on. Another
 * builds a small tree of system files in a temporary directory, points the report's root there and
 * compares the values with what the files say, then repeats this with an empty tree. The helpers
 * cut the text into lines and turn rows into a map, so that values can be looked up by label.
 */
#include "foundation/KEZSysInfo.h"

#include "platform/fileio.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/utsname.h>

namespace zul {
namespace {

namespace fs = std::filesystem;

// Every line break ends a line, so the one at the end of the report adds no empty line: "a\nb\n"
// gives "a" and "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// label -> value of every row (the first row of a label wins).
std::map<std::string, std::string> Rows(const std::vector<std::string> &lines)
{
    std::map<std::string, std::string> rows;
    for (const std::string &line : lines)
        if (line.size() >= 40 && line[38] == '|' && line[39] == ' ' && line[0] != '-' && line[0] != '=') {
            // A row is a label padded to 38 columns, then "| ", then the value from column 40. A
            // line of exactly 40 characters has an empty value.
            std::string label = line.substr(0, 38);
            // Drops the padding. For a label of blanks alone the search finds nothing, the sum
            // wraps to 0 and the label becomes empty.
            label.erase(label.find_last_not_of(' ') + 1);
            rows.emplace(label, line.substr(40));
        }
    return rows;
}

// 80 characters in all, with the plus in column 38, right where the rows have their bar.
const std::string kThin = std::string(38, '-') + "+" + std::string(41, '-');
const std::string kThick = std::string(38, '=') + "+" + std::string(41, '=');

TEST(KEZSysInfoTest, FirmwareVersions)
{
    // The high byte is the major number and the low byte the minor one, both shown in decimal:
    // 0x1a0f has 0x1a = 26 and 0x0f = 15. Zero stands for a version that could not be read.
    EXPECT_EQ(TKEZSysInfo::FirmwareVersionText(0x0302), "$0302 (v3.2)");
    EXPECT_EQ(TKEZSysInfo::FirmwareVersionText(0x1a0f), "$1a0f (v26.15)");
    EXPECT_EQ(TKEZSysInfo::FirmwareVersionText(0), "Unknown or error");
}

TEST(KEZSysInfoTest, TheReportHasItsFixedLayout)
{
    TKEZSysInfo info;
    std::string text = info.AsString();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = Lines(text);

    // Heads, each centred, after an empty line except the first, with a
    // thin rule under it; every section ends with a thick rule.
    const std::pair<const char *, size_t> heads[] = {
        {"Computer", 31}, {"BIOS", 33}, {"System Folders", 28}, {"Operating System", 27}, {"Win32 Variables", 27}};
    // The line numbers of the five heads; the checks below find rules and sections relative to
    // them.
    std::vector<size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("::[ ") != std::string::npos)
            at.push_back(i);
    ASSERT_EQ(at.size(), 5u);
    EXPECT_EQ(at[0], 0u);
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(heads[k].first);
        // The indent is half of what the head leaves of 78 columns, rounded down. Computer takes
        // 16 with its marks, so (78 - 16) / 2 = 31; Win32 Variables takes 23, so 55 / 2 gives 27.
        EXPECT_EQ(lines[at[k]], std::string(heads[k].second, ' ') + "::[ " + heads[k].first + " ]::");
        EXPECT_EQ(lines[at[k] + 1], kThin);
        if (k > 0) {
            EXPECT_EQ(lines[at[k] - 1], "");
            EXPECT_EQ(lines[at[k] - 2], kThick);
        }
    }
    EXPECT_EQ(lines.back(), kThick);

    // Every other line is a rule or a row.
    size_t rows = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (std::find(at.begin(), at.end(), i) != at.end() || l.empty() || l == kThin || l == kThick)
            continue;
        EXPECT_TRUE(l.size() >= 40 && l[38] == '|' && l[39] == ' ') << l;
        ++rows;
    }
    // Rows per section, in the order of the heads. The 15 for BIOS are its groups of 1, 1, 6 and 7
    // rows, listed below.
    EXPECT_EQ(rows, 16u + 15u + 10u + 49u + 18u);

    // The BIOS section's groups.
    std::vector<std::string> bios(lines.begin() + static_cast<long>(at[1]), lines.begin() + static_cast<long>(at[2]));
    // Reduces each line to a short mark: a thin rule to a bar, a thick one to an equals sign, a
    // row to its label up to the first space. The head begins with a space and so becomes empty,
    // and "BIOSReleaseDate [current locale]" loses its bracketed part.
    std::vector<std::string> labels;
    for (const std::string &l : bios)
        labels.push_back(l == kThin ? "|" : l == kThick ? "=" : l.substr(0, l.find_first_of(" |")));
    EXPECT_EQ(labels, (std::vector<std::string>{"", "|", "IsBIOSSupported", "|", "SMBIOSSpecVersion", "|",
                                                "BIOSVendor", "BIOSVersionStr", "BIOSVersion",
                                                "BIOSECFirmwareVersion", "BIOSReleaseDate",
                                                "BIOSReleaseDateInvariant", "|", "SystemManufacturer",
                                                "SystemProductName", "SystemFamily", "SystemOEMVersion",
                                                "SystemSerialNumber", "SystemSKUNumber", "SystemWakeupType",
                                                "=", ""}));

    // Built afresh each time.
    EXPECT_EQ(info.AsString(), text);
}

TEST(KEZSysInfoTest, FactsComeFromTheSystemFiles)
{
    test::TTempDir root("zul-sysinfo");
    fs::create_directories(root / "proc");
    fs::create_directories(root / "etc");
    fs::create_directories(root / "sys/class/dmi/id");
    fs::create_directories(root / "sys/firmware/dmi/tables");
    fs::create_directories(root / "sys/firmware/dmi/entries/1-0");
    // Names are relative to the temporary root and need their directories, made above, to exist
    // already.
    auto write = [&](const std::string &name, const std::string &text) {
        ASSERT_TRUE(WriteFileAtomic(root / name, text));
    };
    // The second processor has another model name, to show that the first one's block is used. The
    // speed of 3192.612 must come out rounded, as 3193.
    write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                          "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n"
                          "cpu MHz\t\t: 3192.612\n\nprocessor\t: 1\nmodel name\t: other\n");
    write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                            "VERSION_CODENAME=bookworm\nID=debian\n");
    write("sys/class/dmi/id/bios_vendor", "Example Firmware Inc.\n");
    write("sys/class/dmi/id/bios_version", "1.2.3\n");
    // This release number gives BIOSVersion, "$0302 (v3.2)", while the text in bios_version goes
    // unchanged to BIOSVersionStr.
    write("sys/class/dmi/id/bios_release", "3.2\n");
    write("sys/class/dmi/id/bios_date", "05/17/2023\n");
    write("sys/class/dmi/id/sys_vendor", "Example Computers\n");
    write("sys/class/dmi/id/product_name", "Model 7\n");
    // The length is given because the data ends in a zero byte, which a plain string literal would
    // lose. The bytes 3 and 4 before it come out as "$0304 (v3.4)".
    write("sys/firmware/dmi/tables/smbios_entry_point", std::string("_SM3_\x18\x18\x03\x04\x00", 10));
    // An SMBIOS system information record of 0x1b bytes: its type, its own length and, at offset
    // 0x18, the wake-up type, where 6 is the power switch.
    std::string type1(0x1b, '\0');
    type1[0] = 1;
    type1[1] = 0x1b;
    type1[0x18] = 6;
    write("sys/firmware/dmi/entries/1-0/raw", type1);

    TKEZSysInfo info;
    info.RootDir = root.Path.string();
    std::map<std::string, std::string> rows = Rows(Lines(info.AsString()));
    // The computer name is expected from the running system, not from the files under the root.
    utsname uts{};
    ::uname(&uts);
    // SystemFamily, SystemSerialNumber and Edition are expected empty, as nothing written above
    // supplies them. The BIOS date appears twice, once turned round to 2023-05-17 and once as it
    // stands in the file.
    const std::pair<const char *, std::string> want[] = {
        {"ComputerName", uts.nodename},
        {"ProcessorIdentifier", "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel"},
        {"ProcessorName", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"ProcessorSpeedMHz", "3193"},
        {"BiosVendor", "Example Firmware Inc."},
        {"IsBIOSSupported", "True"},
        {"SMBIOSSpecVersion", "$0304 (v3.4)"},
        {"BIOSVersionStr", "1.2.3"},
        {"BIOSVersion", "$0302 (v3.2)"},
        {"BIOSECFirmwareVersion", "Unknown or error"},
        {"BIOSReleaseDate [current locale]", "2023-05-17"},
        {"BIOSReleaseDateInvariant", "05/17/2023"},
        {"SystemManufacturer", "Example Computers"},
        {"SystemProductName", "Model 7"},
        {"SystemFamily", ""},
        {"SystemSerialNumber", ""},
        {"SystemWakeupType", "wutPowerSwitch"},
        {"BuildBranch", "bookworm"},
        {"Description", "Debian GNU/Linux 12 (bookworm)"},
        {"ProductName", "Debian GNU/Linux"},
        {"Edition", ""},
        {"Platform", "ospWinNT"},
        {"Windows10PlusVersion", "win10plusNA"},
        {"IsReallyWindows10OrGreater", "False"},
        {"Win32Platform", "0"},
    };
    for (const auto &[label, value] : want)
        EXPECT_EQ(rows[label], value) << label;

    // Nothing to read: empty texts, zeros and "Unknown or error".
    test::TTempDir empty("zul-sysinfo-empty");
    // The same object is used again, so this also shows that no fact is kept from the earlier
    // root.
    info.RootDir = empty.Path.string();
    rows = Rows(Lines(info.AsString()));
    EXPECT_EQ(rows["ProcessorName"], "");
    EXPECT_EQ(rows["ProcessorIdentifier"], "");
    EXPECT_EQ(rows["IsBIOSSupported"], "False");
    EXPECT_EQ(rows["SMBIOSSpecVersion"], "Unknown or error");
    EXPECT_EQ(rows["BIOSReleaseDate [current locale]"], "");
    EXPECT_EQ(rows["SystemWakeupType"], "wutReserved");
    EXPECT_EQ(rows["Description"], "");
}

TEST(KEZSysInfoTest, DisplayInMemoAppendsTheSameLines)
{
    TKEZSysInfo info;
    std::vector<std::string> report = Lines(info.AsString());
    std::vector<std::string> memo;
    info.DisplayInMemo(memo);
    EXPECT_EQ(memo, report);
    std::vector<std::string> filled{"earlier text"};
    info.DisplayInMemo(filled);
    // Two more than the report: the earlier line and an empty one that separates it from the head.
    // An empty memo, as above, gets no such separator.
    ASSERT_EQ(filled.size(), report.size() + 2);
    EXPECT_EQ(filled[1], "");
    EXPECT_EQ(filled[2], report[0]);
}

} // namespace
} // namespace zul
