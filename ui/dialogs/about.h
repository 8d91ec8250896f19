// The about box: version, credits, and a second page with the outside
// software the client works with.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <string>

class QLabel;
class QWidget;

namespace zul {

class TAboutForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    void SetVersionLabel(const std::string &text);
    TZULModalResult ShowModal();

public slots:
    // "More" shows the credits of the outside software over the window;
    // "Back" hides them.
    void Button1Click();
    void Button2Click();

private:
    QLabel *AddLogo(QWidget *parent, const QString &name, const QString &text, const QString &url);

    QLabel *FVersionLabel;
    QWidget *FOtherSoftwarePanel;
};

} // namespace zul
