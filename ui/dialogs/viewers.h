// The read-only text windows: change history, what's new, system
// information and the licence. One window class with its title, memo name
// and button text.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <string>

class QPlainTextEdit;

namespace zul {

class TTextViewerForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    void SetText(const std::string &text);
    std::string Text() const;
    TZULModalResult ShowModal();

protected:
    TTextViewerForm(const char *formName, const QString &caption, const char *memoName, const QString &button,
                    QWidget *parent);

private:
    QPlainTextEdit *FMemo;
};

class TChangeHistoryForm : public TTextViewerForm {
    Q_OBJECT
public:
    explicit TChangeHistoryForm(QWidget *parent = nullptr);
};

// Stays on top; its caption is set by the opener.
class TWhatsNewForm : public TTextViewerForm {
    Q_OBJECT
public:
    explicit TWhatsNewForm(QWidget *parent = nullptr);
};

class TSystemInfoForm : public TTextViewerForm {
    Q_OBJECT
public:
    explicit TSystemInfoForm(QWidget *parent = nullptr);
};

class TEULAForm : public TTextViewerForm {
    Q_OBJECT
public:
    explicit TEULAForm(QWidget *parent = nullptr);
};

} // namespace zul
