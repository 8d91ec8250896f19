// The prompt for the password of a protected room or server.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <string>

class QLineEdit;

namespace zul {

class TPasswordForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    explicit TPasswordForm(QWidget *parent = nullptr);

    std::string Password() const;
    void SetPassword(const std::string &text);
    // Modal: mrOk or mrCancel.
    TZULModalResult ShowModal();

private:
    QLineEdit *FPasswordEdit;
};

} // namespace zul
