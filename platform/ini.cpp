/*
 * Keeps INI text in memory as a list of sections holding raw lines, so comments, blank lines,
 * order and spelling survive a load and a later write. SetText splits the text into that list and
 * BuildText joins it again. Named reads and edits call BeforeAccess first, then search ignoring
 * ASCII case, and edits finish in AfterChange. TIniFile uses these two steps to stay in line with
 * the disk: it reloads when the file has changed, and writes the whole file after an edit.
 */
#include "platform/ini.h"

#include "platform/fileio.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <type_traits>
#include <sys/stat.h>

namespace zul {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasLineBreakOrNul(std::string_view s)
{
    // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
    // would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A ']' is refused because ParseHeader ends the name at the first one: "A]B" would come back as
// "A" on the next load.
bool ValidSectionName(std::string_view name)
{
    return !name.empty() && !HasLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

// Refuses keys that would not read back as the same key: '=' would cut the key short, ';' or '#'
// would turn the line into a comment, and "[a" with the value "b]" would read as a header.
bool ValidKeyName(std::string_view key)
{
    return !key.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != ';' && key.front() != '#';
}

// A header line: "[name]" with optional blanks around it and any text after
// the closing bracket. Returns false for other lines.
bool ParseHeader(std::string_view raw, std::string &name)
{
    std::string_view t = TrimWhiteSpace(raw);
    if (t.empty() || t.front() != '[')
        return false;
    // The first ']' ends the name and the rest is ignored, so "[ Audio ] x" gives "Audio". "[]" is
    // a header too, with an empty name.
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = std::string(TrimWhiteSpace(t.substr(1, close - 1)));
    return true;
}

// Decimal with an optional sign; "$" or "0x" introduces hexadecimal.
template <typename T>
bool ParseInteger(std::string_view s, T &out)
{
    s = TrimWhiteSpace(s);
    bool neg = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        // The sign comes before the prefix, so "-$10" and "-0x10" both give -16. A bare "0x" stays
        // decimal and fails below at the 'x'.
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // A second sign, as in "--5" or "$-5", is refused here, as is a prefix or sign with nothing
    // after it.
    if (s.empty() || s.front() == '-' || s.front() == '+')
        return false;
    using U = std::make_unsigned_t<T>;
    // The magnitude is parsed unsigned because the lowest value has no positive counterpart in T.
    // For a 32-bit int, "-2147483648" gives 2147483648, which is maxPos + 1 and maps to min(); the
    // same digits without the sign are out of range.
    U mag = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), mag, base);
    // The whole text must be consumed, so "12abc" fails instead of giving 12.
    if (ec != std::errc() || p != s.data() + s.size())
        return false;
    constexpr U maxPos = static_cast<U>(std::numeric_limits<T>::max());
    if (neg) {
        if (mag > maxPos + 1)
            return false;
        out = mag == maxPos + 1 ? std::numeric_limits<T>::min() : -static_cast<T>(mag);
    } else {
        if (mag > maxPos)
            return false;
        out = static_cast<T>(mag);
    }
    return true;
}

bool ParseFloat(std::string_view s, double &out)
{
    s = TrimWhiteSpace(s);
    // std::from_chars takes no leading '+', so it is dropped first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    std::string text(s);
    // Files written under a locale with a decimal comma.
    if (text.find('.') == std::string::npos) {
        size_t comma = text.find(',');
        // Only a lone comma counts as the decimal point: "1,5" becomes 1.5. "1,234,5" keeps its
        // commas and then fails, as parsing stops at the first one.
        if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos)
            text[comma] = '.';
    }
    double v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size())
        return false;
    out = v;
    return true;
}

} // namespace

TMemIniFile::TMemIniFile()
{
    Clear();
}

TMemIniFile::TMemIniFile(const std::string &fileName) : FFileName(fileName)
{
    LoadFile();
}

TMemIniFile::~TMemIniFile() = default;

// Keeps the raw text in every case and sets isKey only for a line with a non-empty key before its
// first '='. "Volume = 80 ; loud" gives the key "Volume" and the value "80 ; loud": a comment
// after a value belongs to the value.
TMemIniFile::TLine TMemIniFile::ParseLine(std::string_view raw)
{
    TLine line;
    line.raw = std::string(raw);
    std::string_view t = TrimWhiteSpace(raw);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return line;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return line;
    std::string_view key = TrimWhiteSpace(t.substr(0, eq));
    if (key.empty())
        return line;
    line.isKey = true;
    line.key = std::string(key);
    line.value = std::string(TrimWhiteSpace(t.substr(eq + 1)));
    return line;
}

void TMemIniFile::Clear()
{
    FSections.clear();
    // FSections is never left empty: element 0 has no header and holds the lines above the first
    // one. SetText and AddSection call back() on the strength of this, and EraseSection starts at
    // begin() + 1.
    FSections.emplace_back();
    FBom = false;
    FCrLf = false;
}

void TMemIniFile::SetText(std::string_view text)
{
    Clear();
    if (text.substr(0, kBom.size()) == kBom) {
        FBom = true;
        text.remove_prefix(kBom.size());
    }
    size_t firstLf = text.find('\n');
    // The first line break decides for the whole text, so BuildText gives a file with mixed
    // endings a single style. The firstLf > 0 test guards the look at the character before it.
    FCrLf = firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r';

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view raw = end == std::string_view::npos ? text.substr(pos) : text.substr(pos, end - pos);
        // A final line break adds no empty line: "a=1\n" and "a=1" both give one line, and
        // BuildText ends either with a break.
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string name;
        if (ParseHeader(raw, name)) {
            TSection sec;
            sec.name = std::move(name);
            sec.hasHeader = true;
            sec.header = std::string(raw);
            FSections.push_back(std::move(sec));
        } else {
            FSections.back().lines.push_back(ParseLine(raw));
        }
    }
}

// UpdateFile calls BuildText directly rather than this, since BeforeAccess may reload from disk
// and discard the edit about to be written.
std::string TMemIniFile::GetText() const
{
    BeforeAccess();
    return BuildText();
}

std::string TMemIniFile::BuildText() const
{
    const char *eol = FCrLf ? "\r\n" : "\n";
    std::string out;
    if (FBom)
        out += kBom;
    for (const TSection &sec : FSections) {
        if (sec.hasHeader) {
            out += sec.header;
            out += eol;
        }
        for (const TLine &line : sec.lines) {
            out += line.raw;
            out += eol;
        }
    }
    return out;
}

// The old content is dropped first, so a failed load leaves the object empty. FUnreadable then
// makes UpdateFile refuse, or that empty content could replace a file that exists but could not be
// read.
bool TMemIniFile::LoadFile()
{
    Clear();
    FUnreadable = false;
    FLastError.clear();
    if (FFileName.empty())
        return true;
    // Zeroed so that the S_ISDIR test below is false when stat fails for a reason other than a
    // missing file.
    struct stat st{};
    // A missing file counts as an empty one and loads successfully, so a later write can create
    // it.
    if (::stat(FFileName.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    std::string text;
    if (!ReadWholeFile(FFileName, text) || S_ISDIR(st.st_mode)) {
        FUnreadable = true;
        FLastError = "Cannot read " + FFileName + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    SetText(text);
    return true;
}

bool TMemIniFile::Reload()
{
    return LoadFile();
}

bool TMemIniFile::UpdateFile()
{
    if (FFileName.empty()) {
        FLastError = "The INI file has no name";
        return false;
    }
    if (FUnreadable) {
        FLastError = "Not writing " + FFileName + ": it could not be read";
        return false;
    }
    std::string text = BuildText();
    if (!WriteFileAtomic(FFileName, text, FileMode)) {
        FLastError = "Cannot write " + FFileName + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    FLastError.clear();
    return true;
}

// The first of several sections with the same name wins. Lines above the first header are not
// reachable by name, since hasHeader is required. The pointer goes into FSections and does not
// outlive a reload or an added section, so callers run BeforeAccess before this.
const TMemIniFile::TSection *TMemIniFile::FindSection(std::string_view section) const
{
    section = TrimWhiteSpace(section);
    for (const TSection &sec : FSections)
        if (sec.hasHeader && SameTextAscii(sec.name, section))
            return &sec;
    return nullptr;
}

TMemIniFile::TSection *TMemIniFile::FindSection(std::string_view section)
{
    return const_cast<TSection *>(static_cast<const TMemIniFile *>(this)->FindSection(section));
}

TMemIniFile::TSection &TMemIniFile::AddSection(std::string_view section)
{
    // Keep a blank line between the last section and the new one.
    const TSection &last = FSections.back();
    // An empty headerless start counts as blank, so a new file does not begin with an empty line.
    // A section with only a header does not, and gets a blank line before the next header.
    bool lastBlank = last.lines.empty() ? !last.hasHeader : TrimWhiteSpace(last.lines.back().raw).empty();
    if (!lastBlank)
        FSections.back().lines.push_back(TLine{});
    TSection sec;
    sec.name = std::string(TrimWhiteSpace(section));
    sec.hasHeader = true;
    sec.header = "[" + sec.name + "]";
    FSections.push_back(std::move(sec));
    return FSections.back();
}

// Takes the first of duplicate keys, the same one SetValue changes. value is left alone when
// nothing is found.
bool TMemIniFile::FindKey(std::string_view section, std::string_view key, std::string &value) const
{
    BeforeAccess();
    const TSection *sec = FindSection(section);
    if (!sec)
        return false;
    key = TrimWhiteSpace(key);
    for (const TLine &line : sec->lines)
        if (line.isKey && SameTextAscii(line.key, key)) {
            value = line.value;
            return true;
        }
    return false;
}

bool TMemIniFile::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    section = TrimWhiteSpace(section);
    key = TrimWhiteSpace(key);
    // ParseLine trims values on loading, so trimming here keeps the stored value equal to what a
    // reload would give.
    value = TrimWhiteSpace(value);
    // Names and value are checked before anything is touched, so a refused call adds no empty
    // section.
    if (!ValidSectionName(section) || !ValidKeyName(key) || HasLineBreakOrNul(value))
        return false;
    BeforeAccess();
    TSection *sec = FindSection(section);
    if (!sec)
        sec = &AddSection(section);
    for (TLine &line : sec->lines)
        if (line.isKey && SameTextAscii(line.key, key)) {
            // An equal value leaves the raw line as it is, with its own spacing.
            if (line.value == value)
                return AfterChange();
            // The key keeps the file's spelling but loses the spacing: writing 7 over "Volume = 5"
            // through "volume" gives "Volume=7".
            line.raw = line.key + "=" + std::string(value);
            line.value = std::string(value);
            return AfterChange();
        }
    TLine line;
    line.isKey = true;
    line.key = std::string(key);
    line.value = std::string(value);
    line.raw = line.key + "=" + line.value;
    // After the last key of the section, else after its last non-blank line.
    auto at = sec->lines.end();
    for (auto it = sec->lines.begin(); it != sec->lines.end(); ++it)
        if (it->isKey)
            at = it + 1;
    // Also reached when the last key is the section's final line; the search for the last
    // non-blank line then ends at the same place. With no non-blank line, the key goes right under
    // the header, and blank lines before the next section stay below it.
    if (at == sec->lines.end()) {
        at = sec->lines.begin();
        for (auto it = sec->lines.begin(); it != sec->lines.end(); ++it)
            if (!TrimWhiteSpace(it->raw).empty())
                at = it + 1;
    }
    sec->lines.insert(at, std::move(line));
    return AfterChange();
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    std::string value;
    if (FindKey(section, key, value))
        return value;
    return std::string(def);
}

// Text that does not parse or does not fit an int gives def, just as a missing key does.
int TMemIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    std::string value;
    int n = 0;
    if (FindKey(section, key, value) && ParseInteger(value, n))
        return n;
    return def;
}

int64_t TMemIniFile::ReadInt64(std::string_view section, std::string_view key, int64_t def) const
{
    std::string value;
    int64_t n = 0;
    if (FindKey(section, key, value) && ParseInteger(value, n))
        return n;
    return def;
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    // Only numbers count: "2" and "-1" are true and "0" is false, while words such as "true" do
    // not parse and give def.
    return ReadInt64(section, key, def ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(std::string_view section, std::string_view key, double def) const
{
    std::string value;
    double d = 0;
    if (FindKey(section, key, value) && ParseFloat(value, d))
        return d;
    return def;
}

bool TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    return SetValue(section, key, value);
}

bool TMemIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    return SetValue(section, key, std::to_string(value));
}

bool TMemIniFile::WriteInt64(std::string_view section, std::string_view key, int64_t value)
{
    return SetValue(section, key, std::to_string(value));
}

bool TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    return SetValue(section, key, value ? "1" : "0");
}

bool TMemIniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    char buf[64];
    // std::to_chars writes the shortest text that reads back as the same double, with '.' in any
    // locale: 0.1 becomes "0.1".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc())
        return false;
    return SetValue(section, key, std::string_view(buf, static_cast<size_t>(p - buf)));
}

bool TMemIniFile::SectionExists(std::string_view section) const
{
    BeforeAccess();
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    std::string value;
    return FindKey(section, key, value);
}

std::vector<std::string> TMemIniFile::ReadSections() const
{
    BeforeAccess();
    std::vector<std::string> names;
    for (const TSection &sec : FSections) {
        if (!sec.hasHeader)
            continue;
        // Sections repeated in the file are listed once, in the spelling of the first.
        bool seen = std::any_of(names.begin(), names.end(), [&](const std::string &n) { return SameTextAscii(n, sec.name); });
        if (!seen)
            names.push_back(sec.name);
    }
    return names;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (auto &kv : ReadSectionValues(section))
        keys.push_back(std::move(kv.first));
    return keys;
}

TIniValueList TMemIniFile::ReadSectionValues(std::string_view section) const
{
    BeforeAccess();
    TIniValueList out;
    const TSection *sec = FindSection(section);
    if (!sec)
        return out;
    for (const TLine &line : sec->lines) {
        if (!line.isKey)
            continue;
        // A repeated key keeps its first value, so the list agrees with what FindKey returns.
        bool seen = std::any_of(out.begin(), out.end(), [&](const auto &kv) { return SameTextAscii(kv.first, line.key); });
        if (!seen)
            out.emplace_back(line.key, line.value);
    }
    return out;
}

// Unlike ReadSectionValues, this keeps comments, blank lines and repeated keys. The result can go
// back through WriteSectionLines.
std::vector<std::string> TMemIniFile::ReadSectionLines(std::string_view section) const
{
    BeforeAccess();
    std::vector<std::string> out;
    if (const TSection *sec = FindSection(section))
        for (const TLine &line : sec->lines)
            out.push_back(line.raw);
    return out;
}

bool TMemIniFile::WriteSectionLines(std::string_view section, const std::vector<std::string> &lines)
{
    section = TrimWhiteSpace(section);
    if (!ValidSectionName(section))
        return false;
    std::string name;
    // All lines are checked before the old ones are cleared. One that reads as a header would
    // split the section at the next load.
    for (const std::string &line : lines)
        if (HasLineBreakOrNul(line) || ParseHeader(line, name))
            return false;
    BeforeAccess();
    TSection *sec = FindSection(section);
    if (!sec)
        sec = &AddSection(section);
    sec->lines.clear();
    for (const std::string &line : lines)
        sec->lines.push_back(ParseLine(line));
    return AfterChange();
}

bool TMemIniFile::EraseSection(std::string_view section)
{
    BeforeAccess();
    section = TrimWhiteSpace(section);
    auto old = FSections.size();
    // Removes every section of that name, or a later duplicate would become the one FindSection
    // returns. Starting at the second element keeps the headerless one, whose empty name would
    // match an empty argument.
    FSections.erase(std::remove_if(FSections.begin() + 1, FSections.end(),
                                   [&](const TSection &sec) { return SameTextAscii(sec.name, section); }),
                    FSections.end());
    return FSections.size() == old ? true : AfterChange();
}

bool TMemIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    BeforeAccess();
    TSection *sec = FindSection(section);
    if (!sec)
        return true;
    key = TrimWhiteSpace(key);
    auto old = sec->lines.size();
    // Removes all repeats of the key in this section; a remaining one would bring back a value for
    // a key just deleted.
    sec->lines.erase(std::remove_if(sec->lines.begin(), sec->lines.end(),
                                    [&](const TLine &line) { return line.isKey && SameTextAscii(line.key, key); }),
                     sec->lines.end());
    // With nothing removed, the call succeeds without going through AfterChange.
    return sec->lines.size() == old ? true : AfterChange();
}

// --- TIniFile ---

TIniFile::TIniFile(const std::string &fileName) : TMemIniFile(fileName)
{
    // The base constructor has already loaded the file; recording its state here gives the first
    // access something to compare with.
    Remember();
}

TIniFile::TStamp TIniFile::Stamp(const std::string &fileName)
{
    TStamp s;
    struct stat st{};
    // A file that cannot be examined gives the default stamp, so its appearing or vanishing shows
    // up as a change.
    if (::stat(fileName.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    // Device and inode reveal a file replaced by another, even when size and time agree.
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

namespace {

// Reads the wall clock, in the same unit as mtimeNs, so the two can be subtracted to get a file's
// age.
int64_t NowNs()
{
    struct timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// File times advance in ticks of a few milliseconds; a file replaced within
// the same tick by one of the same size can look unchanged.
constexpr int64_t kTimeTickNs = 1000000000;

} // namespace

// Records the disk state that the memory now matches, so call it right after a load or a
// successful write. A file changed less than a second ago also gets a content hash, because its
// stamp alone might miss another change. With an age of 0.2 s FRecent is set; at 5 s the stamp is
// enough.
void TIniFile::Remember() const
{
    FStamp = Stamp(FFileName);
    FStale = false;
    FRecent = FStamp.exists && NowNs() - FStamp.mtimeNs < kTimeTickNs;
    FDiskHash = 0;
    if (FRecent) {
        std::string text;
        if (ReadWholeFile(FFileName, text))
            FDiskHash = std::hash<std::string>{}(text);
    }
}

// Compares stamps first, which needs no reading, and reads the content only while FRecent is set.
// A file that cannot be read then counts as changed.
bool TIniFile::ChangedOnDisk() const
{
    TStamp now = Stamp(FFileName);
    if (now != FStamp)
        return true;
    if (!FRecent)
        return false;
    std::string text;
    if (!ReadWholeFile(FFileName, text))
        return true;
    // Once the file is a second old, this is the last content check needed: if the hash matches,
    // later calls rely on the stamp alone, and if not, the reload calls Remember, which decides
    // FRecent anew.
    if (NowNs() - now.mtimeNs >= kTimeTickNs)
        FRecent = false;
    return std::hash<std::string>{}(text) != FDiskHash;
}

// A reload rebuilds FSections, so pointers and references into it taken before this call are no
// longer valid.
void TIniFile::BeforeAccess() const
{
    if (FStale || ChangedOnDisk()) {
        // The object is never const at heart: reloading is what a read of
        // the file on disk means here.
        const_cast<TIniFile *>(this)->LoadFile();
        Remember();
    }
}

bool TIniFile::AfterChange()
{
    if (UpdateFile()) {
        Remember();
        return true;
    }
    // Memory now holds an edit that the file lacks. FStale makes the next access reload, so the
    // failed edit is dropped and reads follow the disk again.
    FStale = true;
    return false;
}

} // namespace zul
