/*
 * Stateless text and path helpers that turn console output, Wine folders and line-based files into
 * the forms the launch works with. The replace functions share one ASCII case-blind search, and
 * the Wine paths build on a single prefix lookup, so a change to that lookup moves the drive
 * folders too.
 */
#include "launch/clientlauncher_util.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zul::launchutil {

namespace {

size_t FindIgnoreCase(std::string_view text, std::string_view what, size_t from)
{
    // An empty search text counts as not found. Without this, ReplaceAllIgnoreCase would match at
    // the same place forever, because it advances by the length of what.
    if (what.empty() || text.size() < what.size())
        return std::string::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
        if (SameTextAscii(text.substr(i, what.size()), what))
            return i;
    return std::string::npos;
}

} // namespace

std::string ReplaceFirstIgnoreCase(const std::string &text, const std::string &what, const std::string &with)
{
    size_t p = FindIgnoreCase(text, what, 0);
    if (p == std::string::npos)
        return text;
    return text.substr(0, p) + with + text.substr(p + what.size());
}

std::string ReplaceAllIgnoreCase(const std::string &text, const std::string &what, const std::string &with)
{
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t p = FindIgnoreCase(text, what, from);
        if (p == std::string::npos)
            break;
        out += text.substr(from, p - from) + with;
        // The search resumes behind the match in the source text, so inserted text is never
        // searched again.
        from = p + what.size();
    }
    return out + text.substr(from);
}

bool ContainsText(std::string_view text, std::string_view what)
{
    return text.find(what) != std::string_view::npos;
}

TConsoleLine ParseConsoleLine(const std::string &line, bool dosbox)
{
    TConsoleLine out;
    std::string text = line;
    if (dosbox && ContainsText(text, "MEMORY:") && ContainsText(text, "at address:")) {
        const size_t at = text.find("at address:");
        try {
            // The 11 skips "at address:" itself. An address of 1000 is read as hex 4096 and
            // becomes 8560 with the added 4464. HasAddress is set afterwards, so a number that
            // throws leaves it false.
            out.Address = static_cast<uint64_t>(HexToInt64(std::string(TrimBlanks(text.substr(at + 11))))) + 4464;
            out.HasAddress = true;
        } catch (const std::exception &) {
        }
        text = std::string(TrimBlanks(text.substr(0, at)));
    }
    if (text != "date       time         | ") {
        const size_t bar = text.find('|');
        // Just the part up to the first bar is dropped: "a | b | c" logs "b | c".
        if (bar != std::string::npos)
            text = text.substr(bar + 1);
        out.LogText = std::string(TrimBlanks(text));
    }
    return out;
}

std::string WinePrefix(const std::string &profileDir)
{
    const char *prefix = std::getenv("WINEPREFIX");
    return prefix && *prefix ? NormalizePath(prefix, true) : NormalizePath(profileDir, true) + ".wine/";
}

std::string WineCDrive(const std::string &profileDir) { return WinePrefix(profileDir) + "drive_c/"; }

std::string WineDriveFolder(const std::string &profileDir, const std::string &letter)
{
    // Only the first character counts, so "D:" and "d" both end in "dosdevices/d:".
    std::string drive = letter.substr(0, 1);
    for (char &c : drive)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return WinePrefix(profileDir) + "dosdevices/" + drive + ":";
}

std::string WinePathOf(const std::string &hostPath) { return "Z:" + SlashesToBackslashes(hostPath); }

bool WriteTextLines(const std::string &path, const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\r\n";
    return WriteFileAtomic(path, Utf8ToCp1252(text));
}

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    // A closing line break adds no empty last line, while blank lines inside the text are kept:
    // "a\r\n\r\nb\n" gives "a", "" and "b".
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

} // namespace zul::launchutil
