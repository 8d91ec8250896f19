/*
 * Stores integers and strings under HKEY_CURRENT_USER, either by running Wine's "reg" command or
 * in a REGEDIT4 text file. The constructor picks the backend once, and each operation checks its
 * arguments and then branches on FWine. Value operations work on the key that OpenKey remembered,
 * so it has to succeed first. The file backend keeps nothing in memory between calls: it loads and
 * parses the whole file, changes the parsed copy and writes everything back. Failures return
 * false, mostly with the reason in LastError.
 */
#include "platform/registry.h"

#include "platform/fileio.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zul {

namespace {

const char *const RootName = "HKEY_CURRENT_USER";

// Guards GDefaults. Both accessors copy under the lock, so no reference to the shared options gets
// out.
std::mutex GDefaultsLock;
TRegistryOptions GDefaults;

// Changes ASCII letters alone, independent of the locale; bytes of UTF-8 characters pass
// unchanged.
std::string Lower(std::string s)
{
    for (auto &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool HasControl(const std::string &s)
{
    // The unsigned type matters: as signed char, UTF-8 bytes from 0x80 would be negative and count
    // as control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A name with a slash is tested as it stands; others are tried in each PATH directory. Empty PATH
// entries are skipped rather than read as the current directory. Returns an empty string when
// nothing executable is found.
std::string FindOnPath(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            struct stat st {};
            // Directories can pass the X_OK test too, hence the check for a regular file.
            if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
                return full;
        }
        start = end + 1;
    }
    return {};
}

// The registry file: REGEDIT4 text, one [HKEY_CURRENT_USER\...] header per
// key followed by its values, "name"=dword:xxxxxxxx or "name"="text".
struct TFileValue {
    std::string Name;
    // Tells which of the two fields below holds the data.
    bool IsDWord = false;
    uint32_t DWord = 0;
    std::string Text;
};
struct TFileKey {
    // The path below the root, without "HKEY_CURRENT_USER\".
    std::string Path;
    std::vector<TFileValue> Values;
};
struct TRegFile {
    std::vector<TFileKey> Keys;

    // Finds a key that has its own header in the file. The pointer is valid until Keys grows or
    // shrinks.
    TFileKey *Find(const std::string &path)
    {
        for (auto &k : Keys)
            if (SameTextAscii(k.Path, path))
                return &k;
        return nullptr;
    }
    // Unlike Find, this also accepts a key that is merely the parent of a stored one. With just
    // "Software\App" in the file, "Software" exists although Find returns null for it.
    bool Exists(const std::string &path) const
    {
        std::string lp = Lower(path);
        for (auto &k : Keys) {
            std::string lk = Lower(k.Path);
            // The backslash is part of the comparison, so "Soft" is not taken for a parent of
            // "Software".
            if (lk == lp || lk.compare(0, lp.size() + 1, lp + "\\") == 0)
                return true;
        }
        return false;
    }
};

// Puts a backslash before backslashes and quotes, so C:\a is stored as "C:\\a". Unquote undoes
// exactly this.
std::string Quote(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reads a quoted string at s[pos]; pos ends after the closing quote.
bool Unquote(const std::string &s, size_t &pos, std::string &out)
{
    if (pos >= s.size() || s[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '\\') {
            if (++pos >= s.size())
                return false;
            // Whatever follows a backslash is taken literally: \n reads as the letter n, not as a
            // line break.
            out += s[pos];
        } else if (c == '"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

// Stops at the first line it does not understand and names it in error. The file object then holds
// just the part read so far, so callers must not save it.
bool ParseRegFile(const std::string &text, TRegFile &file, std::string &error)
{
    file.Keys.clear();
    size_t start = 0;
    int lineNo = 0;
    // Points into Keys. Adding a key may move the elements, which is harmless because the header
    // branch, the one place that adds, sets this again at once.
    TFileKey *current = nullptr;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comments and blank lines are not stored, so the next save writes the file without them.
        // The signature line is accepted as the first line and nowhere else.
        if (line.empty() || line[0] == ';' || (lineNo == 1 && line == "REGEDIT4"))
            continue;
        if (line[0] == '[') {
            std::string prefix = std::string(RootName) + "\\";
            if (line.back() != ']' || !SameTextAscii(line.substr(1, prefix.size()), prefix)) {
                error = "line " + std::to_string(lineNo) + ": not a key of " + RootName;
                return false;
            }
            // Cuts off "[", the root prefix and "]". For "[HKEY_CURRENT_USER\Soft]", 24 characters
            // with an 18-character prefix, that is 4 characters from position 19: "Soft". A
            // repeated header continues the key already read.
            std::string path = line.substr(1 + prefix.size(), line.size() - 2 - prefix.size());
            current = file.Find(path);
            if (!current) {
                file.Keys.push_back({path, {}});
                current = &file.Keys.back();
            }
            continue;
        }
        TFileValue v;
        size_t pos = 0;
        // The order of the tests counts: a value needs a key above it, and Unquote must move pos
        // past the name before the "=" is looked for.
        if (!current || !Unquote(line, pos, v.Name) || pos >= line.size() || line[pos] != '=') {
            error = "line " + std::to_string(lineNo) + ": malformed value";
            return false;
        }
        ++pos;
        if (line.compare(pos, 6, "dword:") == 0) {
            std::string hex = line.substr(pos + 6);
            char *endp = nullptr;
            errno = 0;
            unsigned long n = std::strtoul(hex.c_str(), &endp, 16);
            // At most eight digits keep the number within 32 bits, and *endp catches trailing
            // text. "0000001f" gives 31.
            if (hex.empty() || hex.size() > 8 || *endp || errno) {
                error = "line " + std::to_string(lineNo) + ": malformed dword";
                return false;
            }
            v.IsDWord = true;
            v.DWord = static_cast<uint32_t>(n);
        } else if (!Unquote(line, pos, v.Text) || pos != line.size()) {
            error = "line " + std::to_string(lineNo) + ": malformed string";
            return false;
        }
        bool replaced = false;
        // A repeated name takes the later value but keeps its first place in the list.
        for (auto &old : current->Values)
            if (SameTextAscii(old.Name, v.Name)) {
                old = v;
                replaced = true;
            }
        if (!replaced)
            current->Values.push_back(v);
    }
    return true;
}

std::string FormatRegFile(const TRegFile &file)
{
    std::string out = "REGEDIT4\n";
    for (auto &k : file.Keys) {
        // Paths are written without escaping. This relies on CheckKey having refused brackets and
        // control characters.
        out += "\n[" + std::string(RootName) + "\\" + k.Path + "]\n";
        for (auto &v : k.Values) {
            out += Quote(v.Name) + "=";
            if (v.IsDWord) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "dword:%08x", v.DWord);
                out += buf;
            } else {
                out += Quote(v.Text);
            }
            out += "\n";
        }
    }
    return out;
}

} // namespace

// Affects objects constructed afterwards; existing ones have already settled their backend and
// file name.
void TRegistry::SetDefaultOptions(const TRegistryOptions &options)
{
    std::lock_guard<std::mutex> lock(GDefaultsLock);
    GDefaults = options;
}

TRegistryOptions TRegistry::DefaultOptions()
{
    std::lock_guard<std::mutex> lock(GDefaultsLock);
    return GDefaults;
}

TRegistry::TRegistry() : TRegistry(DefaultOptions()) {}

TRegistry::TRegistry(const TRegistryOptions &options)
{
    // With rbFile no program is searched for. With rbWine a missing program is kept as the choice,
    // and any other setting falls back to the file.
    if (options.Backend != TRegistryBackend::rbFile) {
        std::string prog = options.WineProgram.empty() ? "wine" : options.WineProgram;
        std::string found = FindOnPath(prog);
        if (!found.empty()) {
            FWine = true;
            FWineProgram = found;
        } else if (options.Backend == TRegistryBackend::rbWine) {
            FWine = true;  // asked for explicitly: each call then reports that it cannot run
            FWineProgram = prog;
        }
    }
    FFileName = options.FileName;
    if (FFileName.empty()) {
        // An unset or empty HOME puts the file below the current directory.
        const char *home = std::getenv("HOME");
        FFileName = std::string(home && *home ? home : ".") + "/.zulclient/registry.reg";
    }
}

// Returns false so that callers can report and leave in one statement. Successful calls do not
// clear LastError, so its text means something just after a failure.
bool TRegistry::Fail(const std::string &msg)
{
    LastError = msg;
    return false;
}

// Applies the same rule to both backends. A doubled, leading or trailing backslash would make an
// empty path component; brackets or line breaks would spoil the header line in the file.
bool TRegistry::CheckKey(const std::string &key)
{
    if (key.empty() || key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string::npos)
        return Fail("Invalid registry key: \"" + key + "\"");
    if (HasControl(key) || key.find_first_of("[]") != std::string::npos || key.front() == '/' ||
        key.front() == '-')
        return Fail("Invalid registry key: \"" + key + "\"");
    return true;
}

bool TRegistry::CheckName(const std::string &name)
{
    // A name that starts like an option would be taken as one by "reg".
    if (name.empty() || HasControl(name) || name.front() == '/' || name.front() == '-')
        return Fail("Invalid registry value name: \"" + name + "\"");
    return true;
}

// An empty FCurrentKey means closed. It cannot be mistaken for an open key, because CheckKey
// refuses the empty name.
bool TRegistry::CheckOpen()
{
    if (FCurrentKey.empty())
        return Fail("No registry key is open");
    return true;
}

// Returns the exit status of "reg", or -1 with LastError when it could not be started or did not
// exit normally. Arguments go directly to the program without a shell, so blanks and quotes in
// them need no quoting.
int TRegistry::RunReg(const std::vector<std::string> &args, std::string *output)
{
    std::vector<std::string> argv{FWineProgram, "reg"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Pointers are taken after argv is complete, since growing the vector could move short
    // strings. The same holds for env and cenv.
    std::vector<char *> cargv;
    for (auto &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "WINEDEBUG=", 10) != 0)
            env.emplace_back(*e);
    env.emplace_back("WINEDEBUG=-all");
    std::vector<char *> cenv;
    for (auto &e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps processes started elsewhere from inheriting the write end, which would
    // delay end of file for the reader below. The copy made as descriptor 1 loses that flag and
    // stays open in the child.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        LastError = std::string("pipe failed: ") + std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Must come after the dup2, which still needs the pipe's original descriptor.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, FWineProgram.c_str(), &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // posix_spawn returns its error number directly instead of setting errno.
    if (rc != 0) {
        ::close(fds[0]);
        LastError = "Unable to run " + FWineProgram + ": " + std::strerror(rc);
        return -1;
    }
    std::string out;
    char buf[4096];
    // Reads until end of file before waiting. Waiting first could hang, with the child blocked on
    // a full pipe. End of file arrives because the parent has closed its own write end.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Handed over whatever the exit status is; the caller judges that.
    if (output)
        *output = out;
    if (!WIFEXITED(status)) {
        LastError = "wine reg ended abnormally";
        return -1;
    }
    return WEXITSTATUS(status);
}

namespace {

std::string WineKey(const std::string &key) { return "HKCU\\" + key; }

// A missing file counts as an empty registry. An unreadable or damaged one is an error, so callers
// stop before saving over it.
bool LoadFile(const std::string &fileName, TRegFile &file, std::string &error)
{
    std::string text;
    if (::access(fileName.c_str(), F_OK) != 0) {
        file.Keys.clear();
        return true;
    }
    if (!ReadWholeFile(fileName, text)) {
        error = "Unable to read the registry file " + fileName;
        return false;
    }
    std::string why;
    if (!ParseRegFile(text, file, why)) {
        error = "The registry file " + fileName + " is damaged (" + why + "); it was left as it is";
        return false;
    }
    return true;
}

bool SaveFile(const std::string &fileName, const TRegFile &file, std::string &error)
{
    auto slash = fileName.rfind('/');
    if (slash != std::string::npos && slash > 0)
        ::mkdir(fileName.substr(0, slash).c_str(), 0700);
    if (!WriteFileAtomic(fileName, FormatRegFile(file), 0600)) {
        error = "Unable to write the registry file " + fileName;
        return false;
    }
    return true;
}

} // namespace

bool TRegistry::KeyExists(const std::string &key)
{
    if (!CheckKey(key))
        return false;
    if (FWine)
        return RunReg({"query", WineKey(key)}, nullptr) == 0;
    TRegFile file;
    return LoadFile(FFileName, file, LastError) && file.Exists(key);
}

bool TRegistry::CreateKey(const std::string &key)
{
    if (!CheckKey(key))
        return false;
    if (FWine)
        return RunReg({"add", WineKey(key), "/f"}, nullptr) == 0 || Fail("Unable to create registry key " + key);
    TRegFile file;
    if (!LoadFile(FFileName, file, LastError))
        return false;
    // An existing key needs no write, and that includes one that exists just as the parent of
    // another.
    if (file.Exists(key))
        return true;
    file.Keys.push_back({key, {}});
    return SaveFile(FFileName, file, LastError);
}

bool TRegistry::DeleteKey(const std::string &key)
{
    if (!CheckKey(key))
        return false;
    if (FWine)
        return RunReg({"delete", WineKey(key), "/f"}, nullptr) == 0 || Fail("Unable to delete registry key " + key);
    TRegFile file;
    if (!LoadFile(FFileName, file, LastError))
        return false;
    if (!file.Exists(key))
        return Fail("Registry key " + key + " does not exist");
    std::string lk = Lower(key);
    // Removes the key with its subkeys: deleting "Soft\A" takes "Soft\A\B" along but leaves
    // "Soft\AB".
    std::erase_if(file.Keys, [&](const TFileKey &k) {
        std::string l = Lower(k.Path);
        return l == lk || l.compare(0, lk.size() + 1, lk + "\\") == 0;
    });
    return SaveFile(FFileName, file, LastError);
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate)
{
    // Closed first, so after a failure no key is open rather than the previous one.
    FCurrentKey.clear();
    if (!CheckKey(key))
        return false;
    if (!KeyExists(key)) {
        if (!canCreate)
            return Fail("Registry key " + key + " does not exist");
        if (!CreateKey(key))
            return false;
    }
    // Just the name is remembered, with no handle held. If the key is deleted later, a write
    // through the file backend adds it again.
    FCurrentKey = key;
    return true;
}

void TRegistry::CloseKey() { FCurrentKey.clear(); }

bool TRegistry::WineQueryValue(const std::string &name, TValue &value)
{
    std::string out;
    if (RunReg({"query", WineKey(FCurrentKey), "/v", name}, &out) != 0)
        return Fail("Registry value " + name + " does not exist");
    // Lines of the answer: "    <name>    <type>    <data>".
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t p = line.find_first_not_of(' ');
        // Value lines are indented, so text starting in column 0, such as the key's own heading,
        // is skipped.
        if (p == std::string::npos || p == 0 || !SameTextAscii(line.substr(p, name.size()), name))
            continue;
        p += name.size();
        size_t t = line.find_first_not_of(' ', p);
        // No blank straight after the name means a longer name: asking for "Port" must not match
        // "PortName".
        if (t == p || t == std::string::npos)
            continue;
        size_t te = line.find(' ', t);
        std::string type = line.substr(t, te == std::string::npos ? std::string::npos : te - t);
        std::string data;
        if (te != std::string::npos) {
            size_t d = line.find_first_not_of(' ', te);
            if (d != std::string::npos)
                data = line.substr(d);
        }
        if (type == "REG_DWORD") {
            value.IsDWord = true;
            // Base 0 accepts the 0x prefix. In "    Port    REG_DWORD    0x1f90" the type starts
            // at 12 and ends at 21, the data is "0x1f90", and the result is 8080.
            value.DWord = static_cast<uint32_t>(std::strtoul(data.c_str(), nullptr, 0));
        } else {
            value.IsDWord = false;
            value.Text = data;
        }
        return true;
    }
    return Fail("Registry value " + name + " does not exist");
}

// Reads the file anew on each call, so changes made by other processes are seen. A key that exists
// just as a parent has no values here.
bool TRegistry::FileQueryValue(const std::string &name, TValue &value)
{
    TRegFile file;
    if (!LoadFile(FFileName, file, LastError))
        return false;
    if (TFileKey *k = file.Find(FCurrentKey))
        for (auto &v : k->Values)
            if (SameTextAscii(v.Name, name)) {
                value.IsDWord = v.IsDWord;
                value.DWord = v.DWord;
                value.Text = v.Text;
                return true;
            }
    return Fail("Registry value " + name + " does not exist");
}

bool TRegistry::ValueExists(const std::string &name)
{
    TValue v;
    if (!CheckOpen() || !CheckName(name))
        return false;
    return FWine ? WineQueryValue(name, v) : FileQueryValue(name, v);
}

// There is no conversion between types: a string holding digits is refused. On failure value is
// left untouched, as in ReadString.
bool TRegistry::ReadInteger(const std::string &name, uint32_t &value)
{
    TValue v;
    if (!CheckOpen() || !CheckName(name) || !(FWine ? WineQueryValue(name, v) : FileQueryValue(name, v)))
        return false;
    if (!v.IsDWord)
        return Fail("Registry value " + name + " is not a DWORD");
    value = v.DWord;
    return true;
}

bool TRegistry::ReadString(const std::string &name, std::string &value)
{
    TValue v;
    if (!CheckOpen() || !CheckName(name) || !(FWine ? WineQueryValue(name, v) : FileQueryValue(name, v)))
        return false;
    if (v.IsDWord)
        return Fail("Registry value " + name + " is not a string");
    value = v.Text;
    return true;
}

namespace {

bool FileWrite(const std::string &fileName, const std::string &key, const TFileValue &value, std::string &error)
{
    TRegFile file;
    if (!LoadFile(fileName, file, error))
        return false;
    TFileKey *k = file.Find(key);
    // The open key may lack a header of its own, either because it is just a parent or because it
    // was deleted since; it gets one here.
    if (!k) {
        file.Keys.push_back({key, {}});
        k = &file.Keys.back();
    }
    bool replaced = false;
    for (auto &old : k->Values)
        if (SameTextAscii(old.Name, value.Name)) {
            old = value;
            replaced = true;
        }
    if (!replaced)
        k->Values.push_back(value);
    return SaveFile(fileName, file, error);
}

} // namespace

bool TRegistry::WriteInteger(const std::string &name, uint32_t value)
{
    if (!CheckOpen() || !CheckName(name))
        return false;
    if (FWine)
        return RunReg({"add", WineKey(FCurrentKey), "/v", name, "/t", "REG_DWORD", "/d", std::to_string(value), "/f"},
                      nullptr) == 0 ||
               Fail("Unable to write registry value " + name);
    TFileValue v;
    v.Name = name;
    v.IsDWord = true;
    v.DWord = value;
    return FileWrite(FFileName, FCurrentKey, v, LastError);
}

bool TRegistry::WriteString(const std::string &name, const std::string &value)
{
    if (!CheckOpen() || !CheckName(name))
        return false;
    // A line break inside the text would split the value's line in the file and make it unreadable
    // on the next load.
    if (HasControl(value))
        return Fail("Registry value " + name + " holds a control character");
    if (FWine)
        return RunReg({"add", WineKey(FCurrentKey), "/v", name, "/t", "REG_SZ", "/d", value, "/f"}, nullptr) == 0 ||
               Fail("Unable to write registry value " + name);
    TFileValue v;
    v.Name = name;
    v.Text = value;
    return FileWrite(FFileName, FCurrentKey, v, LastError);
}

bool TRegistry::DeleteValue(const std::string &name)
{
    if (!CheckOpen() || !CheckName(name))
        return false;
    if (FWine)
        return RunReg({"delete", WineKey(FCurrentKey), "/v", name, "/f"}, nullptr) == 0 ||
               Fail("Unable to delete registry value " + name);
    TRegFile file;
    if (!LoadFile(FFileName, file, LastError))
        return false;
    TFileKey *k = file.Find(FCurrentKey);
    // A missing value is a failure and nothing is written. Removing the last value leaves the
    // header in place, so the key itself continues to exist.
    if (!k || std::erase_if(k->Values, [&](const TFileValue &v) { return SameTextAscii(v.Name, name); }) == 0)
        return Fail("Registry value " + name + " does not exist");
    return SaveFile(FFileName, file, LastError);
}

} // namespace zul
