/*
 * Builds the question for an invitation and turns a button, Escape or a window close into one
 * answer. Show fills in the text and centres the window. Each way of answering ends in Answer,
 * which takes the first one, hides the window and queues the callback on the event loop. FAnswered
 * is not cleared again, so one form serves one invitation.
 */
#include "ui/dialogs/inviteprompt.h"

#include "ui/dialogs/dialogutils.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/printf.h>

namespace zul {

namespace {

// Only the game room and chat room texts use name; the other two kinds ignore it. A kind outside
// the switch gives an empty prompt.
std::string PromptFor(TZULInviteKind kind, const std::string &nick, const std::string &name)
{
    switch (kind) {
    case ikGameRoom:
        return fmt::sprintf("%s has invited you to join their game room for a game of %s.\n\nWould you like to join?",
                            nick, name);
    case ikFriend:
        return fmt::sprintf("%s has invited you to be their friend.\n\nAccept their request?", nick);
    case ikPrivateChat:
        return fmt::sprintf("%s has invited you to start a private chat session.\n\nAccept their request?", nick);
    case ikChatRoom:
        return fmt::sprintf("%s has invited you to join them in the \"%s\" chat room.\n\nWould you like to join?",
                            nick, name);
    }
    return {};
}

} // namespace

// CustomizeWindowHint drops the default title bar controls and only the title is added back, so
// the buttons are the visible way to answer.
TInvitePromptForm::TInvitePromptForm(std::function<void(bool yes)> onAnswer, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FOnAnswer(std::move(onAnswer))
{
    setObjectName("InvitePromptForm");
    setWindowTitle("Invite");
    setModal(false);
    resize(389, 110);
    FPromptLabel = new QLabel(this);
    FPromptLabel->setObjectName("PromptLabel");
    FPromptLabel->setWordWrap(true);
    auto *yes = new QPushButton("Yes", this);
    yes->setObjectName("btnYes");
    connect(yes, &QPushButton::clicked, this, &TInvitePromptForm::btnYesClick);
    auto *no = new QPushButton("No", this);
    no->setObjectName("btnNo");
    connect(no, &QPushButton::clicked, this, &TInvitePromptForm::btnNoClick);
    QHBoxLayout *buttons = ButtonRow({yes, no});
    auto *top = new QVBoxLayout(this);
    top->addWidget(FPromptLabel, 1);
    top->addLayout(buttons);
}

bool TInvitePromptForm::Show(TZULInviteKind kind, const std::string &caption, const std::string &nick,
                             const std::string &name)
{
    setWindowTitle(QString::fromStdString(caption));
    FPromptLabel->setText(QString::fromStdString(PromptFor(kind, nick, name)));
    // Puts the window's middle on that of the free desktop area. With an area of 1920 by 1040 at
    // the origin and a window of 389 by 110, (959, 519) minus (194, 54) gives (765, 465). Without
    // a screen the position is left alone.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    return true;
}

void TInvitePromptForm::Close()
{
    // Set before close(), because closeEvent runs inside that call and reads the flag.
    FClosing = true;
    close();
}

std::string TInvitePromptForm::PromptText() const { return FPromptLabel->text().toStdString(); }

void TInvitePromptForm::btnYesClick() { Answer(true); }
void TInvitePromptForm::btnNoClick() { Answer(false); }

// The window's own close (Escape, the window manager) counts as No.
void TInvitePromptForm::reject() { Answer(false); }

// A close that Close() did not start is refused here and becomes a No; Answer hides the window
// itself.
void TInvitePromptForm::closeEvent(QCloseEvent *event)
{
    if (!FClosing && !FAnswered) {
        event->ignore();
        Answer(false);
        return;
    }
    QDialog::closeEvent(event);
}

void TInvitePromptForm::Answer(bool yes)
{
    if (FAnswered)
        return;
    // Set before anything else happens, so a second click or a close that follows finds the
    // question settled.
    FAnswered = true;
    hide();
    // The answer frees this window: run it once the click has returned.
    QPointer<TInvitePromptForm> self(this);
    // The callback is copied into the lambda because FOnAnswer would be destroyed with the form
    // while it is still running. The timer belongs to qApp, not the form, so self is checked: if
    // the form is gone by then, the answer is dropped.
    QTimer::singleShot(0, qApp, [self, yes, onAnswer = FOnAnswer] {
        if (self && onAnswer)
            onAnswer(yes);
    });
}

} // namespace zul
