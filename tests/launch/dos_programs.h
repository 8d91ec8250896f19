// The small DOS programs the tests assemble (tests/dos/*.asm) and run in
// Debian's DOSBox.
#pragma once

#include "tests/support/dosbox_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zul::test {

// True when DOSBox is there and the program was assembled; path is where it
// is, why says what is missing.
inline bool DOSProgramReady(const std::string &name, std::string &path, std::string &why)
{
    path = std::string(ZUL_DOS_PROGRAM_DIR) + "/" + name;
    if (!DOSBoxAvailable(&why))
        return false;
    if (!std::filesystem::exists(path)) {
        why = "nasm not installed: " + name + " was not assembled";
        return false;
    }
    return true;
}

inline bool IsCIRun()
{
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

} // namespace zul::test

// Skips the test when the program cannot run here; fails it in CI.
#define ZUL_REQUIRE_DOS_PROGRAM(name, path)                                                                       \
    std::string path;                                                                                             \
    if (std::string why_; !::zul::test::DOSProgramReady(name, path, why_)) {                                      \
        if (::zul::test::IsCIRun())                                                                               \
            FAIL() << why_;                                                                                       \
        GTEST_SKIP() << why_;                                                                                     \
    }
