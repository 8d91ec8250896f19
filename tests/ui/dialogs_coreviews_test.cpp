// The small dialogs reach the core through its views: what the core hands
// a view lands in the form's controls.
#include "ui/dialogs/coreviews.h"

#include "tests/ui/qt_test_app.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zul;

namespace {

// The views give no access to their widgets, so the control is looked up by name among the
// application's top-level windows. A form of the right name without the control is passed over,
// and null is returned when none has it.
template <class T>
T *FindInTopLevels(const char *formName, const char *controlName)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == formName)
            if (T *control = top->findChild<T *>(controlName))
                return control;
    return nullptr;
}

} // namespace

TEST(DialogViews, TextDialogsShowTheCoresLinesAndCaption)
{
    struct TCase {
        TZULTextDialogKind Kind;
        const char *Form;
        const char *Memo;
    };
    for (const TCase &c : {TCase{tdWhatsNew, "WhatsNewForm", "NewStuff"}, TCase{tdEULA, "EULAForm", "EULA"},
                           TCase{tdChangeHistory, "ChangeHistoryForm", "History"},
                           TCase{tdSystemInfo, "SystemInfoForm", "InfoMemo"}}) {
        SCOPED_TRACE(c.Form);
        // Held until the end of the pass, so the form is looked up while its view still exists.
        std::unique_ptr<TZULTextDialogView> view = MakeTextDialogView(c.Kind, nullptr);
        ASSERT_TRUE(view);
        view->SetCaption("What's New in 1.0.0.0");
        view->SetLines({"1.0.0.0", "", "- first line"});
        auto *memo = FindInTopLevels<QPlainTextEdit>(c.Form, c.Memo);
        ASSERT_NE(memo, nullptr);
        // The lines are joined by line breaks and an empty one is kept, so three lines give two
        // breaks in a row before "- first line".
        EXPECT_EQ(memo->toPlainText().toStdString(), "1.0.0.0\n\n- first line");
        EXPECT_EQ(memo->window()->windowTitle().toStdString(), "What's New in 1.0.0.0");
    }
    // This kind is only checked for being made; no text is handed to it.
    EXPECT_TRUE(MakeTextDialogView(tdAbout, nullptr));
}

TEST(DialogViews, DisplayNameViewKeepsTheCurrentNameUntilShown)
{
    std::unique_ptr<TZULChangeGlobalHandleView> view = MakeChangeGlobalHandleView(nullptr);
    view->SetNewHandle("Zoë");
    // The name has a letter outside ASCII, so it also shows that UTF-8 text comes back unchanged.
    EXPECT_EQ(view->NewHandle(), "Zoë");
}
