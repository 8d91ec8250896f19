// What the user at the keyboard of a running program does with the windows
// that come up: logs in, takes a message box's OK, closes what nobody asked
// for. The program tests and the scripted clients answer through these.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace zul::test {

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

} // namespace zul::test
