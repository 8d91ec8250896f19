// The rows of a game's option list: one TGameRoomOptionPanel per option, each
// holding the option's label and its check box, number edit or lists. The
// client object builds the panels into an option area (the room editor's or a
// game room window's); the panels' event methods write the user's choices
// back into the option records and, in a game room window, into the saved
// choices file, so that the next room of the same game starts with them.
//
// The controls here are the model of the widgets: their captions, items,
// selection, enabled state and place. A widget set binds its widgets to them
// through TGameRoomOptionControlView: it mirrors what the model shows, and
// when the user acts it stores the new state in the control and calls the
// control's OnChange (a panel event method or the client's). Changes made by
// the model itself (defaults set on other panels) raise no OnChange.
//
// Option records belong to the option list ("GameOptions" array) they come
// from; panels and controls refer to them and never own them. GUI thread
// only.
#pragma once

#include "foundation/KEZData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zul {

class TGameRoomOptionPanel;
class TGameRoomOptionControl;

// A list item's or an edit's text as a whole decimal number (blanks around
// it allowed); fallback for any other text.
int OptionTextToInt(std::string_view text, int fallback = 0);

// What a widget set attaches to a control to follow it.
class TGameRoomOptionControlView {
public:
    virtual ~TGameRoomOptionControlView() = default;
    // The control's state changed (text, items, selection, enabled, place).
    virtual void ControlChanged(TGameRoomOptionControl & /*control*/) {}
};

enum TGameRoomOptionControlKind { ockLabel, ockCheckBox, ockEdit, ockComboBox };

using TGameRoomOptionControlEvent = std::function<void(TGameRoomOptionControl &sender)>;

// One control on a panel.
class TGameRoomOptionControl {
public:
    TGameRoomOptionControl(TGameRoomOptionPanel &parent, TGameRoomOptionControlKind kind) : FParent(parent), FKind(kind)
    {
    }
    TGameRoomOptionControl(const TGameRoomOptionControl &) = delete;
    TGameRoomOptionControl &operator=(const TGameRoomOptionControl &) = delete;

    TGameRoomOptionPanel &Parent() const { return FParent; }
    TGameRoomOptionControlKind Kind() const { return FKind; }

    // Place on the panel, in pixels.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Enabled = true;
    // Label and check box caption; the edit's text.
    std::string Caption;
    std::string Text;
    // Hint text (not shown): the room ID of the "Max Players" list.
    std::string Hint;
    // Check box.
    bool Checked = false;
    // Edit: digits only, at most MaxLength characters (0: no limit).
    bool NumbersOnly = false;
    int MaxLength = 0;
    // The option record of a check box or an edit; 1 or 2 for the lists of
    // a pair of choices (Tag), else 0.
    TKEZData *OptionTag = nullptr;
    int Tag = 0;
    // Lists: item texts, the value record each item carries (null for the
    // number lists), and the selected index (-1 for none).
    std::vector<std::string> Items;
    std::vector<TKEZData *> ItemObjects;
    int ItemIndex = -1;

    // The user's click or change, raised by the widget after it stored the
    // new state.
    TGameRoomOptionControlEvent OnChange;
    // The widget following this control (not owned); may be null.
    TGameRoomOptionControlView *View = nullptr;

    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    // The selected item's text and value record; "" and null without one.
    std::string SelectedText() const;
    TKEZData *SelectedObject() const;
    // Tells the widget the control changed.
    void Changed();

private:
    TGameRoomOptionPanel &FParent;
    TGameRoomOptionControlKind FKind;
};

class TGameRoomOptionArea;

// The row of one option.
class TGameRoomOptionPanel {
public:
    // isGameRoom: the panel sits in a game room window and the choices are
    // saved to saveFilename ("" saves nothing).
    TGameRoomOptionPanel(TGameRoomOptionArea &owner, bool isGameRoom, const std::string &saveFilename);
    TGameRoomOptionPanel(const TGameRoomOptionPanel &) = delete;
    TGameRoomOptionPanel &operator=(const TGameRoomOptionPanel &) = delete;

    TGameRoomOptionArea &Owner() const { return FOwner; }
    TKEZData *Option() const { return FOption; }
    void SetOption(TKEZData *option) { FOption = option; }
    bool IsGameRoom() const { return FIsGameRoom; }
    const std::string &SaveFilename() const { return FSaveFilename; }

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    // A new control owned by the panel.
    TGameRoomOptionControl &AddControl(TGameRoomOptionControlKind kind);
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TGameRoomOptionControl &Control(int index) const { return *FControls.at(static_cast<size_t>(index)); }
    // The first control of that kind (the second list with nth 1); null
    // when none.
    TGameRoomOptionControl *FindControl(TGameRoomOptionControlKind kind, int nth = 0) const;

    // Event methods of the controls.
    void CheckboxClick(TGameRoomOptionControl &sender);
    void EditChange(TGameRoomOptionControl &sender);
    void ComboBoxChange(TGameRoomOptionControl &sender);

    // Sets member (optionId as decimal text).key of the saved choices file
    // to value, keeping every other member; the file is written compact.
    // False when the file cannot be written.
    static bool SaveOptionValue(const std::string &filename, int optionId, const std::string &key, int value);
    // For each list on panel: selects the first item whose value is the
    // co-op (coOp) or deathmatch default and sets option's "SelectedValue"
    // to that value's "ID". Lists without such an item stay as they are.
    static void SelectDefaultValue(TGameRoomOptionPanel &panel, TKEZData &option, bool coOp);

private:
    void SaveChoice(const std::string &key, int value);

    TGameRoomOptionArea &FOwner;
    TKEZData *FOption = nullptr;
    bool FIsGameRoom;
    std::string FSaveFilename;
    std::vector<std::unique_ptr<TGameRoomOptionControl>> FControls;
};

// The control the panels sit in: a room window's or the room editor's
// options area. It owns its panels.
class TGameRoomOptionArea {
public:
    TGameRoomOptionArea() = default;
    TGameRoomOptionArea(const TGameRoomOptionArea &) = delete;
    TGameRoomOptionArea &operator=(const TGameRoomOptionArea &) = delete;

    int Width = 0;
    int Height = 0;
    // Text width in pixels of a caption, as the widget set draws it; an
    // estimate of 7 pixels per character when not set.
    std::function<int(const std::string &text)> TextWidth;
    int MeasureText(const std::string &text) const;

    // A new panel owned by the area.
    TGameRoomOptionPanel &AddPanel(bool isGameRoom, const std::string &saveFilename);
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    TGameRoomOptionPanel &Panel(int index) const { return *FPanels.at(static_cast<size_t>(index)); }
    // The panel showing that option record; null when none.
    TGameRoomOptionPanel *PanelOf(const TKEZData *option) const;
    // Frees every panel with its controls.
    void Clear();

    // Raised after panels were added or cleared (the widget set rebuilds).
    std::function<void(TGameRoomOptionArea &sender)> OnChanged;
    void Changed();

private:
    std::vector<std::unique_ptr<TGameRoomOptionPanel>> FPanels;
};

} // namespace zul
