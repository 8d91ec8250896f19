// Control colours: what font and background colour a control of a given kind
// gets from the active window style and the user's colour settings, the
// colouring of a whole form by kind, the experience gauge's colours and the
// grey hint text of the chat input edits.
//
// Colours are TColor values (core/clientconfig.h): a plain colour is
// $00BBGGRR, a value whose top byte is $FF names a system colour, which the
// active window style paints (GetColor).
//
// Forms mark their widgets the way the colouring expects:
// - objectName: the control's name;
// - the dynamic property "Tag" (int): panels (QFrame) with a positive tag
//   take the panels' background colour; an edit whose tag is clGray is a
//   hint edit.
// A widget's own colours are kept in the dynamic properties "FontColor" and
// "Color" (TColor) and shown through its palette.
#pragma once

#include "core/clientconfig.h"

#include <string>
#include <vector>

class QColor;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;

namespace zul {

// System colours (top byte $FF, the low bytes index the system colour) and
// the fixed colours the client uses.
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;

// The kinds of control that take colours; they index the masks and colour
// sets of the settings (TCustomControls::TKind).
enum TZULControlKind : int {
    ckNone = -1,
    ckLists = 0, ckMemos, ckDropdowns, ckEditBoxes, ckLabels, ckCheckboxes, ckRadioButtons, ckGroupBoxes,
    ckPanels, ckButtons, ckTabs, ckStatusBars, ckXPBar, ckXPBarBack, ckListHeaders
};

// The parts of a control the active style paints itself; a part that is
// removed is painted with the control's own colour.
enum TZULStyleElement : int { seFont = 1, seClient = 2, seBorder = 4 };

// The chat input's hint.
inline constexpr const char *kChatInputHint = "Type a message...";

// The settings the application's windows are coloured with: the one client's
// settings while it exists, null otherwise. The style hooks read it.
void SetActiveClientConfig(const TZULClientConfig *config);
const TZULClientConfig *ActiveClientConfig();

// A plain TColor as a QColor and back. A system colour is first resolved
// through the active style (GetColor).
QColor TColorToQColor(TColor color);
TColor QColorToTColor(const QColor &color);

// The active style's value of a colour: a plain colour unchanged, a system
// colour as the style paints it.
TColor GetColor(TColor color);

// The colour rules. change: the kind's override bit; custom: the kind uses
// its own colour customColor instead of the global one.
TColor GetFontColor(const TZULClientConfig &config, bool change, bool custom, TColor customColor);
TColor GetBackgroundColor(const TZULClientConfig &config, bool change, bool useDefaultColor, TColor defaultColor,
                          bool custom, TColor customColor);
// The same for kind k, with its bits and colour entries.
TColor KindFontColor(const TZULClientConfig &config, int kind);
TColor KindBackgroundColor(const TZULClientConfig &config, int kind);

// The colour kind of a widget, ckNone when it takes no colours.
int ControlKind(const QWidget *control);

// A widget's own colours and style elements.
void SetControlFontColor(QWidget *control, TColor color);
TColor ControlFontColor(const QWidget *control);
void SetControlColor(QWidget *control, TColor color);
TColor ControlColor(const QWidget *control);
// True when the control's own background colour was set.
bool ControlHasColor(const QWidget *control);
void SetStyleElements(QWidget *control, int elements);
int StyleElements(const QWidget *control);
int ControlTag(const QWidget *control);
void SetControlTag(QWidget *control, int tag);

// Colours every control below control (not control itself) by kind,
// skipping the controls in ignore (the controls inside them are coloured).
// Nothing for a null control.
void ApplyControlColors(const TZULClientConfig &config, QWidget *control, const std::vector<QWidget *> &ignore = {});

// The experience gauge's fore and back colours and the user label's font.
void ApplyXPBarTheme(const TZULClientConfig &config, QProgressBar *gauge, QLabel *userInfo);

// Makes an edit a hint edit: its text is the hint in the given colour until
// the user types. Only the chat input's hint is recognised by the handlers.
void SetupEditHintControl(const TZULClientConfig &config, QLineEdit *control, const std::string &hint, TColor color);
// The chat input: the hint "Type a message..." in grey.
void SetupChatInputControl(const TZULClientConfig &config, QLineEdit *control);

} // namespace zul
