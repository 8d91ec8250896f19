// The dialog for a new display name.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace zul {

class TChangeGlobalHandleForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    // currentHandle: the user's display name now; "Ok" stays disabled for it.
    explicit TChangeGlobalHandleForm(const std::string &currentHandle, QWidget *parent = nullptr);

    std::string NewHandle() const;
    TZULModalResult ShowModal();

public slots:
    void NewHandleChange();

private:
    QString FCurrentHandle;
    QLineEdit *FNewHandle;
    QPushButton *FbtnOk;
};

} // namespace zul
