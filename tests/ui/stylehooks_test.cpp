/*
 * Drives the style manager, the style files and the per-widget hooks against a real QApplication,
 * which the included test environment creates before the first fixture builds its widgets. Tests
 * write small JSON styles into a temporary folder, switch to them by name and path, then compare
 * the active name, the loaded names and the resulting colours. The style manager is one shared
 * instance for the whole program, so each fixture brings it back to the plain style before and
 * after a test. The hook tests add a form and a settings object, and must make a style other than
 * the plain one active before they can look up a hook.
 */
#include "ui/StyleManagerHelper.h"
#include "ui/colors.h"
#include "ui/stylehooks.h"

#include "tests/support/temp_dir.h"
#include "tests/ui/qt_test_app.h"

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

using namespace zul;

namespace {

class WindowStyles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Going plain first means that no style is active when the loop unregisters it. "Windows"
        // survives the loop even if it is among the names, since the tests expect it to be loaded
        // from the start.
        SetPlainWindowsStyle();
        for (const std::string &name : TZULStyleManager::Instance().StyleNames())
            UnregisterStyle(name);
        // The files are only written here; nothing is loaded until a test asks for it. Beta leaves
        // out both the base and the text colour, so a style with just a name and one palette entry
        // has to load.
        Alpha = Write("alpha.json", R"({"Name": "Alpha", "Base": "Fusion", "Palette": {"Window": "#102030", "Text": "#e0e0e0"}})");
        Beta = Write("beta.json", R"({"Name": "Beta", "Palette": {"Window": "#405060"}})");
    }
    void TearDown() override { SetPlainWindowsStyle(); }

    std::string Write(const std::string &name, const std::string &text)
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the caller gets the path.
        std::ofstream(Dir.File(name)) << text;
        return Dir.File(name);
    }
    static std::vector<std::string> Loaded() { return TZULStyleManager::Instance().StyleNames(); }
    static std::string Active() { return TZULStyleManager::Instance().ActiveStyleName(); }

    zul::test::TTempFolder Dir;
    std::string Alpha, Beta;
};

using Names = std::vector<std::string>;

TEST_F(WindowStyles, SwitchingUnloadsTheStyleItReplaces)
{
    EXPECT_EQ(Active(), "Windows");
    EXPECT_TRUE(SetStyleFromFile("Alpha", Alpha));
    EXPECT_EQ(Active(), "Alpha");
    EXPECT_EQ(Loaded(), (Names{"Windows", "Alpha"})); // the plain style is never unloaded
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor("#102030"));
    EXPECT_EQ(GetColor(clWindowText), QColorToTColor(QColor("#e0e0e0")));

    EXPECT_TRUE(SetStyleFromFile("Beta", Beta));
    EXPECT_EQ(Active(), "Beta");
    EXPECT_EQ(Loaded(), (Names{"Windows", "Beta"}));

    // The active style again: nothing happens, even with its file gone.
    std::filesystem::remove(Beta);
    // False here means that no switch took place, not that loading failed: the name is compared
    // before the file is opened.
    EXPECT_FALSE(SetStyleFromFile("Beta", Beta));
    EXPECT_EQ(Active(), "Beta");

    SetPlainWindowsStyle();
    EXPECT_EQ(Active(), "Windows");
    EXPECT_EQ(Loaded(), (Names{"Windows"}));
    const QPalette plain = QGuiApplication::palette();
    SetPlainWindowsStyle(); // again: nothing
    EXPECT_EQ(Active(), "Windows");
    EXPECT_EQ(QGuiApplication::palette(), plain);
}

TEST_F(WindowStyles, BadStyleFilesChangeNothing)
{
    ASSERT_TRUE(SetStyleFromFile("Alpha", Alpha));
    // Most rows carry the name Beta, the one requested below, so a refusal must come from the flaw
    // in the row and not from a name mismatch.
    const struct {
        const char *Name;
        std::string File;
    } bad[] = {
        {"missing file", Dir.File("none.json")},
        {"not JSON", Write("junk.json", "not a style")},
        {"no name", Write("noname.json", R"({"Palette": {}})")},
        {"unknown widget style", Write("base.json", R"({"Name": "Beta", "Base": "NoSuchStyle"})")},
        {"unknown colour role", Write("role.json", R"({"Name": "Beta", "Palette": {"Nope": "#000000"}})")},
        {"bad colour", Write("colour.json", R"({"Name": "Beta", "Palette": {"Window": "#zz"}})")},
        {"the plain style's name", Write("plain.json", R"({"Name": "Windows"})")},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.Name);
        EXPECT_FALSE(SetStyleFromFile("Beta", b.File));
        EXPECT_EQ(Active(), "Alpha");
        // A file refused halfway, such as one with a good name and a bad colour, must not leave
        // its name registered.
        EXPECT_EQ(Loaded(), (Names{"Windows", "Alpha"}));
    }
}

TEST_F(WindowStyles, AStyleFileNamingAnotherStyleIsLoadedButNotActivated)
{
    const std::string gamma = Write("gamma.json", R"({"Name": "Gamma"})");
    // The name inside the file decides what gets registered, the requested name what gets
    // activated. Asking for Delta with a file that says Gamma registers Gamma, finds no Delta and
    // returns false.
    EXPECT_FALSE(SetStyleFromFile("Delta", gamma));
    EXPECT_EQ(Active(), "Windows");
    EXPECT_EQ(Loaded(), (Names{"Windows", "Gamma"}));
    EXPECT_TRUE(SetStyleFromFile("Gamma", gamma)); // already loaded: switched without reading
    EXPECT_EQ(Active(), "Gamma");
}

// ---------------------------------------------------------------------------

class StyleHooks : public WindowStyles {
protected:
    void SetUp() override
    {
        WindowStyles::SetUp();
        RegisterClientStyleHooks();
        // The hooks get a pointer to this fixture's member, so TearDown clears it before the
        // fixture is destroyed.
        SetActiveClientConfig(&Config);
        // The form owns both widgets as their parent and deletes them with itself.
        List = new QTreeWidget(&Form);
        Combo = new QComboBox(&Form);
        auto *layout = new QVBoxLayout(&Form);
        layout->addWidget(List);
        layout->addWidget(Combo);
    }
    void TearDown() override
    {
        SetActiveClientConfig(nullptr);
        WindowStyles::TearDown();
    }
    void ShowForm()
    {
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        QCoreApplication::processEvents();
    }

    // Dir belongs to the base class and is therefore constructed before this initialiser reads its
    // path. Form is declared later and so is destroyed before Config.
    TZULClientConfig Config{nullptr, false, zul::test::TTestPaths::In(Dir.Path())};
    QWidget Form;
    QTreeWidget *List = nullptr;
    QComboBox *Combo = nullptr;
};

TEST_F(StyleHooks, HooksFollowTheSettingsAndRepaintOnlyOnAChange)
{
    // Colours are set up in layers: the general switches, the bits that pick the kinds of control,
    // and for each kind a bit with its own colour.
    Config.CustomControlColors = Config.CustomFontColor = Config.CustomBackgroundColor = true;
    Config.FontColorControls.SetBit(ckListHeaders, true);
    Config.CustomFontColorControls.SetBit(ckListHeaders, true);
    Config.CustomControlFontColors.SetColor(ckListHeaders, 0x0000CC);
    Config.BackgroundColorControls.SetBit(ckLists, true);
    Config.CustomBackgroundColorControls.SetBit(ckLists, true);
    Config.CustomControlBackgroundColors.SetColor(ckLists, 0x00CC00);
    Config.FontColorControls.SetBit(ckDropdowns, true);
    Config.CustomFontColorControls.SetBit(ckDropdowns, true);
    Config.CustomControlFontColors.SetColor(ckDropdowns, 0xCC0000);

    ASSERT_TRUE(SetStyleFromFile("Alpha", Alpha));
    ShowForm();
    ApplyControlColors(Config, &Form);
    QCoreApplication::processEvents();
    TZULStyleHook *listHook = TZULStyleEngine::HookOf(List);
    TZULStyleHook *comboHook = TZULStyleEngine::HookOf(Combo);
    ASSERT_NE(listHook, nullptr);
    ASSERT_NE(comboHook, nullptr);
    // The list's font is the headers' colour, its brush the lists' background.
    EXPECT_EQ(ControlFontColor(List), 0x0000CCu);
    EXPECT_EQ(ControlColor(List), 0x00CC00u);
    EXPECT_EQ(List->palette().color(QPalette::Base), TColorToQColor(0x00CC00));
    EXPECT_EQ(ControlFontColor(Combo), 0xCC0000u);

    // Colours that already match: no repaint, whatever the widget hears.
    const int before = listHook->Repaints();
    List->resize(List->width() + 10, List->height());
    QTest::mouseMove(List);
    List->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(listHook->Repaints(), before);

    // A new list colour, re-applied: one repaint.
    Config.CustomControlBackgroundColors.SetColor(ckLists, 0x00AA00);
    ApplyControlColors(Config, &Form);
    QCoreApplication::processEvents();
    List->update();
    QCoreApplication::processEvents();
    // Going from 0x00CC00 to 0x00AA00 adds one repaint, and the second update adds none because
    // the colours match again.
    EXPECT_EQ(listHook->Repaints(), before + 1);
    EXPECT_EQ(ControlColor(List), 0x00AA00u);

    // The plain style takes the hooks away.
    SetPlainWindowsStyle();
    QCoreApplication::processEvents();
    // The hooks are looked up afresh, as the pointers fetched earlier must not be used once the
    // plain style is active.
    EXPECT_EQ(TZULStyleEngine::HookOf(List), nullptr);
    EXPECT_EQ(TZULStyleEngine::HookOf(Combo), nullptr);
}

TEST_F(StyleHooks, NoHooksUnderThePlainStyleOrWithoutAClient)
{
    ShowForm();
    EXPECT_EQ(TZULStyleEngine::HookOf(List), nullptr);

    SetActiveClientConfig(nullptr);
    // These settings would colour the list if they were read, so the zero repaints below show that
    // the hook ignores a settings object that isn't the active one.
    Config.CustomControlColors = Config.CustomBackgroundColor = true;
    Config.BackgroundColorControls.SetBit(ckLists, true);
    Config.BackgroundColor = 0x0000EE;
    ASSERT_TRUE(SetStyleFromFile("Alpha", Alpha));
    QCoreApplication::processEvents();
    TZULStyleHook *hook = TZULStyleEngine::HookOf(List);
    ASSERT_NE(hook, nullptr);
    List->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(hook->Repaints(), 0);
    EXPECT_FALSE(ControlHasColor(List)); // without a client the hook writes nothing
}

} // namespace
