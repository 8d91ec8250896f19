// The client's own presentation started inside the test: the program's
// start-up, login dialog and main window as TZULClientVCL builds them, with
// the message loop handed to the test, against a deployment file that names
// the stand-in service and the chat server.
//
//   paths = WriteDeployment(dir, svc, chat.Port(), true);
//   StartClientRuntime();
//   client = std::make_unique<TProgramClient>("", false, LoadBuildSettings(paths.ProgramDir), paths);
//   ASSERT_TRUE(StartUpAsZoe(*client, form, [&] { ... }));
//   ...
//   client.reset();
//   StopClientRuntime();
#pragma once

#include "core/clientruntime.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/qt_test_app.h"
#include "ui/client_init.h"
#include "ui/clientvcl.h"
#include "ui/main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zul::test {

class TProgramClient : public TZULClientVCL {
public:
    using TZULClientVCL::TZULClientVCL;
    using TZULClient::StartUp;
    // The message loop is where the user works the window.
    void RunMessageLoop() override
    {
        if (OnMessageLoop)
            OnMessageLoop();
    }
    void Terminate() override { Terminated = true; }
    std::function<void()> OnMessageLoop;
    bool Terminated = false;
};

// Runs the events until done() holds; false when ms passed first.
inline bool PumpUntil(const std::function<bool()> &done, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The deployment as an installation has it: its file beside the program
// names the service, its certificate and the chat server, a plain one or
// one that speaks TLS, as the shipped setting expects. The folders of the
// installation in dir.
inline TZULClientConfigPaths WriteDeployment(const TTempFolder &dir, TStandinService &svc, uint16_t chatPort,
                                             bool plainChat)
{
    TZULClientConfigPaths paths = TTestPaths::In(dir.Path());
    std::filesystem::create_directories(paths.ProfileDir);
    std::filesystem::create_directories(paths.ProgramDir + "/conf");
    std::ofstream(paths.ProgramDir + "/conf/deployment.ini")
        << "[Deployment]\nSite=" << svc.BaseURL() << "\nUpdateSite=" << svc.BaseURL() << "\nCAFile=" << svc.CAFile()
        << "\nChatHost=127.0.0.1\nChatPort=" << chatPort << (plainChat ? "\nChatTLS=0\n" : "\n");
    return paths;
}

// What the program's start-up sets up around the client, and takes down
// after it.
inline void StartClientRuntime()
{
    InstallClientRuntime();
    CreateGUIEventQueue();
    InstallGUIThreadInvoker();
}
inline void StopClientRuntime()
{
    DestroyGUIEventQueue();
    WaitForObjectProcThreads();
    RemoveGUIThreadInvoker();
}

// The user types zoe's account into the login dialog when it comes up.
inline void LogInAsZoe()
{
    WhenShown("LoginForm", [](QWidget *w) {
        QTest::keyClicks(Child<QLineEdit>(w, "UsernameEdit"), "zoe");
        QTest::keyClicks(Child<QLineEdit>(w, "PasswordEdit"), "pw");
        Child<QPushButton>(w, "Button1")->click();
    });
}

// Starts the program, logs in as zoe through its dialog and runs inLoop in
// the message loop, with form the main window the start-up made. Whether
// the start-up reached the message loop.
inline bool StartUpAsZoe(TProgramClient &client, TMainForm *&form, const std::function<void()> &inLoop)
{
    LogInAsZoe();
    bool ran = false;
    client.OnMessageLoop = [&] {
        ran = true;
        form = TMainForm::Of(client);
        ASSERT_NE(form, nullptr);
        inLoop();
    };
    client.StartUp();
    return ran;
}

} // namespace zul::test
