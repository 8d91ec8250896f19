/*
 * Checks how theme settings turn into colours on widgets: which kind a control belongs to, which
 * of the style, global and own colours wins, and which elements the style still paints. TForm
 * supplies a form with nested controls, the colouring is applied to its root, and the results are
 * read back from the colours and element flags kept on each widget, or from its palette.
 * ControlColors holds the settings in a temporary folder. ChatInputHint builds on it and drives a
 * line edit with real focus changes and key presses. Colours are TColor values with red in the
 * lowest byte.
 */
#include "ui/colors.h"

#include "tests/support/temp_dir.h"
#include "tests/ui/qt_test_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>

using namespace zul;

namespace {

// With all three flags set the style paints the whole control. A missing flag means that this part
// is no longer left to the style.
constexpr int kAll = seFont | seClient | seBorder;

// A form with one control of every kind, some inside containers.
struct TForm {
    // Owns every control below it, directly or through a container, so the pointers in W are valid
    // as long as the form lives.
    QWidget Root;
    std::map<std::string, QWidget *> W;

    // Without a parent the control goes directly onto Root. The name is both object name and key
    // in W, so it must be unique: a second control of the same name would replace the first in the
    // map.
    template <class T> T *Add(const std::string &name, QWidget *parent = nullptr)
    {
        auto *w = new T(parent ? parent : &Root);
        w->setObjectName(QString::fromStdString(name));
        W[name] = w;
        return w;
    }

    TForm()
    {
        Add<QTreeWidget>("ListView");
        Add<QListWidget>("ListBox");
        Add<QPlainTextEdit>("Memo");
        Add<QTextEdit>("RichEdit");
        Add<QComboBox>("Combo");
        Add<QLineEdit>("Edit");
        Add<QSpinBox>("Spin");
        Add<QLabel>("Label");
        Add<QCheckBox>("Check");
        Add<QRadioButton>("Radio");
        auto *group = Add<QGroupBox>("Group");
        // Lies one level deeper than its siblings, so it is coloured only if the walk goes into
        // containers.
        Add<QLabel>("LabelInGroup", group);
        // The tag is what makes a frame count as a panel for backgrounds; the untagged "Panel"
        // next to it is there to show the difference.
        SetControlTag(Add<QFrame>("TaggedPanel"), 1);
        Add<QFrame>("Panel");
        Add<QPushButton>("Button");
        auto *tabs = Add<QTabWidget>("Tabs");
        // Made without a parent because addTab takes it over; from then on its label is reachable
        // from Root too.
        auto *page = new QWidget;
        tabs->addTab(page, "Page");
        Add<QLabel>("LabelOnPage", page);
        Add<QStatusBar>("StatusBar");
    }
    // An unknown name throws instead of giving a null widget, so a typing error in a table cannot
    // pass as a control without colour.
    QWidget *operator[](const std::string &name) { return W.at(name); }
};

class ControlColors : public ::testing::Test {
protected:
    // Must be declared before Config, whose initialiser uses the folder's path. The folder is then
    // also removed after Config is gone.
    zul::test::TTempFolder Dir;
    TZULClientConfig Config{nullptr, false, zul::test::TTestPaths::In(Dir.Path())};
};

TEST_F(ControlColors, KindsOfControls)
{
    TForm f;
    // Several widget classes share a kind: a spin box counts as an edit box, and the tree and the
    // list are both lists. The switches in the settings are per kind, so one bit reaches all of
    // its classes.
    const std::map<std::string, int> kinds = {
        {"ListView", ckLists}, {"ListBox", ckLists},     {"Memo", ckMemos},           {"RichEdit", ckMemos},
        {"Combo", ckDropdowns}, {"Edit", ckEditBoxes},   {"Spin", ckEditBoxes},       {"Label", ckLabels},
        {"Check", ckCheckboxes}, {"Radio", ckRadioButtons}, {"Group", ckGroupBoxes},   {"TaggedPanel", ckPanels},
        {"Button", ckButtons},  {"Tabs", ckTabs},         {"StatusBar", ckStatusBars},
    };
    for (const auto &[name, kind] : kinds)
        EXPECT_EQ(ControlKind(f[name]), kind) << name;
    EXPECT_EQ(ControlKind(&f.Root), ckNone);
    EXPECT_EQ(ControlKind(nullptr), ckNone);
}

// One row: settings, then what some controls must show afterwards.
struct TColourCase {
    // The maps list only the controls a row cares about; a control that is not named, or an empty
    // map, is not checked.
    const char *Name;
    std::function<void(TZULClientConfig &)> Set;
    std::map<std::string, TColor> Font;       // expected own font colour
    std::map<std::string, TColor> Background; // expected own background (0xDEAD: not set)
    std::map<std::string, int> Elements;
};

// A marker for "no own background". The loop tests for it first and then asks ControlHasColor, so
// it is never compared as a colour.
constexpr TColor kUnset = 0xDEAD;

TEST_F(ControlColors, ColourRulesByKindAndSettings)
{
    // Resolved through the active style, so the expected values hold whatever palette the test
    // machine has.
    const TColor text = GetColor(clWindowText);
    const TColor window = GetColor(clWindow);
    const TColor face = GetColor(clBtnFace);
    const std::vector<TColourCase> cases = {
        {"defaults: the style's colours, every element styled but the client of edits and memos",
         [](TZULClientConfig &) {},
         {{"Label", text}, {"Edit", text}, {"ListView", text}, {"Button", text}, {"LabelInGroup", text},
          {"LabelOnPage", text}, {"StatusBar", text}},
         {{"ListView", window}, {"Memo", window}, {"Combo", window}, {"Edit", window}, {"TaggedPanel", face},
          {"Panel", kUnset}, {"Label", kUnset}, {"Button", kUnset}},
         {{"Edit", seFont | seBorder}, {"Memo", seFont | seBorder}, {"RichEdit", kAll}, {"ListView", kAll},
          {"Label", kAll}, {"Panel", kAll}}},
        {"font switch without the master switch: style colour, but the style no longer paints the font",
         [](TZULClientConfig &c) {
             // The master switch CustomControlColors is left off. The label's colour therefore
             // stays the style's, yet the font switch and the label bit are enough to drop seFont
             // from its elements. The edit has no bit and keeps seFont.
             c.CustomFontColor = true;
             c.FontColor = 0x0000FF;
             c.FontColorControls.SetBit(ckLabels, true);
         },
         {{"Label", text}, {"Edit", text}},
         {},
         {{"Label", seClient | seBorder}, {"Edit", seFont | seBorder}}},
        {"global font colour for labels",
         [](TZULClientConfig &c) {
             // The bit selects the kind, and FontColor applies because labels have no colour of
             // their own. The group box has no bit and stays as it was, though the label inside it
             // changes.
             c.CustomControlColors = c.CustomFontColor = true;
             c.FontColor = 0x0000FF;
             c.FontColorControls.SetBit(ckLabels, true);
         },
         {{"Label", 0x0000FF}, {"LabelInGroup", 0x0000FF}, {"LabelOnPage", 0x0000FF}, {"Edit", text},
          {"Group", text}},
         {},
         {{"Label", seClient | seBorder}, {"Group", kAll}}},
        {"own colours per kind; untagged panels keep the style",
         [](TZULClientConfig &c) {
             c.CustomControlColors = c.CustomFontColor = c.CustomBackgroundColor = true;
             // Each kind gets a different colour, so a mix-up of two kinds shows at once. The
             // expected values also fix the numbering: the label's 0x104 is 0x100 + 4, so ckLabels
             // must be 4, and the status bar's 0x10B makes its kind 11. Font and background use
             // separate ranges to tell those two apart as well.
             for (int k = 0; k < 15; ++k) {
                 c.FontColorControls.SetBit(k, true);
                 c.CustomFontColorControls.SetBit(k, true);
                 c.CustomControlFontColors.SetColor(k, 0x100 + k);
                 c.BackgroundColorControls.SetBit(k, true);
                 c.CustomBackgroundColorControls.SetBit(k, true);
                 c.CustomControlBackgroundColors.SetColor(k, 0x200 + k);
             }
         },
         {{"ListView", 0x100}, {"Memo", 0x101}, {"Combo", 0x102}, {"Spin", 0x103}, {"Label", 0x104},
          {"Check", 0x105}, {"Radio", 0x106}, {"Group", 0x107}, {"TaggedPanel", 0x108}, {"Button", 0x109},
          {"Tabs", 0x10A}, {"StatusBar", 0x10B}},
         {{"ListView", 0x200}, {"Memo", 0x201}, {"Combo", 0x202}, {"Edit", 0x203}, {"TaggedPanel", 0x208},
          {"Panel", kUnset}, {"Label", kUnset}, {"Group", kUnset}},
         {{"ListView", seBorder}, {"Edit", seBorder}, {"Label", seClient | seBorder}, {"TaggedPanel", seBorder},
          {"Panel", seClient | seBorder}, {"Button", seClient | seBorder}}},
        {"global background colour, not for kinds without one",
         [](TZULClientConfig &c) {
             // Lists have no bit here and keep the window colour. A kind that takes the background
             // loses seClient, which leaves the spin box with seFont and seBorder.
             c.CustomControlColors = c.CustomBackgroundColor = true;
             c.BackgroundColor = 0x00FF00;
             c.BackgroundColorControls.SetBit(ckEditBoxes, true);
             c.BackgroundColorControls.SetBit(ckPanels, true);
         },
         {},
         {{"Edit", 0x00FF00}, {"Spin", 0x00FF00}, {"TaggedPanel", 0x00FF00}, {"ListView", window}},
         {{"Spin", seFont | seBorder}, {"ListView", kAll}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row starts from new settings and a new form, so neither switches nor colours of an
        // earlier row can carry over.
        TZULClientConfig config(nullptr, false, zul::test::TTestPaths::In(Dir.Path()));
        c.Set(config);
        TForm f;
        ApplyControlColors(config, &f.Root);
        for (const auto &[name, color] : c.Font)
            EXPECT_EQ(ControlFontColor(f[name]), color) << name;
        for (const auto &[name, color] : c.Background) {
            if (color == kUnset)
                EXPECT_FALSE(ControlHasColor(f[name])) << name;
            else
                EXPECT_EQ(ControlColor(f[name]), color) << name;
        }
        for (const auto &[name, elements] : c.Elements)
            EXPECT_EQ(StyleElements(f[name]), elements) << name;
    }
}

TEST_F(ControlColors, ColoursReachThePalette)
{
    Config.CustomControlColors = Config.CustomFontColor = Config.CustomBackgroundColor = true;
    Config.FontColor = 0x0000FF;     // red
    Config.BackgroundColor = 0xFF0000; // blue
    Config.FontColorControls.SetBit(ckEditBoxes, true);
    Config.BackgroundColorControls.SetBit(ckEditBoxes, true);
    Config.BackgroundColorControls.SetBit(ckPanels, true);
    TForm f;
    ApplyControlColors(Config, &f.Root);
    // An edit paints its background from the Base role and a panel from Window, so the same
    // setting has to reach different roles.
    EXPECT_EQ(f["Edit"]->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(f["Edit"]->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(f["TaggedPanel"]->palette().color(QPalette::Window), QColor(0, 0, 255));
    // Qt does not fill a child widget with its Window colour unless this is set, so the palette
    // alone would leave the panel's colour unseen.
    EXPECT_TRUE(f["TaggedPanel"]->autoFillBackground());
}

TEST_F(ControlColors, IgnoredControlsAreSkippedButNotWhatTheyHold)
{
    TForm f;
    // The settings are the defaults, but even then colouring writes these properties. A property
    // that is not valid therefore proves that the control was never touched.
    ApplyControlColors(Config, &f.Root, {f["Group"], f["Label"]});
    EXPECT_FALSE(f["Group"]->property("FontColor").isValid());
    EXPECT_FALSE(f["Label"]->property("FontColor").isValid());
    EXPECT_FALSE(f["Group"]->property("StyleElements").isValid());
    // Ignoring the group box skips only the box itself; the walk still goes on to its children.
    EXPECT_TRUE(f["LabelInGroup"]->property("FontColor").isValid());
    EXPECT_TRUE(f["Edit"]->property("FontColor").isValid());
    ApplyControlColors(Config, nullptr); // nothing
}

TEST_F(ControlColors, SystemColoursComeFromTheActiveStyle)
{
    // A plain colour value comes back unchanged; only system colours are looked up.
    EXPECT_EQ(GetColor(0x123456), 0x123456u);
    // The palette belongs to the whole application, so it is saved here and put back at the end,
    // or later tests would see these colours.
    const QPalette saved = QGuiApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Text, QColor(0x12, 0x34, 0x56));
    p.setColor(QPalette::Base, QColor(0xAB, 0xCD, 0xEF));
    QApplication::setPalette(p);
    // Red 0x12 goes to the lowest byte and blue 0x56 to the highest of the three, which turns 12
    // 34 56 into 0x563412.
    EXPECT_EQ(GetColor(clWindowText), 0x563412u);
    EXPECT_EQ(GetColor(clWindow), 0xEFCDABu);
    // With the switches off in the settings, the own colour 0x42 is passed in but not used.
    EXPECT_EQ(GetFontColor(Config, true, true, 0x42), 0x563412u); // overrides off
    EXPECT_EQ(GetBackgroundColor(Config, false, true, clWindowText, false, 0), 0x563412u);
    QApplication::setPalette(saved);
}

TEST_F(ControlColors, ExperienceGauge)
{
    struct TCase {
        const char *Name;
        std::function<void(TZULClientConfig &)> Set;
        TColor Back, Fore, Label;
    };
    // The gauge uses two slots of the per-kind settings: 13 gives its background, 12 gives its bar
    // colour and the label's font colour.
    const std::vector<TCase> cases = {
        {"defaults", [](TZULClientConfig &) {}, 0x291A0A, 0x1FCC11, clWhite},
        {"master switch off", [](TZULClientConfig &c) {
             // Every switch and bit but the master switch is on, and still all three colours are
             // the defaults.
             c.CustomFontColor = c.CustomBackgroundColor = true;
             for (int k : {12, 13}) {
                 c.FontColorControls.SetBit(k, true);
                 c.BackgroundColorControls.SetBit(k, true);
             }
         }, 0x291A0A, 0x1FCC11, clWhite},
        {"global colours: the fore colour never takes the global background", [](TZULClientConfig &c) {
             // Slot 12 has its background bit set as well, but the bar keeps its default: it would
             // otherwise vanish into a gauge of the same global colour.
             c.CustomControlColors = c.CustomFontColor = c.CustomBackgroundColor = true;
             c.FontColor = 0x111111;
             c.BackgroundColor = 0x222222;
             c.FontColorControls.SetBit(12, true);
             c.BackgroundColorControls.SetBit(12, true);
             c.BackgroundColorControls.SetBit(13, true);
         }, 0x222222, 0x1FCC11, 0x111111},
        {"own colours", [](TZULClientConfig &c) {
             c.CustomControlColors = c.CustomFontColor = c.CustomBackgroundColor = true;
             for (int k : {12, 13}) {
                 c.FontColorControls.SetBit(k, true);
                 c.CustomFontColorControls.SetBit(k, true);
                 c.BackgroundColorControls.SetBit(k, true);
                 c.CustomBackgroundColorControls.SetBit(k, true);
             }
             // Three different values show which slot feeds what: the label takes font 12, the bar
             // background 12 and the gauge's background slot 13.
             c.CustomControlFontColors.SetColor(12, 0x333333);
             c.CustomControlBackgroundColors.SetColor(12, 0x444444);
             c.CustomControlBackgroundColors.SetColor(13, 0x555555);
         }, 0x555555, 0x444444, 0x333333},
        {"background switch off: font only", [](TZULClientConfig &c) {
             c.CustomControlColors = c.CustomFontColor = true;
             c.FontColor = 0x111111;
             c.FontColorControls.SetBit(12, true);
             // The bit for slot 13 is set, but CustomBackgroundColor is off, so the gauge keeps
             // its default background.
             c.BackgroundColorControls.SetBit(13, true);
         }, 0x291A0A, 0x1FCC11, 0x111111},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TZULClientConfig config(nullptr, false, zul::test::TTestPaths::In(Dir.Path()));
        c.Set(config);
        QProgressBar gauge;
        QLabel label;
        ApplyXPBarTheme(config, &gauge, &label);
        EXPECT_EQ(ControlColor(&gauge), c.Back);
        // The filled part of the bar is painted from Highlight and the rest from Base, so the
        // palette is checked as well as the stored colour.
        EXPECT_EQ(gauge.palette().color(QPalette::Highlight), TColorToQColor(c.Fore));
        EXPECT_EQ(gauge.palette().color(QPalette::Base), TColorToQColor(c.Back));
        EXPECT_EQ(ControlFontColor(&label), c.Label);
    }
}

// ---------------------------------------------------------------------------
// The chat input's hint.

class ChatInputHint : public ControlColors {
protected:
    void SetUp() override
    {
        // Gives edit boxes a font colour of their own, so typed text at 0x0000AA can be told from
        // the grey of the hint.
        Config.CustomControlColors = Config.CustomFontColor = true;
        Config.FontColorControls.SetBit(ckEditBoxes, true);
        Config.CustomFontColorControls.SetBit(ckEditBoxes, true);
        Config.CustomControlFontColors.SetColor(ckEditBoxes, 0x0000AA);
        Edit = new QLineEdit(&Form);
        // Gives the focus somewhere to go when a test has to leave the chat edit.
        Other = new QLineEdit(&Form);
        auto *layout = new QVBoxLayout(&Form);
        layout->addWidget(Edit);
        layout->addWidget(Other);
        SetupChatInputControl(Config, Edit);
        Form.show();
        // Focus needs a window that is really on screen, so the tests must not start before it is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
    QWidget Form;
    QLineEdit *Edit = nullptr;
    QLineEdit *Other = nullptr;
};

TEST_F(ChatInputHint, TypingReplacesTheHintAndEmptyingBringsItBack)
{
    EXPECT_EQ(Edit->text(), kChatInputHint);
    EXPECT_EQ(ControlFontColor(Edit), clGray);
    // While the hint is shown, the tag holds the hint's colour too, not just the font colour.
    EXPECT_EQ(ControlTag(Edit), static_cast<int>(clGray));

    // A line edit normally selects all its text when reached by Tab. The hint must not be
    // selected, and the cursor has to stand in front of it.
    Edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit->hasFocus(); }));
    EXPECT_EQ(Edit->cursorPosition(), 0);
    EXPECT_FALSE(Edit->hasSelectedText());

    // The first key must replace the hint as a whole, not be inserted before it.
    QTest::keyClick(Edit, Qt::Key_X);
    EXPECT_EQ(Edit->text(), "x");
    EXPECT_EQ(ControlFontColor(Edit), 0x0000AAu); // the edit boxes' font colour
    // The cursor has to end up behind the first letter; if it stayed at 0, typing "yz" next would
    // give "yzx".
    EXPECT_EQ(Edit->cursorPosition(), 1);
    QTest::keyClicks(Edit, "yz");
    EXPECT_EQ(Edit->text(), "xyz");

    // Emptying the edit brings the hint back at once, while it still has the focus.
    Edit->selectAll();
    QTest::keyClick(Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit->text(), kChatInputHint);
    EXPECT_EQ(ControlFontColor(Edit), clGray);
}

TEST_F(ChatInputHint, EnterAndDeleteDoNothingOnTheHint)
{
    QSignalSpy sent(Edit, &QLineEdit::returnPressed);
    Edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit->hasFocus(); }));
    // Enter on the hint must not emit returnPressed, or a listener would take the hint for typed
    // text.
    QTest::keyClick(Edit, Qt::Key_Return);
    QTest::keyClick(Edit, Qt::Key_Delete);
    EXPECT_EQ(Edit->text(), kChatInputHint);
    EXPECT_EQ(sent.count(), 0);

    // Once a real letter is there, Enter works again, so the keys are held back only while the
    // hint is shown.
    QTest::keyClick(Edit, Qt::Key_A);
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(sent.count(), 1);
}

TEST_F(ChatInputHint, LeavingAnEmptyEditShowsTheHint)
{
    Edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit->hasFocus(); }));
    QTest::keyClick(Edit, Qt::Key_A);
    {
        // With signals blocked the edit stays truly empty, so the hint can come back only through
        // the loss of focus. The block ends before the focus moves.
        const QSignalBlocker block(Edit); // emptied without the change handler
        Edit->clear();
    }
    Other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Other->hasFocus(); }));
    EXPECT_EQ(Edit->text(), kChatInputHint);
    EXPECT_EQ(ControlFontColor(Edit), clGray);
}

TEST_F(ChatInputHint, RecolouringKeepsWhatWasTyped)
{
    Edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit->hasFocus(); }));
    QTest::keyClicks(Edit, "hello");
    // Colouring the form again reaches the chat edit as well; it must treat the text as typed and
    // neither replace it nor turn it grey.
    ApplyControlColors(Config, &Form);
    EXPECT_EQ(Edit->text(), "hello");
    EXPECT_EQ(ControlFontColor(Edit), 0x0000AAu);

    Edit->clear(); // the hint comes back, and a second colouring keeps it
    EXPECT_EQ(Edit->text(), kChatInputHint);
    ApplyControlColors(Config, &Form);
    EXPECT_EQ(Edit->text(), kChatInputHint);
    EXPECT_EQ(ControlFontColor(Edit), clGray);
    // However often the form is coloured, there is one hint helper on the edit; a second one would
    // handle each key and focus change again.
    EXPECT_EQ(Edit->findChildren<QObject *>("zulEditHint").size(), 1);
}

} // namespace
