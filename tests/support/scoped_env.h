// Sets an environment variable for the life of the object and puts the old
// value (or its absence) back afterwards.
#pragma once

#include <cstdlib>
#include <string>

namespace zul::test {

class TScopedEnv {
public:
    TScopedEnv(const char *name, const std::string &value) : FName(name)
    {
        const char *old = std::getenv(name);
        FHad = old != nullptr;
        FOld = old ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv()
    {
        if (FHad)
            ::setenv(FName.c_str(), FOld.c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    std::string FName;
    std::string FOld;
    bool FHad;
};

} // namespace zul::test
