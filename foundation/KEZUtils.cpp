/*
 * Holds the library's shared helpers for text encodings, names and paths, files, child processes,
 * number parsing and network adapters. The encoding functions that read UTF-8 go through
 * DecodeUtf8, so they agree on what is malformed. Names from outside pass CheckName before they
 * are joined to a folder, and folder paths pass NormalizePath, which keeps an empty path empty.
 * Programs are started by Spawn, which records the child in a list under a lock and collects
 * finished ones at the next start. The hex parsers report bad input by throwing EConvertError.
 */
#include "foundation/KEZUtils.h"

#include "foundation/KEZTypes.h"
#include "platform/fileio.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zul {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; malformed input yields U+FFFD
// and advances by one byte.
char32_t DecodeUtf8(std::string_view s, size_t &i)
{
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t need;
    char32_t cp;
    // The smallest value that needs this sequence length. It exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and is refused.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last continuation byte sits at i + need and must lie inside the text. For E2 82 at the
    // end, 0 + 2 >= 2 holds, so E2 yields one replacement and 82 the next.
    if (i + need >= s.size()) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= need; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. As only one byte is
    // skipped, ED A0 80 comes out as three replacements, not one.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += need + 1;
    return cp;
}

// Picks the length from the value and does not check it, so callers must keep surrogates and
// values above 0x10FFFF out. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the unassigned ones.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    // Enough for any input: a single unit uses up at least one byte, and a surrogate pair uses up
    // four.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = DecodeUtf8(s, i);
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two halves of ten. U+1F600 leaves
            // 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cu = s[i];
        // The length is tested before s[i + 1] is read. A surrogate without its partner falls to
        // the next branch and becomes U+FFFD, so the output is valid UTF-8.
        if (cu >= 0xD800 && cu <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((cu - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (cu >= 0xD800 && cu <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, cu);
        }
    }
    return out;
}

size_t Utf16Length(std::string_view s)
{
    size_t n = 0;
    // Counts what Utf8ToUtf16 would produce without building it; malformed bytes count as one unit
    // each, just as there.
    for (size_t i = 0; i < s.size();)
        n += DecodeUtf8(s, i) >= 0x10000 ? 2 : 1;
    return n;
}

std::string Utf8ToCp1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = DecodeUtf8(s, i);
        // These ranges have the same numbers in Windows-1252 and Unicode, so the code point is the
        // byte. Only 0x80 to 0x9F needs the table.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            char16_t m = kCp1252High[k];
            // An assigned byte matches by its table value: U+20AC is entry 0 and gives 0x80. An
            // unassigned one matches the control code of the same number: U+0081 gives 0x81.
            // Whatever matches neither stays a question mark.
            if ((m != 0 && m == cp) || (m == 0 && cp == static_cast<char32_t>(0x80 + k))) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.push_back(mapped);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (unsigned char b : s) {
        if (b >= 0x80 && b <= 0x9F) {
            char16_t m = kCp1252High[b - 0x80];
            // Unassigned bytes pass through as control codes of the same number, which
            // Utf8ToCp1252 turns back into the same bytes.
            AppendUtf8(out, m != 0 ? m : b);
        } else {
            AppendUtf8(out, b);
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        char32_t cp = DecodeUtf8(s, i);
        // DecodeUtf8 returns U+FFFD both for an error and for a U+FFFD really present in the text.
        // Only the real one advances by three bytes and reads EF BF BD.
        if (cp == kReplacement && !(i - at == 3 && s.compare(at, 3, "\xEF\xBF\xBD") == 0))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Names from outside

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Splits a checked name into its components; false when refused.
bool CheckName(std::string_view name, bool singleComponent, std::vector<std::string_view> &parts)
{
    // The parts are views into name and last only as long as its text. After a refusal the list
    // may already hold some of them, so callers must go by the return value.
    parts.clear();
    // Besides refusing blank names, this guarantees at least one character for the front() call
    // below.
    if (TrimWhiteSpace(name).empty())
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    if (IsSeparator(name.front()))
        return false;
    // A drive prefix is refused with or without a slash after it, so both "C:\x" and "C:x" fail.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    if (singleComponent) {
        // Here a separator is an error even at the end: "setup.exe/" is refused, though the
        // multi-component form would accept it.
        if (std::any_of(name.begin(), name.end(), IsSeparator) || name == "." || name == "..")
            return false;
        parts.push_back(name);
        return true;
    }
    size_t start = 0;
    // Runs one step past the end, so the last component is closed like those that a separator
    // ends.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(name[i]))
            continue;
        std::string_view part = name.substr(start, i - start);
        start = i + 1;
        // A parent step is refused wherever it stands, even in "a/../b", and is not resolved.
        // Empty and "." components are merely dropped: "a//./b" gives a and b.
        if (part == "..")
            return false;
        if (part.empty() || part == ".")
            continue;
        parts.push_back(part);
    }
    // A name such as "./." passes the loop but names nothing, so it is refused too.
    return !parts.empty();
}

std::string WithSlash(const std::string &base)
{
    // An empty base stays empty; adding a slash would turn a relative result into one under the
    // root.
    if (base.empty() || base.back() == '/')
        return base;
    return base + "/";
}

} // namespace

bool IsSafeRelativeName(std::string_view name, bool singleComponent)
{
    std::vector<std::string_view> parts;
    return CheckName(name, singleComponent, parts);
}

std::string SafeJoinPath(const std::string &base, std::string_view name, bool singleComponent)
{
    std::vector<std::string_view> parts;
    // An empty result means the name was refused, so callers must test for it before using the
    // path. An accepted "a\b" under "/data" gives "/data/a/b".
    if (!CheckName(name, singleComponent, parts))
        return {};
    std::string out = WithSlash(base);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

std::string SafeJoinPathIgnoreCase(const std::string &base, std::string_view name, bool singleComponent)
{
    std::vector<std::string_view> parts;
    if (!CheckName(name, singleComponent, parts))
        return {};
    std::string out = WithSlash(base);
    bool searching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string part(parts[i]);
        // With an empty base the current folder is listed, but the "." does not enter the result.
        std::string folder = out.empty() ? std::string(".") : out;
        struct stat st{};
        // An entry with the exact spelling wins without a listing. lstat is used so that a link
        // counts as present even when its target is gone.
        if (searching && ::lstat((out + part).c_str(), &st) != 0) {
            std::string found;
            if (DIR *dir = ::opendir(folder.c_str())) {
                while (dirent *e = ::readdir(dir)) {
                    std::string_view entry = e->d_name;
                    // Several entries may differ only in case. Taking the smallest in byte order
                    // makes the result independent of the order in which the folder is listed.
                    if (SameTextAscii(entry, part) && (found.empty() || entry < found))
                        found = std::string(entry);
                }
                ::closedir(dir);
            }
            // Nothing can exist below a missing component, so the rest is appended as given. The
            // result is then still usable as the path of a new file.
            if (found.empty())
                searching = false;
            else
                part = found;
        }
        out += part;
        if (i + 1 < parts.size())
            out += '/';
    }
    return out;
}

// ---------------------------------------------------------------------------
// Paths and folders

std::string NormalizePath(std::string_view path, bool trailing)
{
    std::string out(TrimWhiteSpace(path));
    // A blank path must not get the trailing slash, or it would become the root folder.
    // ClearFolder and PathComponents rely on this.
    if (out.empty())
        return out;
    std::replace(out.begin(), out.end(), '\\', '/');
    if (trailing && out.back() != '/')
        out += '/';
    return out;
}

std::string SlashesToBackslashes(std::string_view path)
{
    std::string out(TrimWhiteSpace(path));
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string AppDir()
{
    std::string exe(4096, '\0');
    // readlink writes no terminating zero, so the length comes from its return value alone.
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return {};
    exe.resize(static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return NormalizePath(exe.substr(0, slash == std::string::npos ? 0 : slash + 1), true);
}

std::string UserProfileDir()
{
    const char *home = std::getenv("HOME");
    if (home && *home)
        return NormalizePath(home, true);
    struct passwd pw{};
    struct passwd *res = nullptr;
    // Holds the strings that pw points to; the folder is copied into the result before this goes
    // away.
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir)
        return NormalizePath(res->pw_dir, true);
    return {};
}

std::string ProgramDataDir()
{
    const char *dir = std::getenv("PROGRAMDATA");
    return NormalizePath(dir && *dir ? dir : "/etc", true);
}

namespace {

std::vector<std::string> PathComponents(std::string_view path)
{
    std::vector<std::string> parts;
    std::string p = NormalizePath(path, true);
    if (p.empty())
        return parts;
    // Adding the slash and removing it again makes "a/b" and "a/b/" equal. A leading slash leaves
    // an empty first component: "/usr/lib" gives "", "usr" and "lib".
    p.pop_back();
    if (p.empty())
        return {std::string()};   // the root alone
    SplitText('/', p, parts);
    return parts;
}

// Deepest level ClearFolder descends to; what lies deeper stays.
constexpr int kMaxClearDepth = 256;

// Works through open folder descriptors instead of full paths, so each step refers to the folder
// already opened even if a path above it is renamed meanwhile. Failures are skipped, and what
// cannot be removed stays.
void ClearFolderAt(int dirFd, int depth)
{
    // The names are collected before anything is deleted, because changing a folder while reading
    // it leaves open which entries are still returned.
    std::vector<std::string> names;
    // closedir also closes the descriptor it was given, and dirFd is still needed for the
    // deletions and belongs to the caller.
    int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (dirent *e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string &name : names) {
        struct stat st{};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Each level keeps descriptors open and uses stack, so the descent is bounded. A
            // folder skipped here also keeps its parents, as removing a folder that is not empty
            // fails.
            if (depth >= kMaxClearDepth)
                continue;
            // O_NOFOLLOW makes the open fail if the entry was replaced by a link after the fstatat
            // above.
            int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            ClearFolderAt(sub, depth + 1);
            ::close(sub);
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            // Files and links alike: a link is removed, never followed.
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

} // namespace

std::string PathTail(std::string_view path, int n)
{
    std::vector<std::string> parts = PathComponents(path);
    int count = static_cast<int>(parts.size());
    // Asking for more components than there are gives an empty text, not the whole path.
    if (n < 0 || n > count || count == 0)
        return {};
    if (n == 0)
        return parts.back();
    // For "/usr/lib/x" and n = 2 this builds "lib/x". With n = 4 the empty first component brings
    // back the leading slash, giving the full path.
    std::string out;
    for (int i = count - n; i < count; ++i) {
        if (i > count - n)
            out += '/';
        out += parts[static_cast<size_t>(i)];
    }
    return out;
}

int PathDepth(std::string_view path)
{
    // The root counts as a level: "/" gives 1 and "/usr/lib" gives 3, while "usr/lib" gives 2.
    return static_cast<int>(PathComponents(path).size());
}

void ClearFolder(const std::string &path, bool removeFolder)
{
    std::string folder = NormalizePath(path, true);
    if (folder.empty())
        return;
    // Unlike the entries inside, the folder itself may be a link to a folder; its contents are
    // then cleared.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ClearFolderAt(fd, 0);
    ::close(fd);
    // Succeeds only if the clearing left nothing behind.
    if (removeFolder)
        ::rmdir(folder.c_str());
}

bool IsDirectory(const std::string &path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string &path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ForceDirectories(const std::string &path, int *err)
{
    std::error_code ec;
    if (path.empty()) {
        if (err)
            *err = ENOENT;
        return false;
    }
    std::filesystem::create_directories(path, ec);
    // The outcome is judged by what exists now, not by the call above, which also reports "nothing
    // created" for a folder that was already there.
    if (IsDirectory(path))
        return true;
    if (err)
        *err = ec ? ec.value() : ENOTDIR;
    return false;
}

void DeleteFileIfExists(const std::string &path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

std::string ExtractFilePath(const std::string &path)
{
    size_t p = path.find_last_of('/');
    // The slash is kept, so the result can be put directly before a file name: "a/b.txt" gives
    // "a/".
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(std::string_view path)
{
    // Takes both kinds of slash, whereas ExtractFilePath looks only for the forward one.
    size_t p = path.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ChangeFileExt(const std::string &path, const std::string &ext)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.d/file" with ".ini" becomes
    // "a.d/file.ini". The extension must bring its own dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

bool IsReadOnlyFile(const std::string &fileName)
{
    struct stat st{};
    // True when nobody has a write bit. It does not tell whether this process may write, which
    // also depends on owner and mount.
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// ---------------------------------------------------------------------------
// Files

bool CopyFileOverwrite(const std::string &source, const std::string &target)
{
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string data;
    if (!ReadWholeFile(source, data))
        return false;
    // The permission bits go along with the content, so a copied script stays executable.
    return WriteFileAtomic(target, data, st.st_mode & 0777);
}

int64_t GetFileSizeByName(const std::string &fileName)
{
    // The file is opened, not just looked up, so one that this process may not read gives -1 as
    // well.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st{};
    int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    ::close(fd);
    return size;
}

bool LoadStringList(const std::string &fileName, std::vector<std::string> &list, TTextEncoding encoding)
{
    std::string data;
    // On failure the caller's list keeps its old content, since it is replaced only at the very
    // end.
    if (IsDirectory(fileName) || !ReadWholeFile(fileName, data))
        return false;
    std::string_view text = data;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The way through UTF-16 replaces malformed bytes by U+FFFD, so the lines are valid UTF-8 in
    // either encoding.
    std::string utf8 = encoding == teANSI ? Cp1252ToUtf8(text) : Utf16ToUtf8(Utf8ToUtf16(text));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '\r' && utf8[i] != '\n')
            continue;
        lines.push_back(utf8.substr(start, i - start));
        // A CR LF pair is one break; a lone CR or LF is one too. "a\r\n\nb" gives "a", "" and "b".
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // A break at the very end adds no empty line after it.
    if (start < utf8.size())
        lines.push_back(utf8.substr(start));
    list = std::move(lines);
    return true;
}

std::string LoadTextFile(const std::string &fileName, TTextEncoding encoding)
{
    std::vector<std::string> lines;
    // The result is not looked at: a file that cannot be read leaves no lines and gives an empty
    // text. Otherwise each line ends in CR LF, including a last one that had no break in the file.
    LoadStringList(fileName, lines, encoding);
    std::string out;
    for (const std::string &line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string LoadTextFileUTF8(const std::string &fileName)
{
    return LoadTextFile(fileName, teUTF8);
}

std::unique_ptr<TIniFile> OpenIniFile(const std::string &fileName)
{
    return std::make_unique<TIniFile>(fileName);
}

// ---------------------------------------------------------------------------
// Shell and processes

std::string ShellOpenProgram = "xdg-open";

namespace {

// Guards gChildren, as programs may be started from several threads.
std::mutex gChildrenLock;
std::vector<pid_t> gChildren;

// Collects the exit of earlier started programs that have ended.
void ReapChildren()
{
    std::lock_guard<std::mutex> guard(gChildrenLock);
    // With WNOHANG, 0 means still running. Any other result, the collected child or an error,
    // takes the process off the list.
    gChildren.erase(std::remove_if(gChildren.begin(), gChildren.end(),
                                   [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                    gChildren.end());
}

bool Spawn(const std::string &file, const std::vector<std::string> &args, const std::string &folder)
{
    // Finished children stay as zombies until waited for; doing it at each start keeps them from
    // piling up without a thread for it.
    ReapChildren();
    if (file.empty())
        return false;
    // The pointers refer to the strings of file and args, which outlive the call. posix_spawn
    // takes them as non-const but does not change them.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(file.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Nothing but the standard streams is handed on.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with no blocked signals and default dispositions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default signals set above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // A bare name is searched for in PATH; a name with a slash is taken as a path.
    int rc = file.find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                 : ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    std::lock_guard<std::mutex> guard(gChildrenLock);
    gChildren.push_back(pid);
    return true;
}

bool IsWebAddress(std::string_view url)
{
    std::string_view rest;
    if (url.size() > 7 && SameTextAscii(url.substr(0, 7), "http://"))
        rest = url.substr(7);
    else if (url.size() > 8 && SameTextAscii(url.substr(0, 8), "https://"))
        rest = url.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/')
        return false;
    // Blanks and control characters are refused anywhere in the address, as the whole text becomes
    // one argument of the opener.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

bool ShellOpen(const std::string &file, const std::string &parameters, const std::string &folder)
{
    (void)parameters;
    std::string target(TrimWhiteSpace(file));
    if (!IsWebAddress(target)) {
        // Apart from web addresses only existing folders are opened; a plain file is refused.
        if (!IsDirectory(target))
            return false;
        // An absolute path, so the opener never takes it for an option.
        char *real = ::realpath(target.c_str(), nullptr);
        if (!real)
            return false;
        // realpath allocated the text, so it is copied before being freed.
        target = real;
        std::free(real);
    }
    // A start folder that does not exist is left out, and the program then inherits the current
    // one.
    return Spawn(ShellOpenProgram, {target}, IsDirectory(folder) ? folder : std::string());
}

bool StartProcess(const std::string &file, const std::vector<std::string> &args, const std::string &folder)
{
    return Spawn(file, args, folder);
}

// ---------------------------------------------------------------------------
// Texts and numbers

std::string PadRight(std::string_view text, int width, char ch)
{
    std::string out(text);
    // The width counts UTF-16 units, not bytes: "né" has three bytes but two units, so width 5
    // adds three characters. Longer texts are not cut.
    size_t len = Utf16Length(text);
    if (width > 0 && len < static_cast<size_t>(width))
        out.append(static_cast<size_t>(width) - len, ch);
    return out;
}

std::string IIf(bool condition, const std::string &a, const std::string &b)
{
    return condition ? a : b;
}

bool IsDigit(char32_t ch)
{
    return ch >= U'0' && ch <= U'9';
}

std::string_view TrimBlanks(std::string_view s)
{
    size_t b = 0, e = s.size();
    // Control characters count as blanks too. The cast keeps bytes from 0x80 up, parts of UTF-8
    // characters, from comparing as negative and being trimmed.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::string_view TrimChars(std::string_view s, std::string_view chars)
{
    size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

namespace {

uint64_t ParseHex(std::string_view text, size_t maxDigits)
{
    uint64_t v = 0;
    // Empty text and too many digits are errors. The digit limit also ensures that the shifts
    // below lose nothing, as 16 digits fill the 64 bits exactly.
    bool ok = !text.empty() && text.size() <= maxDigits;
    for (size_t i = 0; ok && i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            ok = false;
        else
            v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (!ok)
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

} // namespace

int32_t HexToInt(std::string_view text)
{
    // The full 32-bit pattern is accepted and reinterpreted, so "FFFFFFFF" gives -1 instead of an
    // error.
    return static_cast<int32_t>(static_cast<uint32_t>(ParseHex(text, 8)));
}

int64_t HexToInt64(std::string_view text)
{
    return static_cast<int64_t>(ParseHex(text, 16));
}

double IntToFloat(int n)
{
    return static_cast<double>(n);
}

double Int64ToFloat(int64_t n)
{
    return static_cast<double>(n);
}

uint32_t GetTickCountMs()
{
    // Keeps the low 32 bits, so the value starts again at 0 after about 49.7 days. Intervals must
    // be taken as unsigned differences, which stay right across one wrap.
    return static_cast<uint32_t>(static_cast<uint64_t>(TickCountMs()));
}

bool IsValidHandleName(std::string_view text)
{
    if (text.empty() || !IsValidUtf8(text))
        return false;
    std::u16string s = Utf8ToUtf16(text);
    // The checks above make sure that there is a first character.
    if (s[0] == u'-' || IsDigit(s[0]))
        return false;
    constexpr std::u16string_view kRefused = u" \"@!#$%&'()*+,./:;<=>?~";
    for (char16_t c : s) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
        if (kRefused.find(c) != std::u16string_view::npos)
            return false;
    }
    return true;
}

std::string ReplaceTemplateTags(std::string_view text, const std::vector<std::string> &names,
                                const std::vector<std::string> &values)
{
    std::string out(text);
    // Names and values belong together by index; if the counts differ, the text comes back
    // unchanged.
    if (names.empty() || names.size() != values.size())
        return out;
    // Each name works on the result of the one before, so a value containing the tag of a later
    // name is expanded as well. The order of the names therefore matters.
    for (size_t k = 0; k < names.size(); ++k) {
        std::string tag = "<%=" + names[k] + "%>";
        std::string next;
        size_t pos = 0;
        while (pos < out.size()) {
            size_t hit = std::string::npos;
            for (size_t i = pos; i + tag.size() <= out.size(); ++i)
                if (SameTextAscii(std::string_view(out).substr(i, tag.size()), tag)) {
                    hit = i;
                    break;
                }
            if (hit == std::string::npos)
                break;
            next.append(out, pos, hit - pos);
            next += values[k];
            // The search goes on after the inserted value's place in the old text, so a value that
            // contains its own tag cannot cause an endless loop.
            pos = hit + tag.size();
        }
        next.append(out, std::min(pos, out.size()), std::string::npos);
        out = std::move(next);
    }
    return out;
}

std::string URLEncode(std::string_view text, bool strict)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view("@!$'()*-._").find(static_cast<char>(c)) != std::string_view::npos;
        // "a b$" becomes "a+b$" normally and "a%20b%24" in strict form.
        if (strict && (c == '!' || c == '$'))
            plain = false;
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += strict ? "%20" : "+";
        } else {
            // Works byte by byte, so a character outside ASCII gives one group for each UTF-8
            // byte: "é" becomes "%C3%A9".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void SplitText(char delimiter, std::string_view text, std::vector<std::string> &list)
{
    // The list is emptied before the text is read, so text must not point into it. Empty fields
    // are kept: "a,,b," gives "a", "", "b" and "", while an empty text gives no entry.
    list.clear();
    if (text.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(delimiter, start);
        list.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            break;
        start = at + 1;
    }
}

// ---------------------------------------------------------------------------
// Network adapters

std::string NameValue(const TNameValueList &list, std::string_view name)
{
    // The comparison is exact and the first match wins. A missing name and an empty value look the
    // same to the caller.
    for (const auto &kv : list)
        if (kv.first == name)
            return kv.second;
    return {};
}

void TNetworkAdapters::LoadAdapters(bool includeLoopback, bool includeAuto)
{
    // Emptied before the system is asked: if that fails, the lists hold at most the "auto" entry,
    // not old adapters.
    FNames.clear();
    FDescriptions.clear();
    FAddresses.clear();
    if (includeAuto) {
        FNames.push_back("auto");
        FDescriptions.emplace_back("auto", "Auto");
        FAddresses.emplace_back("auto", "Auto");
    }
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;

    struct Adapter {
        std::string name;
        std::string key;
        std::string ipv4;
        bool loopback = false;
        bool havePacket = false;
    };
    std::vector<Adapter> adapters;
    // The returned reference points into the vector and may become invalid when another adapter is
    // added, so it is used only within one pass of the loop below.
    auto find = [&](const char *name) -> Adapter & {
        for (Adapter &a : adapters)
            if (a.name == name)
                return a;
        adapters.push_back(Adapter{name, "00-00-00-00-00-00", {}, false, false});
        return adapters.back();
    };
    // The system gives one entry per address, so an interface can turn up several times; the
    // entries are merged by name.
    for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name)
            continue;
        Adapter &a = find(ifa->ifa_name);
        if (ifa->ifa_flags & IFF_LOOPBACK)
            a.loopback = true;
        // An interface may be listed without an address. Its flags have already been noted at this
        // point.
        if (!ifa->ifa_addr)
            continue;
        if (ifa->ifa_addr->sa_family == AF_PACKET && !a.havePacket) {
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(ifa->ifa_addr);
            unsigned char mac[6] = {};
            // Longer hardware addresses are cut to six bytes, shorter ones filled up with zeros.
            // Six pairs, five dashes and the final zero make the 18 characters of buf.
            std::copy_n(ll->sll_addr, std::min<size_t>(ll->sll_halen, 6), mac);
            char buf[18];
            std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                          mac[5]);
            a.key = buf;
            a.havePacket = true;
        } else if (ifa->ifa_addr->sa_family == AF_INET) {
            char buf[INET_ADDRSTRLEN] = {};
            const auto *in = reinterpret_cast<const sockaddr_in *>(ifa->ifa_addr);
            // If an interface has several IPv4 addresses, the last one listed remains.
            if (::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf))
                a.ipv4 = buf;
        }
    }
    ::freeifaddrs(list);

    for (const Adapter &a : adapters) {
        if (a.loopback && !includeLoopback)
            continue;
        FNames.push_back(a.key);
        FDescriptions.emplace_back(a.key, a.name);
        // An adapter without an IPv4 address appears in the other two lists only, so the lists can
        // differ in length and must be matched by key, not by index.
        if (!a.ipv4.empty())
            FAddresses.emplace_back(a.key, a.ipv4);
    }
}

} // namespace zul
