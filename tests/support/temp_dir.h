// Temporary folders for tests, removed with everything in them at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zul::test {

// A folder made as parent/prefix-XXXXXX; Path stays empty when it cannot be
// made.
struct TTempDir {
    std::filesystem::path Path;
    explicit TTempDir(const std::string &prefix = "zul-test", const std::string &parent = "/tmp")
    {
        std::string tmpl = parent + (parent.ends_with('/') ? "" : "/") + prefix + "-XXXXXX";
        if (::mkdtemp(tmpl.data()))
            Path = tmpl;
    }
    ~TTempDir()
    {
        std::error_code ec;
        if (!Path.empty())
            std::filesystem::remove_all(Path, ec);
    }
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;
    // The path of a file or folder inside.
    std::string operator/(const std::string &name) const { return (Path / name).string(); }
};

// The same as a string path, made in $TMPDIR (else /tmp) as zultest-XXXXXX.
class TTempFolder {
public:
    TTempFolder() : FDir("zultest", TempRoot()), FPath(FDir.Path.string()) {}
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;
    const std::string &Path() const { return FPath; }
    // Path() + "/" + name.
    std::string File(const std::string &name) const { return FPath + "/" + name; }

private:
    static std::string TempRoot()
    {
        const char *tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

    TTempDir FDir;
    std::string FPath;
};

} // namespace zul::test
