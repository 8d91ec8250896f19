// What a chat room window and a game room window share: their fonts, and the
// read-only chat text above the input line with the room's status image.
#pragma once

#include <QFont>

class QLabel;
class QPlainTextEdit;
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

} // namespace zul
