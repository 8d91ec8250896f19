// Runs the built program the way it starts (ZulProgramMain) from its
// program folder, offscreen, against a stand-in service, with a "user" at
// the keyboard: the login is answered with "zoe"/"pw", every other window
// that opens is noted and closed (a message box with the answer asked for,
// else its default way out).
//
//   TProgramDriver program;
//   program.Prepare(svc, home, chat);   // after svc.Start()
//   int rc = program.Run([](TMainForm &f) { ... });   // File > Exit after it
#pragma once

#include "tests/support/ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/program_user.h"
#include "ui/client_init.h"
#include "ui/main.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zul::test {

class TProgramDriver {
public:
    // The windows the user saw, in order: a dialog's object name, or "box: "
    // and a message box's text.
    static inline std::vector<std::string> Shown;
    // How the user answers the next message box (No, else OK, by default).
    static inline int BoxAnswer = QMessageBox::No;

    // The environment a deployment gives the program, pointing at the
    // stand-in service and, where ngircd is installed, a private chat server:
    // a plain one, or with tlsChat one that speaks TLS only, as the shipped
    // setting expects, with the service's certificate (made as stem.crt and
    // stem.key).
    void Prepare(TStandinService &svc, TTempFolder &home, TNgircd &chat, bool tlsChat = false)
    {
        const std::string programDir = ZUL_PROGRAM_DIR;
        ASSERT_TRUE(std::filesystem::exists(programDir + "/zulclient")) << "no built program in " << programDir;
        if (tlsChat)
            chat.UseCertificate(svc.CAFile(), std::filesystem::path(svc.CAFile()).replace_extension(".key").string());
        else
            setenv("ZUL_CHAT_TLS", "0", 1); // the test's chat server is a plain one
        if (TNgircd::Available() && chat.Start())
            SetDeploymentEnvironment(svc, home, std::to_string(chat.Port()));
        else
            SetDeploymentEnvironment(svc, home, "1"); // nothing listens: the chat stays down
        Hooks.ProgramDir = programDir;
        Hooks.InstanceName = home.File("instance");
        static const bool userStarted = (qAddPreRoutine(&StartUser), true);
        (void)userStarted;
        Shown.clear();
    }

    // What a deployment's environment says, as the stand-in's start script
    // hands it on: the service, its certificate and the chat server's port.
    static void SetDeploymentEnvironment(TStandinService &svc, TTempFolder &home, const std::string &chatPort)
    {
        setenv("HOME", home.Path().c_str(), 1);
        setenv("ZUL_SITE", svc.BaseURL().c_str(), 1);
        setenv("ZUL_UPDATE_SITE", svc.BaseURL().c_str(), 1);
        setenv("ZUL_CA_FILE", svc.CAFile().c_str(), 1);
        setenv("ZUL_CHAT_HOST", "127.0.0.1", 1);
        setenv("ZUL_CHAT_PORT", chatPort.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // One start of the program: body runs with the main window once it is
    // up, then File > Exit ends the program. The program's exit code.
    int Run(std::function<void(TMainForm &)> body)
    {
        bool ran = false;
        Hooks.OnMainWindowReady = [body, &ran](QWidget &w) {
            ran = true;
            auto *form = dynamic_cast<TMainForm *>(&w);
            if (!form) {
                ADD_FAILURE() << "the main window is no TMainForm";
                qApp->quit();
                return;
            }
            body(*form);
            form->findChild<QAction *>("miExit")->trigger();
        };
        static char name[] = "zulclient";
        char *argv[] = {name, nullptr};
        const int rc = ZulProgramMain(1, argv, Hooks);
        EXPECT_TRUE(ran) << "the main window never ran; shown: " << ::testing::PrintToString(Shown);
        return rc;
    }

    TZULProgramHooks Hooks;

private:
    static void AnswerOpenWindows()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal->objectName() == QLatin1String("LoginForm")) {
            AnswerLogin(*modal, "zoe", "pw");
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            Shown.push_back("box: " + box->text().toStdString());
            QAbstractButton *button = box->button(static_cast<QMessageBox::StandardButton>(BoxAnswer));
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
            BoxAnswer = QMessageBox::No;
            return;
        }
        Shown.push_back(modal->objectName().toStdString());
        CloseWindow(*modal);
    }
    // Made with the application object: the user at the keyboard.
    static void StartUser() { StartAnswering(&AnswerOpenWindows); }
};

} // namespace zul::test
