// The one Qt application of a GUI test program, on the offscreen platform.
#pragma once

#include <QApplication>

#include <cstdlib>

namespace zul::test {

inline QApplication &EnsureQtApplication()
{
    static int argc = 1;
    static char name[] = "zul-ui-test";
    static char *argv[] = {name, nullptr};
    if (!qApp)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication *app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    return *static_cast<QApplication *>(QApplication::instance());
}

} // namespace zul::test
