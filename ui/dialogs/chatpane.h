// What a chat room window and a game room window share: their fonts, their
// bar buttons, the read-only chat text above the input line with the room's
// status image, and the invitation submenus of the player popup.
#pragma once

#include <QFont>
#include <QString>

#include <string>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace zul {

class TChatInputEdit;

// Sets a room window's font; returns the fixed-pitch font of its chat.
QFont SetRoomWindowFonts(QWidget &window);

struct TChatPane {
    QPlainTextEdit *Memo;
    TChatInputEdit *Input;
    QLabel *StatusImage;
};

// Adds the chat text (stretching) and the input row to layout.
TChatPane AddChatPane(QWidget &window, QVBoxLayout &layout, const QFont &chatFont);
// Adds line to the chat text and scrolls to it.
void ShowChatLine(const TChatPane &pane, const std::string &line);
// The room's status image (a player list image) and its hint.
void ShowRoomStatus(const TChatPane &pane, int imageIndex, const std::string &hint);

// A flat button of a room window's bars: a short caption, so the bar keeps
// its width; the hint says the rest.
QToolButton *MakeRoomButton(QWidget *parent, const char *name, const QString &caption, const QString &hint);

// The player popup's "Invite to Game Room" and "Invite to Chat Room"
// submenus, added disabled: the main window fills and enables them.
struct TInviteMenus {
    QMenu *GameRooms;
    QMenu *ChatRooms;
};
TInviteMenus AddInviteMenus(QMenu &popup);

} // namespace zul
