// What the user at the keyboard of a running program does with the windows
// that come up: logs in, takes a message box's OK, closes what nobody asked
// for. The program tests and the scripted clients answer through these.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>

namespace zul::test {

// A line on standard output, at once: what a scripted client tells the test
// that runs it.
inline void Say(const std::string &text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Types the account into the login window and presses its OK button.
inline void AnswerLogin(QWidget &loginForm, const QString &user, const QString &password)
{
    loginForm.findChild<QLineEdit *>("UsernameEdit")->setText(user);
    loginForm.findChild<QLineEdit *>("PasswordEdit")->setText(password);
    loginForm.findChild<QPushButton *>("Button1")->click();
}

// A message box's OK where it has one, else its way out.
inline void AnswerOk(QMessageBox &box)
{
    if (QAbstractButton *ok = box.button(QMessageBox::Ok))
        ok->click();
    else
        box.reject();
}

// Leaves a window the way the user would: a dialog is cancelled, any other
// window closed.
inline void CloseWindow(QWidget &window)
{
    if (auto *dialog = qobject_cast<QDialog *>(&window))
        dialog->reject();
    else
        window.close();
}

// A window nobody asked for, told to say ("box: " and a message box's
// text, else "window: " and its object name) and got out of: a message box
// with its OK, any other window closed.
inline void NoteAndClose(QWidget &modal, const std::function<void(const std::string &)> &say)
{
    if (auto *box = qobject_cast<QMessageBox *>(&modal)) {
        say("box: " + box->text().toStdString());
        AnswerOk(*box);
        return;
    }
    say("window: " + modal.objectName().toStdString());
    CloseWindow(modal);
}

// The user at the keyboard, made with the application object: answer
// looks at the open windows every 20 ms.
inline void StartAnswering(void (*answer)())
{
    auto *user = new QTimer(qApp);
    QObject::connect(user, &QTimer::timeout, answer);
    user->start(20);
}

} // namespace zul::test
