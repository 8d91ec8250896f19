/*
 * Turns the user's colour settings and the application palette into the colours each widget shows.
 * A recursive walk over a form sorts every child widget into a kind, works out its font and
 * background colour from the settings, and stores them as dynamic properties on the widget. Each
 * colour written this way rebuilds the widget's palette from those properties, so the properties
 * are the state and the palette only reflects it. System colours are looked up in the palette at
 * the moment of use, so a form has to be walked again after a style or settings change. Hint edits
 * carry a helper object that watches focus, keys and text; the walk recognises them by their tag
 * and greys their hint again.
 */
#include "ui/colors.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBox>

#include <algorithm>
#include <atomic>

namespace zul {

namespace {

// Not owned. The atomic covers only the pointer, not the settings behind it, so whoever sets it
// must put null back before those settings are destroyed.
std::atomic<const TZULClientConfig *> GActiveConfig{nullptr};

const char *const kFontColorProp = "FontColor";
const char *const kColorProp = "Color";
const char *const kForeColorProp = "ForeColor";
const char *const kStyleElementsProp = "StyleElements";
const char *const kTagProp = "Tag";

// The palette role that paints each system colour, by its index.
QPalette::ColorRole SystemColorRole(unsigned index, QPalette::ColorGroup &group)
{
    // The caller passes group uninitialised, so it is set here first; only the two grey system
    // colours below switch it to Disabled.
    group = QPalette::Active;
    switch (index) {
    case 0: return QPalette::Mid;               // scroll bar
    case 1: return QPalette::Dark;              // desktop
    case 2: return QPalette::Highlight;         // active caption
    case 3: return QPalette::Mid;               // inactive caption
    case 4: return QPalette::Window;            // menu
    case 5: return QPalette::Base;              // window
    case 6: return QPalette::Shadow;            // window frame
    case 7: return QPalette::WindowText;        // menu text
    case 8: return QPalette::Text;              // window text
    case 9: return QPalette::HighlightedText;   // caption text
    case 10:
    case 11: return QPalette::Button;           // borders
    case 12: return QPalette::Dark;             // application workspace
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Dark;             // button shadow
    case 17: group = QPalette::Disabled; return QPalette::Text; // grey text
    case 18: return QPalette::ButtonText;
    case 19: group = QPalette::Disabled; return QPalette::WindowText; // inactive caption text
    case 20: return QPalette::Light;            // button highlight
    case 21: return QPalette::Shadow;           // 3D dark shadow
    case 22: return QPalette::Midlight;         // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;             // hot light
    case 27: return QPalette::Highlight;        // gradient active caption
    case 28: return QPalette::Mid;              // gradient inactive caption
    case 29: return QPalette::Highlight;        // menu highlight
    case 30: return QPalette::Window;           // menu bar
    // Index 25 and everything above 30 end here, so an unknown system colour still gives a usable
    // background.
    default: return QPalette::Window;
    }
}

// The whole top byte must be $FF: clBtnFace (0xFF00000F) passes, clGray (0x00808080) does not.
bool IsSystemColor(TColor color) { return (color & 0xFF000000u) == 0xFF000000u; }

void SetPaletteRole(QPalette &p, QPalette::ColorRole role, const QColor &c)
{
    // Disabled controls keep the style's disabled look.
    p.setColor(QPalette::Active, role, c);
    // Without the inactive group the colour would change as soon as the window lost the focus.
    p.setColor(QPalette::Inactive, role, c);
}

bool IsPanel(const QWidget *w)
{
    // The excluded classes all derive from QFrame in Qt, so a plain cast would take labels, lists
    // and splitters for panels.
    return qobject_cast<const QFrame *>(w) && !qobject_cast<const QLabel *>(w) &&
           !qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QStackedWidget *>(w) &&
           !qobject_cast<const QSplitter *>(w) && !qobject_cast<const QToolBox *>(w) &&
           !qobject_cast<const QLCDNumber *>(w);
}

// Shows a widget's own colours through its palette.
void RefreshPalette(QWidget *w)
{
    // Starts from the present palette, so roles for which the widget has no colour of its own stay
    // as they are.
    QPalette p = w->palette();
    const QVariant font = w->property(kFontColorProp);
    if (font.isValid()) {
        const QColor c = TColorToQColor(font.toUInt());
        // Widgets draw their text with different roles: edits and lists use Text, labels
        // WindowText, buttons ButtonText. Setting all three spares a case for each kind.
        SetPaletteRole(p, QPalette::Text, c);
        SetPaletteRole(p, QPalette::WindowText, c);
        SetPaletteRole(p, QPalette::ButtonText, c);
    }
    const QVariant back = w->property(kColorProp);
    if (back.isValid()) {
        const QColor c = TColorToQColor(back.toUInt());
        // The background role depends on what the widget paints with: a combo box needs Button for
        // the closed box as well as Base, a panel is filled from Window, and edits, memos and
        // lists use Base.
        if (qobject_cast<QProgressBar *>(w)) {
            SetPaletteRole(p, QPalette::Base, c);
            SetPaletteRole(p, QPalette::Window, c);
        } else if (qobject_cast<QComboBox *>(w)) {
            SetPaletteRole(p, QPalette::Base, c);
            SetPaletteRole(p, QPalette::Button, c);
        } else if (IsPanel(w)) {
            SetPaletteRole(p, QPalette::Window, c);
        } else {
            SetPaletteRole(p, QPalette::Base, c);
        }
    }
    // A progress bar draws its filled part with Highlight; ApplyXPBarTheme is what sets this
    // property.
    const QVariant fore = w->property(kForeColorProp);
    if (fore.isValid())
        SetPaletteRole(p, QPalette::Highlight, TColorToQColor(fore.toUInt()));
    w->setPalette(p);
    // A plain frame does not paint its own background, so without auto-fill the parent would show
    // through and the Window colour would have no effect.
    if (back.isValid() && (IsPanel(w) || qobject_cast<QProgressBar *>(w)))
        w->setAutoFillBackground(true);
}

// Controls whose inner widgets are parts of the control itself, not
// controls of the form: the colouring does not descend into them.
bool IsLeafKind(int kind)
{
    // A spin box, for example, counts as an edit box and holds a line edit of its own, which must
    // not be coloured a second time. Group boxes, panels, tabs, status bars and ckNone are
    // containers and are descended into.
    switch (kind) {
    case ckLists:
    case ckMemos:
    case ckDropdowns:
    case ckEditBoxes:
    case ckLabels:
    case ckCheckboxes:
    case ckRadioButtons:
    case ckButtons:
        return true;
    default:
        return false;
    }
}

QString Trimmed(const QString &s) { return s.trimmed(); }

// The five handlers of a hint edit, as one object living inside the edit.
class TZULEditHint : public QObject {
public:
    // The edit is the parent, so the helper is freed with it. The object name is how
    // InstallEditHint finds it again.
    TZULEditHint(QLineEdit *edit, const TZULClientConfig *config) : QObject(edit), FEdit(edit), FConfig(config)
    {
        setObjectName(QStringLiteral("zulEditHint"));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this] { EditHintChange(); });
    }
    void SetConfig(const TZULClientConfig *config) { FConfig = config; }

protected:
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (obj != FEdit)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            // Let the edit take the focus (it may select all), then place the caret.
            static_cast<QObject *>(FEdit)->event(event);
            EditHintEnter();
            // The edit has already handled the event through the direct call above; returning
            // false would deliver it a second time.
            return true;
        case QEvent::MouseButtonRelease:
            static_cast<QObject *>(FEdit)->event(event);
            EditHintEnter(); // the click handler runs the enter handler
            return true;
        case QEvent::FocusOut:
            static_cast<QObject *>(FEdit)->event(event);
            EditHintExit();
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // With the caret in front of the hint, Delete would eat its first letter, and Return
            // would signal the hint as if it were entered text. Once real text is there, these
            // keys pass through.
            if ((key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter) && ShowsHint()) {
                event->accept();
                return true; // swallowed
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    bool ShowsHint() const
    {
        // The text alone decides here, not the colour; surrounding blanks and case do not matter.
        return Trimmed(FEdit->text()).compare(QLatin1String(kChatInputHint), Qt::CaseInsensitive) == 0;
    }

    void ShowHint()
    {
        SetControlFontColor(FEdit, GetColor(clGray));
        FEdit->setText(QLatin1String(kChatInputHint));
    }

    void EditHintChange()
    {
        const QString text = FEdit->text();
        // Emptying the edit brings the hint back at once, even while it has the focus.
        if (Trimmed(text).isEmpty()) {
            ShowHint(); // runs this handler again, which finds the hint itself
            return;
        }
        const QLatin1String hint(kChatInputHint);
        // Grey marks the hint state, so a message in the normal colour that happens to contain the
        // hint's words is left alone. Example: typing "h" before the 17-character hint gives 18
        // characters that still contain it, and "h" remains.
        if (ControlFontColor(FEdit) == GetColor(clGray) && text.size() != hint.size() &&
            text.contains(hint, Qt::CaseSensitive)) {
            // The user typed into the hint: keep only what was typed.
            SetControlFontColor(FEdit, FConfig ? KindFontColor(*FConfig, ckEditBoxes) : GetColor(clWindowText));
            QString rest = text;
            rest.remove(hint, Qt::CaseInsensitive);
            // Runs this handler again, so the normal colour had to be set before. If only a blank
            // was typed, the rest is blank, the nested call shows the grey hint again, and a
            // colour set afterwards would paint that hint as normal text.
            FEdit->setText(rest);
            // Measured on the edit's text, not on rest, because the nested call may have put the
            // hint back.
            FEdit->setCursorPosition(static_cast<int>(FEdit->text().size()));
        }
    }

    void EditHintEnter()
    {
        // The caret goes in front and nothing stays selected, so the next typed character lands
        // before an intact hint, the form EditHintChange can take apart.
        if (ShowsHint()) {
            FEdit->deselect();
            FEdit->setCursorPosition(0);
        }
    }

    void EditHintExit()
    {
        // Covers text that is blank without a change signal having come, such as an edit that was
        // already empty when the helper was installed.
        if (Trimmed(FEdit->text()).isEmpty())
            ShowHint();
    }

    QLineEdit *FEdit;
    // Not owned, and read on later keystrokes, so the settings must outlive the edit or be
    // replaced through SetConfig. Null falls back to the window text colour.
    const TZULClientConfig *FConfig;
};

TZULEditHint *InstallEditHint(const TZULClientConfig &config, QLineEdit *edit)
{
    // Keeps one helper per edit however often a form is recoloured; a second would run every
    // handler twice. The helper class has no meta-object of its own, so the name alone identifies
    // it, and no other direct child of an edit may use that name.
    if (auto *hint = edit->findChild<TZULEditHint *>(QStringLiteral("zulEditHint"), Qt::FindDirectChildrenOnly)) {
        hint->SetConfig(&config);
        return hint;
    }
    return new TZULEditHint(edit, &config);
}

} // namespace

void SetActiveClientConfig(const TZULClientConfig *config) { GActiveConfig = config; }
const TZULClientConfig *ActiveClientConfig() { return GActiveConfig; }

QColor TColorToQColor(TColor color)
{
    if (IsSystemColor(color))
        color = GetColor(color);
    // Red is the lowest byte: 0x291A0A becomes red 10, green 26, blue 41.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

TColor QColorToTColor(const QColor &color)
{
    // Alpha is dropped and the top byte stays zero, so the result can never be taken for a system
    // colour.
    return static_cast<TColor>(color.red()) | (static_cast<TColor>(color.green()) << 8) |
           (static_cast<TColor>(color.blue()) << 16);
}

TColor GetColor(TColor color)
{
    if (!IsSystemColor(color))
        return color;
    QPalette::ColorGroup group;
    // The low three bytes are the index: clBtnFace gives 15, which is the Button role. The palette
    // is read on each call, so a resolved value goes stale when the style changes.
    const QPalette::ColorRole role = SystemColorRole(color & 0x00FFFFFFu, group);
    return QColorToTColor(QGuiApplication::palette().color(group, role));
}

TColor GetFontColor(const TZULClientConfig &config, bool change, bool custom, TColor customColor)
{
    // The master switch, the font switch and the kind's bit must all be on; if one is off, the
    // style's text colour applies. A colour from the settings is returned unresolved and may still
    // be a system colour, which TColorToQColor resolves when it is shown.
    if (config.CustomControlColors && config.CustomFontColor && change)
        return custom ? customColor : config.FontColor;
    return GetColor(clWindowText);
}

TColor GetBackgroundColor(const TZULClientConfig &config, bool change, bool useDefaultColor, TColor defaultColor,
                          bool custom, TColor customColor)
{
    if (config.CustomControlColors && config.CustomBackgroundColor && change)
        return custom ? customColor : config.BackgroundColor;
    // Without an override the caller's default is used if it gave one, otherwise the window
    // colour, both resolved through the style.
    return GetColor(useDefaultColor ? defaultColor : clWindow);
}

TColor KindFontColor(const TZULClientConfig &config, int kind)
{
    // kind indexes the masks and colour sets, so ckNone (-1) has to be filtered out beforehand, as
    // ApplyControlColors does.
    return GetFontColor(config, config.FontColorControls.GetBit(kind), config.CustomFontColorControls.GetBit(kind),
                        config.CustomControlFontColors.GetColor(kind));
}

TColor KindBackgroundColor(const TZULClientConfig &config, int kind)
{
    // The 0 is not a colour in use: with useDefaultColor false, the fallback is the window colour.
    return GetBackgroundColor(config, config.BackgroundColorControls.GetBit(kind), false, 0,
                              config.CustomBackgroundColorControls.GetBit(kind),
                              config.CustomControlBackgroundColors.GetColor(kind));
}

int ControlKind(const QWidget *w)
{
    if (!w)
        return ckNone;
    // First match wins, in this order.
    if (qobject_cast<const QComboBox *>(w))
        return ckDropdowns;
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return ckEditBoxes;
    if (qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w))
        return ckMemos;
    if (qobject_cast<const QAbstractItemView *>(w))
        return ckLists;
    if (qobject_cast<const QCheckBox *>(w))
        return ckCheckboxes;
    if (qobject_cast<const QRadioButton *>(w))
        return ckRadioButtons;
    if (qobject_cast<const QLabel *>(w))
        return ckLabels;
    if (qobject_cast<const QGroupBox *>(w))
        return ckGroupBoxes;
    if (IsPanel(w))
        return ckPanels;
    if (qobject_cast<const QTabWidget *>(w))
        return ckTabs;
    if (qobject_cast<const QPushButton *>(w))
        return ckButtons;
    if (qobject_cast<const QStatusBar *>(w))
        return ckStatusBars;
    // Plain container widgets end here: they take no colour, but the colouring still descends into
    // them.
    return ckNone;
}

namespace {

void SetColorProperty(QWidget *control, const char *property, TColor color)
{
    // Stored as given and resolved only while the palette is rebuilt, so a system colour keeps its
    // meaning in the property.
    control->setProperty(property, QVariant::fromValue<uint>(color));
    RefreshPalette(control);
}

TColor ColorProperty(const QWidget *control, const char *property, TColor unset)
{
    const QVariant v = control->property(property);
    return v.isValid() ? v.toUInt() : unset;
}

} // namespace

void SetControlFontColor(QWidget *control, TColor color) { SetColorProperty(control, kFontColorProp, color); }

TColor ControlFontColor(const QWidget *control) { return ColorProperty(control, kFontColorProp, GetColor(clWindowText)); }

void SetControlColor(QWidget *control, TColor color) { SetColorProperty(control, kColorProp, color); }

TColor ControlColor(const QWidget *control) { return ColorProperty(control, kColorProp, GetColor(clWindow)); }

// Tells a colour that was set from the fallback, which ControlColor cannot do when both have the
// same value.
bool ControlHasColor(const QWidget *control) { return control->property(kColorProp).isValid(); }

void SetStyleElements(QWidget *control, int elements) { control->setProperty(kStyleElementsProp, elements); }

int StyleElements(const QWidget *control)
{
    const QVariant v = control->property(kStyleElementsProp);
    // A widget never coloured yields 1 + 2 + 4 = 7: the style paints all of it.
    return v.isValid() ? v.toInt() : (seFont | seClient | seBorder);
}

// A missing property reads as 0, so an unmarked panel counts as untagged.
int ControlTag(const QWidget *control) { return control->property(kTagProp).toInt(); }
void SetControlTag(QWidget *control, int tag) { control->setProperty(kTagProp, tag); }

void ApplyControlColors(const TZULClientConfig &config, QWidget *control, const std::vector<QWidget *> &ignore)
{
    if (!control)
        return;
    const QObjectList children = control->children(); // a copy: colouring may add helper objects
    for (QObject *obj : children) {
        auto *child = qobject_cast<QWidget *>(obj);
        if (!child || child->isWindow()) // owned windows and pop-ups are not part of this form
            continue;
        const int kind = ControlKind(child);
        if (kind != ckNone && std::find(ignore.begin(), ignore.end(), child) == ignore.end()) {
            bool fontChanged = config.FontColorControls.GetBit(kind);
            bool backgroundChanged = false;
            // Done even when the kind's bit is off, so that switching an override off brings back
            // the style's text colour.
            SetControlFontColor(child, KindFontColor(config, kind));
            // Relies on the order of the enum: lists, memos, dropdowns and edit boxes are 0 to 3.
            // A kind inserted between them would get a background too.
            if (kind >= ckLists && kind <= ckEditBoxes) {
                backgroundChanged = config.BackgroundColorControls.GetBit(kind);
                SetControlColor(child, KindBackgroundColor(config, kind));
            } else if (kind == ckPanels) {
                // Only tagged panels get a background of their own: the button face colour, or the
                // user's when the panel override is on. Other panels are left as they are.
                const bool tagged = ControlTag(child) > 0;
                backgroundChanged = config.BackgroundColorControls.GetBit(ckPanels) && tagged;
                if (tagged)
                    SetControlColor(child, GetBackgroundColor(config, backgroundChanged, true, clBtnFace,
                                                              config.CustomBackgroundColorControls.GetBit(ckPanels),
                                                              config.CustomControlBackgroundColors.GetColor(ckPanels)));
            }
            // The font colour set above has just overwritten the hint's grey, so hint edits, known
            // by their tag, need it back.
            if (auto *edit = qobject_cast<QLineEdit *>(child); edit && ControlTag(edit) == static_cast<int>(clGray)) {
                const QString text = Trimmed(edit->text());
                if (text.isEmpty() || text.compare(QLatin1String(kChatInputHint), Qt::CaseInsensitive) == 0) {
                    SetupChatInputControl(config, edit);
                } else {
                    // Keep what the user has typed and not sent yet; the
                    // hint comes back when the edit is emptied.
                    InstallEditHint(config, edit);
                }
            }
            // Works out what the style still paints. A list with font and background overrides on
            // starts at 1 + 4 + 2 = 7, loses seFont and seClient, and ends at 4, the border alone.
            int elements = seFont | seBorder;
            if (!qobject_cast<QLineEdit *>(child) && !qobject_cast<QPlainTextEdit *>(child))
                elements |= seClient;
            if (fontChanged && config.CustomFontColor)
                elements &= ~seFont;
            // These kinds got no background above, so the style goes on painting their client
            // area.
            const bool noClientKind = kind == ckLabels || kind == ckGroupBoxes || kind == ckCheckboxes ||
                                      kind == ckRadioButtons || kind == ckButtons || kind == ckTabs ||
                                      kind == ckStatusBars;
            if (config.CustomBackgroundColor && !noClientKind && backgroundChanged)
                elements &= ~seClient;
            SetStyleElements(child, elements);
        }
        // Outside the ignore test on purpose: an ignored container keeps its look while the
        // controls in it are still coloured.
        if (!IsLeafKind(kind))
            ApplyControlColors(config, child, ignore);
    }
}

void ApplyXPBarTheme(const TZULClientConfig &config, QProgressBar *gauge, QLabel *userInfo)
{
    // The defaults in blue-green-red order: a dark blue back (red 10, green 26, blue 41) and a
    // green fore (red 17, green 204, blue 31), with a white label.
    TColor back = 0x291A0A;
    TColor fore = 0x1FCC11;
    TColor label = clWhite;
    if (config.CustomControlColors) {
        if (config.CustomFontColor && config.FontColorControls.GetBit(ckXPBar))
            label = config.CustomFontColorControls.GetBit(ckXPBar) ? config.CustomControlFontColors.GetColor(ckXPBar)
                                                                    : config.FontColor;
        if (config.CustomBackgroundColor) {
            // The filled part changes only with a colour of its own. The global background colour
            // is used for the back alone; given to both, it would make the filled part invisible.
            if (config.BackgroundColorControls.GetBit(ckXPBar) && config.CustomBackgroundColorControls.GetBit(ckXPBar))
                fore = config.CustomControlBackgroundColors.GetColor(ckXPBar);
            if (config.BackgroundColorControls.GetBit(ckXPBarBack))
                back = config.CustomBackgroundColorControls.GetBit(ckXPBarBack)
                           ? config.CustomControlBackgroundColors.GetColor(ckXPBarBack)
                           : config.BackgroundColor;
        }
    }
    if (gauge) {
        // Written directly, without a refresh; the SetControlColor call after it rebuilds the
        // palette and shows both colours, so it has to come second.
        gauge->setProperty(kForeColorProp, QVariant::fromValue<uint>(fore));
        SetControlColor(gauge, back);
    }
    if (userInfo)
        SetControlFontColor(userInfo, label);
}

void SetupEditHintControl(const TZULClientConfig &config, QLineEdit *control, const std::string &hint, TColor color)
{
    if (!control)
        return;
    // Installed before the text is set, so the change handler already sees that text. The chat
    // hint passes through it unchanged because its length equals the hint's.
    InstallEditHint(config, control);
    // The hint colour doubles as the mark ApplyControlColors looks for: only an edit tagged clGray
    // is treated as a hint edit when the form is coloured again.
    SetControlTag(control, static_cast<int>(color));
    SetControlFontColor(control, color);
    // Replaces whatever the edit holds, so a caller that must keep typed text has to check first,
    // as ApplyControlColors does.
    control->setText(QString::fromStdString(hint));
}

void SetupChatInputControl(const TZULClientConfig &config, QLineEdit *control)
{
    SetupEditHintControl(config, control, kChatInputHint, clGray);
}

} // namespace zul
