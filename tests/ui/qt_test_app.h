// One offscreen QApplication for the whole test program, made before the
// first test and freed after the last.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

namespace zul::test {

class TQtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        FApp = new QApplication(FArgc, FArgv);
    }
    void TearDown() override
    {
        delete FApp;
        FApp = nullptr;
    }

private:
    int FArgc = 1;
    char FArg0[8] = "uitest";
    char *FArgv[2] = {FArg0, nullptr};
    QApplication *FApp = nullptr;
};

inline ::testing::Environment *const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

} // namespace zul::test
