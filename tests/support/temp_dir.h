// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zul::test {

struct TTempDir {
    std::filesystem::path Path;
    explicit TTempDir(const std::string &prefix = "zul-test")
    {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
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

} // namespace zul::test
