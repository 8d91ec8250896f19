/*
 * Lets the client core open dialogs through abstract views, without knowing the Qt forms behind
 * them. The Make functions at the end build an adapter and hand its ownership to the caller. The
 * core then sets the inputs, calls Execute, which blocks while the form is shown modally, and
 * reads the results back. An adapter keeps its form after it closes, so results can still be read
 * until the adapter is destroyed.
 */
#include "ui/dialogs/coreviews.h"

#include "ui/dialogs/about.h"
#include "ui/dialogs/changehandle.h"
#include "ui/dialogs/password.h"
#include "ui/dialogs/report.h"
#include "ui/dialogs/viewers.h"

#include <QString>

#include <string>
#include <vector>

namespace zul {

namespace {

class TPasswordPromptAdapter : public TZULPasswordPromptView {
public:
    explicit TPasswordPromptAdapter(QWidget *parent) : FForm(parent) {}
    // On anything but OK the caller's string is left as it was.
    bool Execute(std::string &password) override
    {
        FForm.SetPassword("");
        if (FForm.ShowModal() != mrOk)
            return false;
        password = FForm.Password();
        return true;
    }

private:
    TPasswordForm FForm;
};

class TAboutAdapter : public TZULTextDialogView {
public:
    explicit TAboutAdapter(QWidget *parent) : FForm(parent) {}
    void SetCaption(const std::string &caption) override { FForm.setWindowTitle(QString::fromStdString(caption)); }
    void SetVersionLabel(const std::string &text) override { FForm.SetVersionLabel(text); }
    void Execute() override { FForm.ShowModal(); }

private:
    TAboutForm FForm;
};

// One adapter serves all the plain text windows: it takes over whichever TTextViewerForm it is
// given, and the choice is made in MakeTextDialogView.
class TTextViewerAdapter : public TZULTextDialogView {
public:
    explicit TTextViewerAdapter(std::unique_ptr<TTextViewerForm> form) : FForm(std::move(form)) {}
    void SetCaption(const std::string &caption) override { FForm->setWindowTitle(QString::fromStdString(caption)); }
    // Newlines go between lines only, so "a" and "b" become "a\nb" with no trailing break, and an
    // empty list gives an empty text. Each call replaces the whole text passed to the form.
    void SetLines(const std::vector<std::string> &lines) override
    {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i)
                text += '\n';
            text += lines[i];
        }
        FForm->SetText(text);
    }
    void Execute() override { FForm->ShowModal(); }

private:
    std::unique_ptr<TTextViewerForm> FForm;
};

// The form compares the new name with the current one, so it is made when
// the core has handed over the current name.
class TChangeGlobalHandleAdapter : public TZULChangeGlobalHandleView {
public:
    explicit TChangeGlobalHandleAdapter(QWidget *parent) : FParent(parent) {}
    void SetNewHandle(const std::string &handle) override { FHandle = handle; }
    // Before the first Execute this returns the name that was handed in; afterwards it returns
    // what the form holds, even if the user cancelled. Callers should therefore go by the result
    // of Execute.
    std::string NewHandle() const override { return FForm ? FForm->NewHandle() : FHandle; }
    bool Execute() override
    {
        // Every call makes a new form from the current FHandle, replacing the previous one and
        // what was typed there. SetNewHandle must come first, as a later call affects only the
        // next Execute.
        FForm = std::make_unique<TChangeGlobalHandleForm>(FHandle, FParent);
        return FForm->ShowModal() == mrOk;
    }

private:
    // Not used until Execute, so the parent must still exist at that point.
    QWidget *FParent;
    std::string FHandle;
    std::unique_ptr<TChangeGlobalHandleForm> FForm;
};

// The getters read straight from the form's fields, with no copy taken when it closes.
class TReportAdapter : public TZULReportView {
public:
    explicit TReportAdapter(QWidget *parent) : FForm(parent) {}
    void SetReportType(TReportType type) override { FForm.SetReportType(type); }
    bool Execute() override { return FForm.ShowModal() == mrOk; }
    std::string Summary() const override { return FForm.Summary(); }
    std::string Description() const override { return FForm.Description(); }
    std::string Severity() const override { return FForm.SeverityText(); }
    std::string Reproducibility() const override { return FForm.ReproducibilityText(); }
    std::string StepsToReproduce() const override { return FForm.StepsToReproduce(); }
    bool IncludeSystemInfo() const override { return FForm.IncludeSystemInfo(); }

private:
    TReportForm FForm;
};

} // namespace

std::unique_ptr<TZULPasswordPromptView> MakePasswordPromptView(QWidget *parent)
{
    return std::make_unique<TPasswordPromptAdapter>(parent);
}

// The caller must be ready for null, which is the answer to a kind outside the cases listed. The
// about box has its own adapter because it takes a version label, while the other kinds take lines
// of text.
std::unique_ptr<TZULTextDialogView> MakeTextDialogView(TZULTextDialogKind kind, QWidget *parent)
{
    switch (kind) {
    case tdAbout:
        return std::make_unique<TAboutAdapter>(parent);
    case tdChangeHistory:
        return std::make_unique<TTextViewerAdapter>(std::make_unique<TChangeHistoryForm>(parent));
    case tdEULA:
        return std::make_unique<TTextViewerAdapter>(std::make_unique<TEULAForm>(parent));
    case tdWhatsNew:
        return std::make_unique<TTextViewerAdapter>(std::make_unique<TWhatsNewForm>(parent));
    case tdSystemInfo:
        return std::make_unique<TTextViewerAdapter>(std::make_unique<TSystemInfoForm>(parent));
    }
    return nullptr;
}

std::unique_ptr<TZULChangeGlobalHandleView> MakeChangeGlobalHandleView(QWidget *parent)
{
    return std::make_unique<TChangeGlobalHandleAdapter>(parent);
}

std::unique_ptr<TZULReportView> MakeReportView(QWidget *parent)
{
    return std::make_unique<TReportAdapter>(parent);
}

} // namespace zul
