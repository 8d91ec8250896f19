/*
 * Collects facts about the machine and lays them out as a fixed series of framed sections.
 * DisplayInMemo and AsString both run Build and differ only in where Add sends each line, which
 * depends on whether FMemo is set. Printed text passes through Add, which also notes in FWritten
 * that a later heading needs an empty line before it. File, folder and creation-time lookups go
 * below RootDir, whereas uname, the user, the adapters, the processor count and the environment
 * describe the running machine.
 */
#include "foundation/KEZSysInfo.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fmt/printf.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace zul {

namespace {

// These widths must agree with the rules: ThinRule and ThickRule draw 38 + 1 + 41 = 80 characters,
// so the bar that Row prints after a 38-wide label stands under their plus sign.
constexpr int kWidth = 80;
constexpr int kLabelWidth = 38;

// The name tables are indexed by number, so the order of entries matters. This one follows the
// enum with paUnknown below.
const char *const kProcessorNames[] = {"paUnknown", "paX64", "paIA64", "paX86"};
const char *const kBootModeNames[] = {"bmUnknown", "bmNormal", "bmSafeMode", "bmSafeModeNetwork"};
const char *const kPlatformNames[] = {"ospWinNT", "ospWin9x", "ospWin32s"};
// Indexed directly by the wake-up byte of the SMBIOS record: 6 gives wutPowerSwitch, and a value
// above 8 is printed as a plain number by EnumText.
const char *const kWakeupNames[] = {"wutReserved", "wutOther",     "wutUnknown", "wutAPMTimer",       "wutModemRing",
                                    "wutLANRemote", "wutPowerSwitch", "wutPCIPME", "wutACPowerRestored"};
const char *const kProductNames[] = {
    "osUnknownWinNT", "osWinNT",        "osWin2K",       "osWinXP",     "osUnknownWin9x", "osWin95",
    "osWin98",        "osWinMe",        "osUnknownWin32s", "osWinSvr2003", "osUnknown",     "osWinVista",
    "osWinSvr2003R2", "osWinSvr2008",   "osWinLater",    "osWin7",      "osWinSvr2008R2", "osWin8",
    "osWinSvr2012",   "osWin8Point1",   "osWinSvr2012R2", "osWin10",    "osWin10Svr",     "osWinSvr2019",
    "osWin11",        "osWinSvr2022",   "osWinServer",   "osWinSvr2025", "osWinSvrLater"};
const char *const kWin10PlusNames[] = {
    "win10plusNA", "win10plusUnknown", "win10v1507", "win10v1511", "win10v1607", "win10v1703",
    "win10v1709",  "win10v1803",       "win10v1809", "win10v1903", "win10v1909", "win10v2004",
    "win10v20H2",  "win10v21H1",       "win10v21H2", "win10v22H2", "win11v21H2", "win11v22H2",
    "win11v23H2",  "win11v24H2",       "win11v25H2", "win11v26H1"};

enum { paUnknown, paX64, paIA64, paX86 };
enum { bmUnknown, bmNormal };
// Position of the "osUnknown" entry in kProductNames, counted from 0. Inserting a name before it
// means changing this number too.
constexpr int osUnknown = 10;

std::string Trim(std::string_view s)
{
    return std::string(TrimChars(s, " \t\r\n"));
}

// The value of key in "key : value" lines (/proc/cpuinfo); "" when absent.
std::string ColonValue(const std::string &text, const std::string &key)
{
    // The first match wins. /proc/cpuinfo repeats its block for each processor, so the values come
    // from the first one listed.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t colon = line.find(':');
        // Both sides of the colon are trimmed because the keys are padded with tabs. Only the
        // first colon splits, so a value may contain more of them.
        if (colon != std::string::npos && Trim(line.substr(0, colon)) == key)
            return Trim(line.substr(colon + 1));
        // When the last line has no line feed, end is the text's size, so start passes it and the
        // loop ends.
        start = end + 1;
    }
    return {};
}

// The value of key in os-release's KEY=value lines, unquoted.
std::string OsReleaseValue(const std::string &text, const std::string &key)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        // Advanced before the key test, since the continue below would otherwise repeat the same
        // line for ever.
        start = end + 1;
        // Comparing from the line's start and including the equals sign keeps NAME from matching
        // PRETTY_NAME= and VERSION from matching VERSION_ID=.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(key.size() + 1);
        // The length test stops a lone quote character from serving as its own closing quote.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
            std::string out;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                // A backslash is dropped and the next character kept, in double quotes only:
                // "a\"b" yields a"b. The bound keeps the closing quote out, so a backslash just
                // before it stays as text.
                if (value[0] == '"' && value[i] == '\\' && i + 2 < value.size())
                    ++i;
                out += value[i];
            }
            return out;
        }
        return value;
    }
    return {};
}

// "major.minor" as the 16-bit version major << 8 | minor; 0 when malformed.
uint16_t ParseRelease(const std::string &text)
{
    unsigned major = 0, minor = 0;
    char extra = 0;
    // The extra %c detects trailing text: "3.2" converts two items and gives 0x0302, while "3.2.1"
    // converts three and is refused. Parts above 255 are refused because each has only 8 bits.
    if (std::sscanf(text.c_str(), "%u.%u%c", &major, &minor, &extra) != 2 || major > 255 || minor > 255)
        return 0;
    return static_cast<uint16_t>(major << 8 | minor);
}

// The kernel release "6.1.0-18-amd64" as its numbers 6, 1, 0 and 18.
void KernelNumbers(const std::string &release, int64_t numbers[4])
{
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        numbers[k] = 0;
        // The index stays put at a non-digit, so this number and the remaining ones become 0:
        // "6.8.0-rc1" gives 6, 8, 0 and 0.
        if (i >= release.size() || !IsDigit(static_cast<unsigned char>(release[i])))
            continue;
        while (i < release.size() && IsDigit(static_cast<unsigned char>(release[i])))
            numbers[k] = numbers[k] * 10 + (release[i++] - '0');
        if (i < release.size() && (release[i] == '.' || release[i] == '-'))
            ++i;
    }
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

template <size_t N> std::string EnumText(const char *const (&names)[N], int value)
{
    // A value outside the table is shown as its number. The negative test has to come before the
    // cast, which would turn -1 into a huge index.
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : std::to_string(value);
}

} // namespace

std::string TKEZSysInfo::FirmwareVersionText(uint16_t version)
{
    // Zero doubles as the failure value of the callers' parsing, so a genuine version 0.0 reads
    // the same way.
    if (version == 0)
        return "Unknown or error";
    // The first part is hexadecimal and the second decimal: 0x0A14 becomes "$0a14 (v10.20)".
    return fmt::sprintf("$%.4x (v%d.%d)", version, version >> 8, version & 0xFF);
}

void TKEZSysInfo::DisplayInMemo(std::vector<std::string> &memo)
{
    FMemo = &memo;
    // Existing text counts as written, which makes the first heading put an empty line before
    // itself.
    FWritten = !memo.empty();
    Build();
    // The pointer is borrowed for the duration of Build only. Clearing it sends the next AsString
    // back to FString instead of the caller's vector.
    FMemo = nullptr;
}

std::string TKEZSysInfo::AsString()
{
    FString.clear();
    FWritten = false;
    Build();
    return FString;
}

void TKEZSysInfo::Add(const std::string &line)
{
    // Memo entries carry no line feed because each element is a line, while the string form needs
    // one to separate them.
    if (FMemo)
        FMemo->push_back(line);
    else
        FString += line + "\n";
    FWritten = true;
}

void TKEZSysInfo::Head(const std::string &title)
{
    if (FWritten)
        Add("");
    std::string framed = "::[ " + title + " ]::";
    // Centres the title, less one column: "Computer" is framed to 16 characters, so the indent is
    // (80 - 16) / 2 - 1 = 31. A frame longer than 78 makes this negative, hence the clamp before
    // the cast to size_t.
    int pad = (kWidth - static_cast<int>(framed.size())) / 2 - 1;
    Add(std::string(static_cast<size_t>(std::max(pad, 0)), ' ') + framed);
    ThinRule();
}

void TKEZSysInfo::ThinRule() { Add(std::string(38, '-') + "+" + std::string(41, '-')); }

void TKEZSysInfo::ThickRule() { Add(std::string(38, '=') + "+" + std::string(41, '=')); }

void TKEZSysInfo::Row(const std::string &label, const std::string &value)
{
    // The width only pads. A label longer than 38 characters is printed whole and pushes its bar
    // to the right.
    Add(fmt::sprintf("%-*s| %s", kLabelWidth, label, value));
}

void TKEZSysInfo::RowBool(const std::string &label, bool value) { Row(label, BoolText(value)); }

void TKEZSysInfo::RowInt(const std::string &label, int64_t value) { Row(label, std::to_string(value)); }

std::string TKEZSysInfo::ReadLine(const std::string &path) const
{
    std::string text;
    // An unreadable file gives the same empty text as an empty one, so rows need no error handling
    // of their own.
    if (!ReadWholeFile(RootDir + path, text))
        return {};
    return Trim(text.substr(0, text.find('\n')));
}

// Reads everything anew on each call and prints in the order of the code, so moving a Row moves it
// in the report. Each section opens with Head and closes with ThickRule.
void TKEZSysInfo::Build()
{
    const std::string dmi = "/sys/class/dmi/id/";
    std::string cpuinfo, osRelease;
    ReadWholeFile(RootDir + "/proc/cpuinfo", cpuinfo);
    // The second location is tried only when the first cannot be read. If both fail, osRelease
    // stays empty and its rows come out empty.
    if (!ReadWholeFile(RootDir + "/etc/os-release", osRelease))
        ReadWholeFile(RootDir + "/usr/lib/os-release", osRelease);

    // Zero-initialised so that the fields are empty strings should uname fail, as its result is
    // not checked.
    utsname uts{};
    ::uname(&uts);
    std::string machine = uts.machine;
    // The 32-bit names i386 to i686 are recognised by shape: four characters, starting with i and
    // ending in 86. Other machines, such as aarch64, stay paUnknown.
    int processor = paUnknown;
    if (machine == "x86_64" || machine == "amd64")
        processor = paX64;
    else if (machine == "ia64")
        processor = paIA64;
    else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        processor = paX86;

    std::string userName;
    // The effective user is looked up, matching the IsAdmin row. USER is consulted only when that
    // id has no password entry.
    if (passwd *pw = ::getpwuid(::geteuid()))
        userName = pw->pw_name;
    else if (const char *u = std::getenv("USER"))
        userName = u;

    TNetworkAdapters adapters;
    adapters.LoadAdapters(false, false);
    // Takes the first adapter name that is not the all-zero address, and stays empty when there is
    // none.
    std::string mac;
    for (const std::string &key : adapters.Names())
        if (key != "00-00-00-00-00-00") {
            mac = key;
            break;
        }

    std::string vendor = ColonValue(cpuinfo, "vendor_id");
    std::string identifier;
    // Needs both fields, which /proc/cpuinfo lacks on many non-x86 machines; the identifier is
    // then empty. With family 6, model 154 and stepping 3 an Intel processor reads "Intel64 Family
    // 6 Model 154 Stepping 3, GenuineIntel".
    if (!vendor.empty() && !ColonValue(cpuinfo, "cpu family").empty()) {
        std::string arch = vendor == "GenuineIntel" ? "Intel64" : vendor == "AuthenticAMD" ? "AMD64" : machine;
        if (processor == paX86)
            arch = "x86";
        identifier = fmt::sprintf("%s Family %s Model %s Stepping %s, %s", arch, ColonValue(cpuinfo, "cpu family"),
                                  ColonValue(cpuinfo, "model"), ColonValue(cpuinfo, "stepping"), vendor);
    }
    // The file holds kHz, so 4700000 becomes 4700 MHz. A missing file reads as "" and converts to
    // 0, which triggers the fallback.
    int64_t speed = std::atoll(ReadLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq").c_str()) / 1000;
    // The fallback is the clock reported by /proc/cpuinfo, rounded: 2419.198 becomes 2419. If that
    // is absent too, the row shows 0.
    if (speed <= 0)
        speed = std::llround(std::atof(ColonValue(cpuinfo, "cpu MHz").c_str()));

    Head("Computer");
    Row("ComputerName", uts.nodename);
    Row("UserName", userName);
    Row("MACAddress", mac);
    // sysconf returns -1 on failure, which is shown as 0.
    RowInt("ProcessorCount", std::max<long>(::sysconf(_SC_NPROCESSORS_ONLN), 0));
    Row("Processor", EnumText(kProcessorNames, processor));
    Row("ProcessorIdentifier", identifier);
    Row("ProcessorName", ColonValue(cpuinfo, "model name"));
    RowInt("ProcessorSpeedMHz", speed);
    // Judged by the machine name the kernel reports, not by how this program was built.
    RowBool("Is64Bit", processor == paX64 || processor == paIA64);
    RowBool("IsNetworkPresent", adapters.Count() > 0);
    Row("BootMode", EnumText(kBootModeNames, bmNormal));
    RowBool("IsAdmin", ::geteuid() == 0);
    RowBool("IsUACActive", false);
    Row("BiosVendor", ReadLine(dmi + "bios_vendor"));
    Row("SystemManufacturer", ReadLine(dmi + "sys_vendor"));
    Row("SystemProductName", ReadLine(dmi + "product_name"));
    ThickRule();

    // The SMBIOS version sits in the entry point: "_SM_" (bytes 6 and 7)
    // or "_SM3_" (bytes 7 and 8).
    uint16_t smbios = 0;
    std::string entry;
    if (ReadWholeFile(RootDir + "/sys/firmware/dmi/tables/smbios_entry_point", entry)) {
        // The size tests protect the indexing, and an entry that is too short leaves the version
        // 0. Bytes pass through uint8_t because a plain char may be negative and would spill into
        // the high byte.
        if (entry.compare(0, 5, "_SM3_") == 0 && entry.size() >= 9)
            smbios = static_cast<uint16_t>(static_cast<uint8_t>(entry[7]) << 8 | static_cast<uint8_t>(entry[8]));
        else if (entry.compare(0, 4, "_SM_") == 0 && entry.size() >= 8)
            smbios = static_cast<uint16_t>(static_cast<uint8_t>(entry[6]) << 8 | static_cast<uint8_t>(entry[7]));
    }
    // The firmware's date is "mm/dd/yyyy".
    std::string date = ReadLine(dmi + "bios_date"), isoDate;
    unsigned month = 0, day = 0, year = 0;
    // "03/15/2021" becomes "2021-03-15". A two-digit year fails the 1980 limit and leaves isoDate
    // empty, while the raw text is still printed in its own row.
    if (std::sscanf(date.c_str(), "%u/%u/%u", &month, &day, &year) == 3 && month >= 1 && month <= 12 && day >= 1 &&
        day <= 31 && year >= 1980 && year <= 9999)
        isoDate = fmt::sprintf("%04u-%02u-%02u", year, month, day);
    // The system's wake-up type is byte 0x18 of its SMBIOS record (type 1).
    int wakeup = 0;
    std::string system;
    // Byte 1 is the length of the record's formatted part. It must exceed 0x18 too, since in a
    // shorter record that offset would fall in the strings that follow. On failure the type stays
    // 0.
    if (ReadWholeFile(RootDir + "/sys/firmware/dmi/entries/1-0/raw", system) && system.size() > 0x18 &&
        static_cast<uint8_t>(system[0]) == 1 && static_cast<uint8_t>(system[1]) > 0x18)
        wakeup = static_cast<uint8_t>(system[0x18]);

    Head("BIOS");
    RowBool("IsBIOSSupported", IsDirectory(RootDir + dmi));
    ThinRule();
    Row("SMBIOSSpecVersion", FirmwareVersionText(smbios));
    ThinRule();
    Row("BIOSVendor", ReadLine(dmi + "bios_vendor"));
    Row("BIOSVersionStr", ReadLine(dmi + "bios_version"));
    Row("BIOSVersion", FirmwareVersionText(ParseRelease(ReadLine(dmi + "bios_release"))));
    Row("BIOSECFirmwareVersion", FirmwareVersionText(ParseRelease(ReadLine(dmi + "ec_firmware_release"))));
    Row("BIOSReleaseDate [current locale]", isoDate);
    Row("BIOSReleaseDateInvariant", date);
    ThinRule();
    Row("SystemManufacturer", ReadLine(dmi + "sys_vendor"));
    Row("SystemProductName", ReadLine(dmi + "product_name"));
    Row("SystemFamily", ReadLine(dmi + "product_family"));
    Row("SystemOEMVersion", ReadLine(dmi + "product_version"));
    Row("SystemSerialNumber", ReadLine(dmi + "product_serial"));
    Row("SystemSKUNumber", ReadLine(dmi + "product_sku"));
    Row("SystemWakeupType", EnumText(kWakeupNames, wakeup));
    ThickRule();

    const char *tmp = std::getenv("TMPDIR");
    // The folder is looked for below RootDir but reported without that prefix, as are the fixed
    // paths of this section.
    std::string wow64 = IsDirectory(RootDir + "/usr/lib/i386-linux-gnu") ? "/usr/lib/i386-linux-gnu" : "";
    Head("System Folders");
    Row("CommonFiles", "/usr/share");
    Row("CommonFilesX86", "");
    Row("CommonFilesRedirect", "/usr/share");
    ThinRule();
    Row("ProgramFiles", "/usr");
    Row("ProgramFilesX86", "");
    Row("ProgramFilesRedirect", "/usr");
    ThinRule();
    Row("Windows", "/");
    Row("System", "/usr/lib");
    Row("SystemWow64", wow64);
    ThinRule();
    // An empty TMPDIR counts as unset.
    Row("Temp", tmp && *tmp ? tmp : "/tmp");
    ThickRule();

    // Build and revision come from the third and fourth kernel numbers: "6.1.0-18-amd64" shows
    // build 0, revision 18, major 6 and minor 1.
    int64_t kernel[4];
    KernelNumbers(uts.release, kernel);
    std::string installed = "Unknown";
    struct statx sx{};
    // The creation time of the root folder stands for the installation date. statx can succeed on
    // a file system that keeps no creation time, so the mask has to be checked as well; otherwise
    // the row stays "Unknown".
    if (::statx(AT_FDCWD, (RootDir + "/").c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) &&
        sx.stx_btime.tv_sec != 0) {
        time_t t = static_cast<time_t>(sx.stx_btime.tv_sec);
        tm local{};
        char text[64];
        if (::localtime_r(&t, &local) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
            installed = text;
    }
    // The SSH server sets this variable for its sessions, so only SSH logins count as remote.
    const char *ssh = std::getenv("SSH_CONNECTION");

    Head("Operating System");
    RowInt("BuildNumber", kernel[2]);
    RowInt("RevisionNumber", kernel[3]);
    Row("BuildBranch", OsReleaseValue(osRelease, "VERSION_CODENAME"));
    Row("Description", OsReleaseValue(osRelease, "PRETTY_NAME"));
    Row("Edition", OsReleaseValue(osRelease, "VARIANT"));
    Row("InstallationDate", installed);
    RowBool("IsServer", false);
    RowBool("IsWin32s", false);
    RowBool("IsWin9x", false);
    RowBool("IsWinNT", false);
    RowBool("IsWow64", false);
    RowBool("IsMediaCenter", false);
    RowBool("IsTabletPC", false);
    RowBool("IsRemoteSession", ssh && *ssh);
    RowInt("MajorVersion", kernel[0]);
    RowInt("MinorVersion", kernel[1]);
    Row("Platform", EnumText(kPlatformNames, 0));
    Row("Product", EnumText(kProductNames, osUnknown));
    Row("ProductName", OsReleaseValue(osRelease, "NAME"));
    Row("ServicePack", "");
    Row("ServicePackEx", "");
    RowInt("ServicePackMajor", 0);
    RowInt("ServicePackMinor", 0);
    Row("Windows10PlusVersion", EnumText(kWin10PlusNames, 0));
    Row("Windows10PlusVersionName", "");
    RowBool("HasPenExtensions", false);
    ThinRule();
    RowBool("CanSpoof", false);
    // The longest of these labels has 37 characters and so still fits the 38-wide column.
    for (const char *check :
         {"IsReallyWindows2000OrGreater", "IsReallyWindows2000SP1OrGreater", "IsReallyWindows2000SP2OrGreater",
          "IsReallyWindows2000SP3OrGreater", "IsReallyWindows2000SP4OrGreater", "IsReallyWindowsXPOrGreater",
          "IsReallyWindowsXPSP1OrGreater", "IsReallyWindowsXPSP2OrGreater", "IsReallyWindowsXPSP3OrGreater",
          "IsReallyWindowsVistaOrGreater", "IsReallyWindowsVistaSP1OrGreater", "IsReallyWindowsVistaSP2OrGreater",
          "IsReallyWindows7OrGreater", "IsReallyWindows7SP1OrGreater", "IsReallyWindows8OrGreater",
          "IsReallyWindows8Point1OrGreater", "IsReallyWindows10OrGreater", "IsWindows10VersionOrLater(win10v1809)",
          "IsWindows10VersionOrLater(win10v22H2)", "IsWindows11VersionOrLater(win11v23H2)",
          "IsWindows11VersionOrLater(win11v24H2)", "IsWindowsServer"})
        RowBool(check, false);
    ThickRule();

    // This section is entirely constant: nothing gathered above feeds into it.
    Head("Win32 Variables");
    RowInt("Win32Platform", 0);
    RowInt("Win32MajorVersion", 0);
    RowInt("Win32MinorVersion", 0);
    RowInt("Win32BuildNumber", 0);
    Row("Win32CSDVersion", "");
    ThinRule();
    RowInt("Win32PlatformEx", 0);
    RowInt("Win32MajorVersionEx", 0);
    RowInt("Win32MinorVersionEx", 0);
    RowInt("Win32BuildNumberEx", 0);
    Row("Win32CSDVersionEx", "");
    RowInt("Win32RevisionNumber", 0);
    ThinRule();
    RowBool("Win32HaveExInfo", false);
    RowInt("Win32ProductType", 0);
    RowInt("Win32ServicePackMajor", 0);
    RowInt("Win32ServicePackMinor", 0);
    RowInt("Win32SuiteMask", 0);
    RowBool("Win32HaveProductInfo", false);
    RowInt("Win32ProductInfo", 0);
    ThickRule();
}

} // namespace zul
