#include "platform/autostart.h"

#include "platform/fileio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zul {

namespace {

constexpr const char *kEntryName = "zulclient.desktop";

// An argument of an Exec line: quoted, with the characters that stay
// special inside the quotes escaped, and "%" doubled (field codes). The
// value's own escapes are undone before the quoting, so each escaping
// backslash is written twice.
std::string ExecArgument(const std::string &arg)
{
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$')
            out += "\\\\";
        if (c == '\\')
            out += "\\\\\\";
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

std::string AutostartFolder()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/autostart";
    return {};
}

std::string AutostartEntryPath()
{
    const std::string folder = AutostartFolder();
    return folder.empty() ? std::string() : folder + "/" + kEntryName;
}

std::string AutostartEntryText(const std::string &program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zulmara\n"
           "Comment=Starts Zulmara with the desktop session\n"
           "Exec=" + ExecArgument(program) + " -w\n"
           "Icon=zulclient\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool SetAutostart(bool on, const std::string &program, std::string &error)
{
    error.clear();
    const std::string path = AutostartEntryPath();
    if (path.empty()) {
        error = "No folder for the autostart entry: neither XDG_CONFIG_HOME nor HOME is set.";
        return false;
    }
    if (!on) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = "Cannot remove " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(AutostartFolder(), ec);
    if (ec) {
        error = "Cannot make " + AutostartFolder() + ": " + ec.message();
        return false;
    }
    if (!WriteFileAtomic(path, AutostartEntryText(program), 0644)) {
        error = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool AutostartEnabled()
{
    const std::string path = AutostartEntryPath();
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

} // namespace zul
