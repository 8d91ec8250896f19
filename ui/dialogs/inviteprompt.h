// The Yes / No prompt of an incoming invitation. It is not modal and stays
// on top; its answer goes to the client, which then closes it.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace zul {

class TInvitePromptForm : public QDialog, public TZULInvitePromptView, public TZULView {
    Q_OBJECT
public:
    // onAnswer receives Yes (true) or No (false), after the button's click
    // has returned, so it may free this window.
    explicit TInvitePromptForm(std::function<void(bool yes)> onAnswer, QWidget *parent = nullptr);

    bool Show(TZULInviteKind kind, const std::string &caption, const std::string &nick,
              const std::string &name) override;
    void Close() override;

    std::string PromptText() const;

public slots:
    void btnYesClick();
    void btnNoClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void Answer(bool yes);

    std::function<void(bool)> FOnAnswer;
    QLabel *FPromptLabel;
    bool FAnswered = false;
    bool FClosing = false;
};

} // namespace zul
