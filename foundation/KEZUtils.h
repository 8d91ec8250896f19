// Small helpers every subsystem uses: text conversions, folders and paths,
// text files, opening web pages and folders, starting programs, URL encoding
// and the list of network adapters.
//
// Text conversions live here and only here: UTF-8 in memory, UTF-16 code
// units where characters are counted or their low bytes taken, Windows-1252
// for the single-byte strings of binary protocols and DOS-side files.
//
// Host paths use "/" as the separator, and a folder path handed between
// parts of the program ends with "/". Paths that DOS or a Windows program
// sees keep "\".
#pragma once

#include "platform/ini.h"
#include "platform/text.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zul {

// UTF-8 to UTF-16 code units; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// The number of UTF-16 code units of a UTF-8 text (its length as the
// system counts characters).
size_t Utf16Length(std::string_view s);

// UTF-8 to Windows-1252 bytes; a character the code page lacks becomes '?'.
std::string Utf8ToCp1252(std::string_view s);
// Windows-1252 bytes to UTF-8; the five unassigned bytes map to the C1
// control characters of the same value, as Windows does.
std::string Cp1252ToUtf8(std::string_view s);

// True when s is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// ---------------------------------------------------------------------------
// Names from outside
//
// Every file or folder name that comes from outside the program (the
// service, a launch document, an archive entry, a notice, a settings value)
// goes through SafeJoinPath, or SafeJoinPathIgnoreCase, before it touches a
// path. Never join such a name by hand.
//
// A name is refused when it
//   - is empty or blank,
//   - holds NUL or another control character (below U+0020, or U+007F),
//   - is absolute ("/etc", "\\server\share", "\dir"),
//   - starts with a drive letter ("C:", "c:dir\file"),
//   - has a ".." component, with "/" or "\" as the separator ("a/../b",
//     "..\..\x"): both count as separators, since Windows names use "\",
//   - is, with singleComponent, anything but one plain component: a
//     separator or a "." or ".." name.
// Otherwise "." and empty components are dropped, "\" becomes "/", and the
// result is base + "/" + the cleaned name (base gets its "/" when it lacks
// one; an empty base gives the cleaned relative name). The name cannot
// leave base by its text; links already inside base are the caller's to
// judge (ClearFolder never follows them).
// ---------------------------------------------------------------------------

// True when name is acceptable by the rules above.
bool IsSafeRelativeName(std::string_view name, bool singleComponent = false);
// base joined with the checked name; the empty string when name is refused.
std::string SafeJoinPath(const std::string &base, std::string_view name, bool singleComponent = false);
// SafeJoinPath, then each component that does not exist as spelled is
// looked up in its folder without regard to (ASCII) case, for Windows names
// meeting a case-sensitive disk. An exact match wins; among several
// case-insensitive matches the first in byte order. Components with no
// match, and all after them, keep the given spelling, so the result can
// name a file still to be created. The empty string when name is refused.
std::string SafeJoinPathIgnoreCase(const std::string &base, std::string_view name, bool singleComponent = false);

// ---------------------------------------------------------------------------
// Paths and folders
// ---------------------------------------------------------------------------

// The path trimmed, every "\" turned into "/", and with trailing one "/"
// appended when it does not end with one; a blank path gives "".
std::string NormalizePath(std::string_view path, bool trailing);
// The path trimmed, every "/" turned into "\" (for paths DOS sees).
std::string SlashesToBackslashes(std::string_view path);
// The folder of the running program, with a trailing "/".
std::string AppDir();
// The user's home folder ($HOME, else the password database), with a
// trailing "/".
std::string UserProfileDir();
// The machine's program-data folder: $PROGRAMDATA when set, else "/etc";
// with a trailing "/".
std::string ProgramDataDir();
// The last n components of the normalised path joined by "/" (n = 0: the
// last component); "" when n is negative or above the number of components.
// An absolute path's first component is the empty name before its "/", so
// PathTail("/a/b", 3) is "/a/b".
std::string PathTail(std::string_view path, int n);
// The number of components of the normalised path, counted as PathTail
// counts them.
int PathDepth(std::string_view path);
// Deletes every file and subfolder in the folder; with removeFolder also
// the folder. Links inside are removed as links and never followed, so
// nothing outside the folder is touched. What cannot be deleted stays,
// silently.
void ClearFolder(const std::string &path, bool removeFolder);
// True when the path exists and is a folder (following a link).
bool IsDirectory(const std::string &path);
// True when the path exists and is a regular file (following a link).
bool FileExists(const std::string &path);
// Creates the folder with its missing parents; errno of the failure in err.
bool ForceDirectories(const std::string &path, int *err = nullptr);
// Deletes a file; a missing file is no error.
void DeleteFileIfExists(const std::string &path);
// The folder part with its trailing "/"; "" for a bare name.
std::string ExtractFilePath(const std::string &path);
// The last component (after the last "/" or "\").
std::string ExtractFileName(std::string_view path);
// The path with its extension (from the last "." of the last component)
// replaced by ext, or ext appended where it has none.
std::string ChangeFileExt(const std::string &path, const std::string &ext);
// True when the file exists and nobody may write it (no write permission
// bit), the equivalent of the read-only attribute.
bool IsReadOnlyFile(const std::string &fileName);

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

enum TTextEncoding {
    teUTF8,  // UTF-8; malformed bytes read as U+FFFD
    teANSI,  // Windows-1252
};

// Copies the file over target (temporary file and rename, so target is
// either the old or the whole new file). A new target takes the source's
// permissions. True on success.
bool CopyFileOverwrite(const std::string &source, const std::string &target);
// The file's size in bytes; -1 when it cannot be opened.
int64_t GetFileSizeByName(const std::string &fileName);
// Replaces list by the lines of the file (split at CR LF, LF or CR; a
// leading UTF-8 byte-order mark skipped). False, with list as it was, when
// the file cannot be read.
bool LoadStringList(const std::string &fileName, std::vector<std::string> &list, TTextEncoding encoding);
// The file's lines, each followed by CR LF; "" when it cannot be read.
std::string LoadTextFile(const std::string &fileName, TTextEncoding encoding);
std::string LoadTextFileUTF8(const std::string &fileName);

// A new INI file object on the file, edited in place and written at once
// (platform/ini.h).
std::unique_ptr<TIniFile> OpenIniFile(const std::string &fileName);

// ---------------------------------------------------------------------------
// Shell and processes. No shell is involved: programs get an argument
// vector. Started programs are not waited for; their exit is collected at
// later calls.
// ---------------------------------------------------------------------------

// Opens an http:// or https:// address in the desktop's browser, or an
// existing folder in its file manager (xdg-open). Anything else, and an
// address holding blanks or control characters, is refused. parameters are
// not passed on (neither kind takes any); folder, when it is an existing
// folder, becomes the opener's working folder. False when refused or when
// the opener could not be started.
bool ShellOpen(const std::string &file, const std::string &parameters = {}, const std::string &folder = {});
// The program ShellOpen runs, "xdg-open" unless changed (tests).
extern std::string ShellOpenProgram;
// Starts the program (searched on PATH when file holds no "/") with the
// arguments, in folder (the current folder when empty), without waiting.
// False when it could not be started.
bool StartProcess(const std::string &file, const std::vector<std::string> &args = {},
                  const std::string &folder = {});

// ---------------------------------------------------------------------------
// Texts and numbers
// ---------------------------------------------------------------------------

// The error raised by the hexadecimal conversions.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// text followed by ch until it is width characters (UTF-16 code units)
// long; unchanged when already as long.
std::string PadRight(std::string_view text, int width, char ch);
// a when condition holds, else b.
std::string IIf(bool condition, const std::string &a, const std::string &b);
// True for '0' to '9'.
bool IsDigit(char32_t ch);
// The text without the blanks and control characters (bytes up to U+0020)
// at both ends; bytes of other characters are kept as they are.
std::string_view TrimBlanks(std::string_view s);
// The text without any of the characters in chars at both ends.
std::string_view TrimChars(std::string_view s, std::string_view chars);
// The text (hexadecimal digits only, 1 to 8 or 1 to 16 of them) as a 32- or
// 64-bit number; eight digits fill all 32 bits ("FFFFFFFF" is -1). Raises
// EConvertError for any other text.
int32_t HexToInt(std::string_view text);
int64_t HexToInt64(std::string_view text);
double IntToFloat(int n);
double Int64ToFloat(int64_t n);
// Milliseconds of the system's steady clock, 32 bits, wrapping.
uint32_t GetTickCountMs();
// Whether a (non-empty, trimmed) chat or display name is acceptable: it
// must not start with "-" or a digit, and may hold no blank, control
// character or any of " @ ! # $ % & ' ( ) * + , . / : ; < = > ? ~; other
// characters are allowed. Malformed UTF-8 is refused.
bool IsValidHandleName(std::string_view text);
// Replaces every "<%=name%>" (name matched without regard to case) by the
// value of the same index, one name after another, so a value holding a
// later tag is replaced too. Unchanged when the lists are empty or differ
// in length.
std::string ReplaceTemplateTags(std::string_view text, const std::vector<std::string> &names,
                                const std::vector<std::string> &values);
// Form encoding of the text's UTF-8 bytes: A-Z a-z 0-9 @ ! $ ' ( ) * - . _
// stay, a blank becomes "+", every other byte "%XX" (upper-case hex). With
// strict, "+" (the blank) is written "%20", and "!", "$" as "%21", "%24".
std::string URLEncode(std::string_view text, bool strict = false);
// Clears list and fills it with the parts of text between the delimiter
// characters (empty parts included; an empty text gives no parts).
void SplitText(char delimiter, std::string_view text, std::vector<std::string> &list);

// ---------------------------------------------------------------------------
// Network adapters
// ---------------------------------------------------------------------------

using TNameValueList = std::vector<std::pair<std::string, std::string>>;
// The value of the first pair named name (exact match); "" when none.
std::string NameValue(const TNameValueList &list, std::string_view name);

// The machine's network adapters, for the choice of the IPX network
// interface. Each adapter has a key: its hardware address as six upper-case
// two-digit hexadecimal numbers joined by "-" (zeros where it has none), or
// "auto" for the automatic choice.
class TNetworkAdapters {
public:
    // One key per adapter, in the system's order.
    const std::vector<std::string> &Names() const { return FNames; }
    // key -> the adapter's name ("Auto" for "auto").
    const TNameValueList &Descriptions() const { return FDescriptions; }
    // key -> the adapter's IPv4 address, dotted ("Auto" for "auto"); no pair
    // for an adapter without one, the last one for an adapter with several.
    const TNameValueList &Addresses() const { return FAddresses; }
    int Count() const { return static_cast<int>(FNames.size()); }

    // Lists the adapters anew: "auto" first with includeAuto, loopback
    // adapters only with includeLoopback. When the system's list cannot be
    // read, only "auto" (if asked for) is there.
    void LoadAdapters(bool includeLoopback, bool includeAuto);

private:
    std::vector<std::string> FNames;
    TNameValueList FDescriptions;
    TNameValueList FAddresses;
};

} // namespace zul
