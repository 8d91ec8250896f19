/*
 * Builds and updates the parts that room windows have in common. A window first sets its fonts,
 * passes the returned chat font to AddChatPane and keeps the resulting TChatPane, which the
 * functions for chat lines and room status then take. The struct holds plain pointers to children
 * of the window, so it may be copied freely but must not be used after the window is gone.
 */
#include "ui/dialogs/chatpane.h"

#include "ui/dialogs/chatinput.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/dialogs/dialogutils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zul {

QFont SetRoomWindowFonts(QWidget &window)
{
    QFont font("Arial");
    font.setPointSize(8);
    window.setFont(font);
    QFont chatFont("Courier New");
    // Sized in pixels, unlike the window font in points, so the chat text does not grow with the
    // screen's DPI setting. The style hint asks for another monospaced font where Courier New is
    // absent.
    chatFont.setPixelSize(12);
    chatFont.setFixedPitch(true);
    chatFont.setStyleHint(QFont::Monospace);
    return chatFont;
}

TChatPane AddChatPane(QWidget &window, QVBoxLayout &layout, const QFont &chatFont)
{
    TChatPane pane{};
    pane.Memo = new QPlainTextEdit(&window);
    pane.Memo->setObjectName("ChatMemo");
    pane.Memo->setReadOnly(true);
    pane.Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane.Memo->setFont(chatFont);
    layout.addWidget(pane.Memo, 1);

    auto *inputBar = new QHBoxLayout;
    pane.Input = new TChatInputEdit(&window);
    pane.Input->setFont(chatFont);
    pane.StatusImage = new QLabel(&window);
    pane.StatusImage->setObjectName("RoomStatusImage");
    // Stands until the first ShowRoomStatus replaces both the image and the hint.
    pane.StatusImage->setToolTip("Chat room is not ready");
    pane.StatusImage->setFixedSize(16, 16);
    inputBar->addWidget(pane.Input, 1);
    inputBar->addWidget(pane.StatusImage);
    layout.addLayout(inputBar);
    return pane;
}

void ShowChatLine(const TChatPane &pane, const std::string &line)
{
    AppendLineFollowing(pane.Memo, QString::fromStdString(line));
    // Goes to the bottom for each new line, even when the user has scrolled up to read older text.
    pane.Memo->verticalScrollBar()->setValue(pane.Memo->verticalScrollBar()->maximum());
}

void ShowRoomStatus(const TChatPane &pane, int imageIndex, const std::string &hint)
{
    pane.StatusImage->setPixmap(TChatUserListWidget::ImageIcon(imageIndex).pixmap(16, 16));
    pane.StatusImage->setToolTip(QString::fromStdString(hint));
}

QToolButton *MakeRoomButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setText(caption);
    button->setAutoRaise(true);
    return button;
}

TInviteMenus AddInviteMenus(QMenu &popup)
{
    // Braced initialisers run from left to right, so the game room submenu is added first and
    // lands in GameRooms; the order must match the members of TInviteMenus.
    TInviteMenus menus{popup.addMenu("Invite to Game Room"), popup.addMenu("Invite to Chat Room")};
    menus.GameRooms->setObjectName("pmiInvitetoGameRoom");
    menus.ChatRooms->setObjectName("pmiInvitetoChatRoom");
    menus.GameRooms->setEnabled(false);
    menus.ChatRooms->setEnabled(false);
    return menus;
}

} // namespace zul
