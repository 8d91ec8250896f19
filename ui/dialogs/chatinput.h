// The chat input edit of a chat window: a line edit the client can set up
// with the grey "Type a message..." hint.
#pragma once

#include "core/clientviews.h"

#include <QLineEdit>

namespace zul {

class TChatInputEdit : public QLineEdit, public TZULView {
public:
    explicit TChatInputEdit(QWidget *parent = nullptr) : QLineEdit(parent)
    {
        setObjectName("ChatInput");
        setMaxLength(200);
    }
};

} // namespace zul
