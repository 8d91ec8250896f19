/*
 * Reads, patches and builds the settings that games take from files, from name and value lists to
 * small binary records. The pieces are independent of each other and share no state. Text is
 * converted to Windows-1252 as the last step before it is written or returned for a game.
 */
#include "launch/gameconfigs.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zul {

namespace {

constexpr size_t kTekwarMaxSize = 1024;
constexpr size_t kTekwarPlayerByte = 4;

} // namespace

TDoomEngineConfig::TDoomEngineConfig(const std::string &filename) : FData(std::make_unique<TKEZData>())
{
    if (!filename.empty())
        LoadFromFile(filename);
}

bool TDoomEngineConfig::LoadFromFile(const std::string &filename)
{
    // The old fields are dropped before the file is read, so a failed load leaves an empty
    // configuration.
    FData = std::make_unique<TKEZData>();
    std::vector<std::string> lines;
    if (!LoadStringList(filename, lines, teANSI))
        return false;
    for (std::string line : lines) {
        if (TrimBlanks(line).empty())
            continue;
        // Only the first double tab becomes "=", and the line is then cut at its first "=".
        // "mouse", two tabs and "5" give mouse and 5; a third tab would stay in the value. A line
        // with no separator is kept as a name with an empty value.
        size_t tabs = line.find("\t\t");
        if (tabs != std::string::npos)
            line.replace(tabs, 2, "=");
        size_t eq = line.find('=');
        std::string name = eq == std::string::npos ? line : line.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        FData->SetStringValue(name, value);
    }
    return true;
}

bool TDoomEngineConfig::SaveToFile(const std::string &filename) const
{
    std::string text;
    std::unique_ptr<TKEZData> fields = FData->Fields();
    for (int i = 0; i < fields->Count(); ++i) {
        std::string name = fields->GetElement(i);
        text += name + "\t\t" + FData->GetStringValue(name) + "\r\n";
    }
    return WriteFileAtomic(filename, Utf8ToCp1252(text));
}

// Reads up to 1024 bytes, changes one and writes the same number back from the start, so the file
// keeps its length and anything beyond stays as it was. A file of four bytes or fewer is not
// written, and the call still returns true.
bool TTekwarConfig::SetNumPlayers(uint8_t numPlayers)
{
    int fd = ::open(FFilename.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t bytes[kTekwarMaxSize];
    size_t size = 0;
    bool ok = true;
    while (size < sizeof(bytes)) {
        // A read may return fewer bytes than asked for, so it is repeated until the end of the
        // file or a full buffer.
        ssize_t n = ::read(fd, bytes + size, sizeof(bytes) - size);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        size += static_cast<size_t>(n);
    }
    if (ok && size > kTekwarPlayerByte) {
        // Four players are stored as 7, while zero stays 0.
        bytes[kTekwarPlayerByte] = numPlayers > 0 ? static_cast<uint8_t>(numPlayers + 3) : 0;
        ok = ::pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size);
    }
    ::close(fd);
    return ok;
}

// Splits at commas and, with blanksSplit, at blanks too. Then a b,"c ""d""" gives three entries:
// a, b and c "d". Without blanksSplit, "a b" stays one entry. Two commas in a row enclose an empty
// entry, and an empty text gives no entries at all.
std::vector<std::string> SplitCommaText(const std::string &text, bool blanksSplit)
{
    std::vector<std::string> out;
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string entry;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        entry += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text[i++];
            }
            // Anything up to the next separator belongs to the entry too.
            while (i < n && text[i] != ',' && !(blanksSplit && isBlank(text[i])))
                entry += text[i++];
        } else {
            while (i < n && text[i] != ',' && !(blanksSplit && isBlank(text[i])))
                entry += text[i++];
            if (!blanksSplit)
                entry = std::string(TrimBlanks(entry));
        }
        out.push_back(entry);
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == ',') {
            ++i;
            // A comma at the very end leaves one empty entry behind it.
            size_t j = i;
            // Looks ahead with its own index, so "a," and "a, " both give "a" and an empty entry.
            while (j < n && isBlank(text[j]))
                ++j;
            if (j >= n)
                out.emplace_back();
        }
    }
    return out;
}

// Builds the record byte by byte for the given type; an unknown type gives an empty string. The
// zero bytes are made with std::string(1, '\0') because appending the literal "\0" would add
// nothing.
std::string MakeCDRecord(int configType, const std::string &virtualCD, const std::string &pathText)
{
    std::string drive = Utf8ToCp1252(virtualCD);
    switch (configType) {
    case 6:
        return drive + std::string(1, '\0') + '\x12' + Utf8ToCp1252(pathText);
    case 8: {
        std::string lower = drive;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // Drive "D" gives R3B5, the byte 3, "d" and the byte 5.
        return "R3B5" + std::string(1, '\x03') + lower + '\x05';
    }
    case 9: {
        std::string upper = drive;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper + ":" + std::string(1, '\0');
    }
    default:
        return {};
    }
}

std::string MakeTextConfig(const std::string &configFields)
{
    std::string out;
    const std::string &s = configFields;
    for (size_t i = 0; i < s.size();) {
        // The tag matches in either case and turns into a line break. "a<BR>b" becomes two lines
        // that both end in CR LF, since one more break is added at the end, even for empty input.
        if (i + 4 <= s.size() && SameTextAscii(std::string_view(s).substr(i, 4), "<br>")) {
            out += "\r\n";
            i += 4;
        } else {
            out += s[i++];
        }
    }
    out += "\r\n";
    return Utf8ToCp1252(out);
}

} // namespace zul
