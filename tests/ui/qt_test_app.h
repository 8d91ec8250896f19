// The application object of a GUI test program: made before the first test
// on the offscreen platform, freed after the last.
#pragma once

#include "core/clientconfig.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace zul::test {

class TQtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "zul_ui_test";
        static char *argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QApplication> FApp;
};

inline const bool kQtTestEnvironment = (::testing::AddGlobalTestEnvironment(new TQtTestEnvironment), true);

// A settings object over a temporary folder.
struct TTestPaths {
    static TZULClientConfigPaths In(const std::string &dir)
    {
        TZULClientConfigPaths paths;
        paths.ProfileDir = dir + "/home";
        paths.ProgramDir = dir + "/program";
        paths.ProgramDataDir = dir + "/etc";
        return paths;
    }
};

} // namespace zul::test
