/*
 * Picks a folder for the user's own files by trying places in turn and returning the first that
 * passes the check. The runtime folder from the environment is only tested, while the later ones
 * are created and narrowed first. Nothing is cached, so each call tests again.
 */
#include "platform/runtimedir.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

namespace {

// Makes the folder (its parent must exist) and checks it. A folder of ours
// with too wide a mode is narrowed; anything else is refused.
bool MakePrivateFolder(const std::string &path)
{
    // EEXIST also comes back for a file or a link of that name, so the lstat below decides.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return IsPrivateFolder(path);
}

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    // A relative path counts as unset.
    return v && v[0] == '/' ? std::string(v) : std::string();
}

} // namespace

bool IsPrivateFolder(const std::string &path)
{
    struct stat st {};
    // Mode 0750 & 077 leaves 050, so group access alone is enough to fail.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string UserRuntimeFolder()
{
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime))
        return runtime;
    std::string tmp = Env("TMPDIR");
    if (tmp.empty())
        tmp = "/tmp";
    const std::string own = tmp + "/zulclient-" + std::to_string(::getuid());
    if (MakePrivateFolder(own))
        return own;
    const std::string home = Env("HOME");
    if (!home.empty()) {
        const std::string base = home + "/.zulclient";
        ::mkdir(base.c_str(), 0700);
        const std::string run = base + "/run";
        if (MakePrivateFolder(run))
            return run;
    }
    return {};
}

} // namespace zul
