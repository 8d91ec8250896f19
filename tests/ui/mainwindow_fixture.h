// The main window over the client object against the stand-in service, on
// the offscreen platform: a client whose presentation makes the real window,
// answers its questions from the test and records its message boxes.
#pragma once

#include "tests/core/lifecycle_fixture.h"
#include "tests/support/gui_pump.h"
#include "tests/ui/qt_test_app.h"
#include "ui/main.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul::test {

// The window with its questions and web pages answered by the test.
class TTestMainForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    bool Confirm(const std::string &text) override
    {
        Asked.push_back(text);
        return Answer;
    }
    void OpenURL(const std::string &url) override { Opened.push_back(url); }
    // A desktop with a tray unless the test says otherwise.
    bool TrayAvailable() const override { return HasTray; }
    std::vector<std::string> Asked, Opened;
    bool Answer = false;
    bool HasTray = true;
};

class TMainWindowClient : public TZULClient {
public:
    using TZULClient::TZULClient;
    using TZULClient::StartUp;
    using TZULClient::SetMainWindow;

    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { R.Add("box: " + msg); }
    void Terminate() override { R.Add("terminate"); }
    void RunMessageLoop() override
    {
        R.Add("message loop");
        if (OnMessageLoop)
            OnMessageLoop();
    }
    std::unique_ptr<TLoginView> CreateLoginForm() override { return std::make_unique<TFakeLogin>(R, LoginAnswers); }
    std::unique_ptr<TZULMainView> CreateMainWindow() override
    {
        auto form = std::make_unique<TTestMainForm>(*this);
        Form = form.get();
        return form;
    }

    TLifeRecord R;
    std::deque<TLoginAnswer> LoginAnswers;
    std::function<void()> OnMessageLoop;
    TTestMainForm *Form = nullptr;
};

// A window made over a client that did not run its start-up: assigning one
// hands it to its client as the client's main window, reset() closes it.
class TMainFormHolder {
public:
    TMainFormHolder &operator=(std::unique_ptr<TTestMainForm> form)
    {
        reset();
        if (form) {
            FClient = &dynamic_cast<TMainWindowClient &>(form->Client());
            FForm = FClient->SetMainWindow(std::move(form));
            FClient->Form = FForm;
        }
        return *this;
    }
    void reset()
    {
        if (FClient && FClient->MainWindow() == FForm) {
            FClient->Form = nullptr;
            FClient->SetMainWindow(std::unique_ptr<TZULMainView>());
        }
        FClient = nullptr;
        FForm = nullptr;
    }
    TTestMainForm *get() const { return FForm; }
    TTestMainForm *operator->() const { return FForm; }
    TTestMainForm &operator*() const { return *FForm; }
    explicit operator bool() const { return FForm != nullptr; }

private:
    TMainWindowClient *FClient = nullptr;
    TTestMainForm *FForm = nullptr;
};

class MainWindowTest : public LifeCycleTest {
protected:
    void TearDown() override
    {
        form.reset();
        app.reset();
        LifeCycleTest::TearDown();
    }
    void MakeApp() { app = std::make_unique<TMainWindowClient>("", false, Build(), paths); }
    // A window of its own over a client that did not run its start-up.
    TTestMainForm &MakeForm()
    {
        if (!app)
            MakeApp();
        form = std::make_unique<TTestMainForm>(*app);
        return *form;
    }
    static std::vector<std::string> Column(QTreeWidget *list, int column)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.push_back(list->topLevelItem(i)->text(column).toStdString());
        return out;
    }
    static std::vector<std::string> VisibleTabHints(QTabWidget *tabs)
    {
        std::vector<std::string> out;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                out.push_back(tabs->tabToolTip(i).toStdString());
        return out;
    }

    std::unique_ptr<TMainWindowClient> app;
    TMainFormHolder form;
};

} // namespace zul::test
