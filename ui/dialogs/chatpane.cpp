#include "ui/dialogs/chatpane.h"

#include "ui/dialogs/chatinput.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zul {

QFont SetRoomWindowFonts(QWidget &window)
{
    QFont font("Arial");
    font.setPointSize(8);
    window.setFont(font);
    QFont chatFont("Courier New");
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
    pane.StatusImage->setToolTip("Chat room is not ready");
    pane.StatusImage->setFixedSize(16, 16);
    inputBar->addWidget(pane.Input, 1);
    inputBar->addWidget(pane.StatusImage);
    layout.addLayout(inputBar);
    return pane;
}

} // namespace zul
