// Game option controls: the rows of a game's option list in the room editor
// and the game room window, the saved choices the window restores, and the
// "Max Players" option of rooms that wait for their player maximum.
#include "core/client.h"
#include "core/client_rooms_text.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <filesystem>

namespace zul {

namespace {

// These heights fit the row heights set in AddTypedOptionControls. A label above a list takes 2 +
// 15 + 2 + 21 = 40, the panel height of types 1 and 5. Change one and the other must follow.
constexpr int kLabelHeight = 15;
constexpr int kListHeight = 21;
constexpr int kEditHeight = 21;
constexpr int kCheckBoxWidth = 97;
constexpr int kCheckBoxHeight = 17;

// "a,b" split at commas; blanks do not split and double quotes group.
std::vector<std::string> SplitCaptions(const std::string &text)
{
    // The quotes are dropped from the result, and blanks stay, even leading ones. The text "x,
    // y",z gives two parts, x, y and z. Empty text gives one empty part, and an unclosed quote
    // keeps the rest in one piece.
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char ch : text) {
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ',' && !quoted) {
            out.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    out.push_back(current);
    return out;
}

// The value text the room's own option of this caption shows.
std::string CurrentValueText(TKEZData *roomData, TKEZData &option)
{
    if (!roomData)
        return {};
    // The room's entry is found by comparing its Name with the option's LabelText, ignoring case,
    // and the first match decides. The texts built here are read again by AddTypedOptionControls,
    // so "On", "Off" and the colon in "On: 5" must stay as they are. An empty result means the
    // room shows no value.
    const std::string caption = option.GetStringValue("LabelText");
    for (int i = 0; i < roomData->Count(); ++i) {
        TKEZData *item = roomData->GetItem(i);
        if (!SameTextAscii(item->GetStringValue("Name"), caption))
            continue;
        switch (option.GetIntValue("Type")) {
        case 1:
        case 5:
            return item->GetStringValue("ValueName");
        case 2:
            return item->GetBoolValue("Selected") ? "On" : "Off";
        case 3:
        case 4:
            return item->GetBoolValue("Selected") ? fmt::sprintf("On: %d", item->GetIntValue("Value")) : "Off";
        default:
            return {};
        }
    }
    return {};
}

// The choice saved for the option under key, when there is one.
bool SavedChoice(TKEZData *saved, TKEZData &option, const std::string &key, int &value)
{
    if (!saved)
        return false;
    // Saved choices are stored under the option's ID as text. With {"12": {"SelectedValue": 3}},
    // option 12 and key SelectedValue give 3. The KeyExists checks tell a missing choice from a
    // stored 0, and value stays untouched when the result is false.
    const std::string member = std::to_string(option.GetIntValue("ID"));
    if (!saved->KeyExists(member))
        return false;
    TKEZData *choice = saved->GetObjectValue(member);
    if (!choice->KeyExists(key))
        return false;
    value = choice->GetIntValue(key);
    return true;
}

// Fills a list with the option's values and selects the saved one, else the
// one the room shows, else the first default; the choice goes into key.
void FillValueList(TGameRoomOptionControl &list, TKEZData &option, const std::string &currentValue, TKEZData *saved,
                   bool isGameRoom, const std::string &key)
{
    // Items and ItemObjects are filled in step, so one index serves both the text shown and the
    // value behind it.
    TKEZData *values = option.GetObjectValue("Values");
    for (int i = 0; i < values->Count(); ++i) {
        TKEZData *value = values->GetItem(i);
        list.Items.push_back(value->GetStringValue("Name"));
        list.ItemObjects.push_back(value);
    }
    // The value -1 means nothing found yet, and each later search runs only while it holds. With
    // values 1 Small and 2 Large, a saved 2 beats a room that shows "Small": index 1 is selected
    // and 2 is written under key. A saved ID that is no longer offered falls through to the room's
    // value, then to the default. If nothing fits, the list has no selection and key is not
    // written.
    int selected = -1;
    int savedId = 0;
    if (isGameRoom && SavedChoice(saved, option, key, savedId))
        for (size_t i = 0; i < list.ItemObjects.size() && selected < 0; ++i)
            if (list.ItemObjects[i]->GetIntValue("ID") == savedId)
                selected = static_cast<int>(i);
    if (selected < 0 && !currentValue.empty())
        for (size_t i = 0; i < list.ItemObjects.size() && selected < 0; ++i)
            if (SameTextAscii(list.Items[i], currentValue))
                selected = static_cast<int>(i);
    for (size_t i = 0; i < list.ItemObjects.size() && selected < 0; ++i)
        if (list.ItemObjects[i]->GetBoolValue("IsDefault"))
            selected = static_cast<int>(i);
    list.ItemIndex = selected;
    if (selected >= 0)
        option.SetIntValue(key, list.ItemObjects[static_cast<size_t>(selected)]->GetIntValue("ID"));
}

} // namespace

std::string TZULClient::GameSavedOptionsFile(const TZULGame &game)
{
    const std::string folder = UserPath() + "games/";
    const std::string file = SafeJoinPath(folder, game.OptionsFilename() + ".saved_options.json", true);
    // An empty result means there is no place for saved choices, and CreateGameOptionControls then
    // loads none. Without the test on the name, games lacking an OptionsFilename would share one
    // file called ".saved_options.json".
    if (file.empty() || game.OptionsFilename().empty())
        return {};
    std::error_code ec;
    // The error_code form keeps a failed creation from throwing; the path is returned either way.
    std::filesystem::create_directories(folder, ec);
    return file;
}

// Builds one row according to the option's Type: 1 is a label over a list, 2 a check box, 3 a box
// with a number edit, 4 a box with a number list, 5 two lists side by side. References to earlier
// controls are used after further AddControl calls, so a panel must not move its controls when it
// grows. The handlers hold the panel by reference and must not outlive it.
void TZULClient::AddTypedOptionControls(TGameRoomOptionPanel &panel, TKEZData &option,
                                        const std::string &currentValue, TKEZData *saved, bool isGameRoom,
                                        TZULGameRoomWindowView *roomForm)
{
    const int type = option.GetIntValue("Type");
    const std::string caption = option.GetStringValue("LabelText");

    // Types 2 to 4 start with a check box.
    auto addCheckBox = [&](bool checked) -> TGameRoomOptionControl & {
        TGameRoomOptionControl &box = panel.AddControl(ockCheckBox);
        box.Caption = caption;
        box.Left = 0;
        box.Top = 2;
        box.Height = kCheckBoxHeight;
        box.Width = kCheckBoxWidth + panel.Owner().MeasureText(caption) + 6;
        // The tag, the handler and the ticked state are set before the click is raised below. For
        // types 3 and 4 that click comes before the edit or list is added, so CheckboxClick must
        // cope with a panel that holds only the box.
        box.OptionTag = &option;
        box.OnChange = [&panel](TGameRoomOptionControl &c) { panel.CheckboxClick(c); };
        box.Checked = checked;
        // Ticking the box raises its click, as the user's tick would.
        panel.CheckboxClick(box);
        return box;
    };
    // Types 3 and 4 follow the box with a small edit or list beside it.
    auto addBesideBox = [&](const TGameRoomOptionControl &box, TGameRoomOptionControlKind kind,
                            int height) -> TGameRoomOptionControl & {
        TGameRoomOptionControl &c = panel.AddControl(kind);
        c.Left = box.Right() + 4;
        c.Top = box.Top - 2;
        c.Width = 50;
        c.Height = height;
        return c;
    };
    // The text after "On:" of a switch with a number, and whether it is on.
    const size_t colon = currentValue.find(':');
    const bool numberOn = colon != std::string::npos && TrimBlanks(currentValue.substr(0, colon)) == "On";
    const std::string numberText =
        colon != std::string::npos ? std::string(TrimBlanks(currentValue.substr(colon + 1))) : std::string();

    switch (type) {
    case 1: {
        panel.Height = 40;
        TGameRoomOptionControl &label = panel.AddControl(ockLabel);
        label.Caption = caption;
        label.Left = 0;
        label.Top = 2;
        label.Height = kLabelHeight;
        label.Width = panel.Owner().MeasureText(caption);
        TGameRoomOptionControl &list = panel.AddControl(ockComboBox);
        list.Top = label.Bottom() + 2;
        list.Left = 0;
        list.Width = panel.Width;
        list.Height = kListHeight;
        list.OnChange = [&panel](TGameRoomOptionControl &c) { panel.ComboBoxChange(c); };
        // The room's own player maximum is not a choice kept for the game:
        // a saved one never stands in for it.
        TKEZData *savedChoices = saved;
        if (isGameRoom && option.GetStringValue("Name") == "TempMaxNodes") {
            savedChoices = nullptr;
            // A disabled option still shows the current maximum but cannot be changed, and its
            // label follows the list.
            list.Enabled = !option.GetBoolValue("Disabled");
            label.Enabled = list.Enabled;
            // Replaces the usual handler. TempMaxPlayersChange calls ComboBoxChange itself and
            // then sends the new number for the room.
            list.OnChange = [this](TGameRoomOptionControl &c) { TempMaxPlayersChange(c); };
            if (roomForm) {
                // The hint carries the room ID, by which TempMaxPlayersChange finds the room
                // again.
                if (roomForm->GameRoom)
                    list.Hint = roomForm->GameRoom->ID();
                // The window keeps a plain pointer to this list. SetTempMaxNodesGameRoomOption
                // clears it when the option is removed.
                roomForm->TempMaxPlayers = &list;
            }
        }
        FillValueList(list, option, currentValue, savedChoices, isGameRoom, "SelectedValue");
        break;
    }
    case 2:
        panel.Height = 24;
        addCheckBox(SameTextAscii(currentValue, "On"));
        break;
    case 3: {
        panel.Height = 24;
        TGameRoomOptionControl &box = addCheckBox(numberOn);
        TGameRoomOptionControl &edit = addBesideBox(box, ockEdit, kEditHeight);
        edit.OptionTag = &option;
        edit.NumbersOnly = true;
        // The limit is the number of digits in HighValue: 250 allows three characters. It bounds
        // the length, not the value.
        edit.MaxLength = static_cast<int>(std::to_string(option.GetIntValue("HighValue")).size());
        edit.OnChange = [&panel](TGameRoomOptionControl &c) { panel.EditChange(c); };
        if (box.Checked) {
            edit.Text = numberText;
            // Setting the text raises its change, as typing would.
            panel.EditChange(edit);
        }
        TGameRoomOptionControl &range = panel.AddControl(ockLabel);
        range.Caption = fmt::sprintf("[%d-%d]", option.GetIntValue("LowValue"), option.GetIntValue("HighValue"));
        range.Left = edit.Right() + 4;
        range.Top = 2;
        range.Height = kLabelHeight;
        range.Width = panel.Owner().MeasureText(range.Caption);
        break;
    }
    case 4: {
        panel.Height = 24;
        TGameRoomOptionControl &box = addCheckBox(numberOn);
        TGameRoomOptionControl &list = addBesideBox(box, ockComboBox, kListHeight);
        list.OnChange = [&panel](TGameRoomOptionControl &c) { panel.ComboBoxChange(c); };
        const int low = option.GetIntValue("LowValue");
        const int high = option.GetIntValue("HighValue");
        for (int n = low; n <= high; ++n) {
            list.Items.push_back(std::to_string(n));
            // The numbers have no value object behind them, but a null entry keeps ItemObjects as
            // long as Items.
            list.ItemObjects.push_back(nullptr);
        }
        // With a range of 2 to 6 and "On: 4", wanted is 4, so index 2 is selected and
        // SelectedValue becomes 4. The fallback low - 1 lies outside the list and selects nothing.
        // With the box unticked, the option's default is preselected instead.
        const int wanted = box.Checked ? OptionTextToInt(numberText, low - 1) : option.GetIntValue("DefaultValue");
        for (size_t i = 0; i < list.Items.size(); ++i)
            if (low + static_cast<int>(i) == wanted) {
                list.ItemIndex = static_cast<int>(i);
                option.SetIntValue("SelectedValue", wanted);
                break;
            }
        break;
    }
    case 5: {
        panel.Height = 40;
        const std::vector<std::string> captions = SplitCaptions(caption);
        // A caption with fewer than two parts leaves the second label blank, but both lists are
        // still made. On a panel 200 wide each list is 97 wide, at 0 and 103, with 6 between them.
        // Tag tells the lists apart, and their choices go to SelectedValue1 and SelectedValue2.
        for (int k = 1; k <= 2; ++k) {
            TGameRoomOptionControl &label = panel.AddControl(ockLabel);
            label.Caption = k <= static_cast<int>(captions.size()) ? captions[static_cast<size_t>(k - 1)] : "";
            TGameRoomOptionControl &list = panel.AddControl(ockComboBox);
            list.Width = panel.Width / 2 - 3;
            list.Left = k == 1 ? 0 : panel.Width / 2 + 3;
            list.Tag = k;
            list.OnChange = [&panel](TGameRoomOptionControl &c) { panel.ComboBoxChange(c); };
            label.Left = list.Left;
            label.Top = 2;
            label.Height = kLabelHeight;
            label.Width = panel.Owner().MeasureText(label.Caption);
            list.Top = label.Bottom() + 2;
            list.Height = kListHeight;
            FillValueList(list, option, currentValue, saved, isGameRoom, "SelectedValue" + std::to_string(k));
        }
        break;
    }
    default:
        break;
    }
}

void TZULClient::CreateGameOptionControls(TKEZData *data, TKEZData *roomData, TGameRoomOptionArea &parent,
                                          bool isGameRoom, TZULGameRoomWindowView *roomForm)
{
    if (!data)
        return;
    const bool hasOptions = data->KeyExists("GameOptions") && data->GetObjectValue("GameOptions")->Count() > 0;
    std::string saveFilename;
    std::unique_ptr<TKEZData> saved;
    if (isGameRoom) {
        // The height starts again from 3 and grows by each panel, so building the rows anew does
        // not add to the former height.
        parent.Height = 3;
        // Changed is raised even without options, so the window can update to an empty list.
        if (!hasOptions) {
            parent.Changed();
            return;
        }
        // Without a window, a room or a known game the file name stays empty. The rows are then
        // built without saved choices.
        if (roomForm && roomForm->GameRoom)
            if (std::shared_ptr<TZULGame> game = getGameObject(roomForm->GameRoom->GameID()))
                saveFilename = GameSavedOptionsFile(*game);
        std::error_code ec;
        if (!saveFilename.empty() && std::filesystem::is_regular_file(saveFilename, ec)) {
            saved = std::make_unique<TKEZData>();
            saved->LoadJSONFromFile(saveFilename);
        }
    }

    if (hasOptions) {
        TKEZData *options = data->GetObjectValue("GameOptions");
        TGameRoomOptionPanel *previous = nullptr;
        for (int i = 0; i < options->Count(); ++i) {
            TKEZData *option = options->GetItem(i);
            TGameRoomOptionPanel &panel = parent.AddPanel(isGameRoom, saveFilename);
            panel.Width = parent.Width;
            panel.Left = 0;
            // Rows are stacked with a gap of 2: a first row of height 40 puts the second at 42.
            // The pointer to the previous panel is used after the next AddPanel, so the area must
            // keep its panels at fixed addresses.
            panel.Top = previous ? previous->Top + previous->Height + 2 : 0;
            // The option stores its panel's address as a number, which is valid only as long as
            // that panel exists.
            option->SetInt64Value("Panel", static_cast<int64_t>(reinterpret_cast<intptr_t>(&panel)));
            // The option is set before the controls are added, because building them already
            // raises the panel's click and change handlers.
            panel.SetOption(option);

            AddTypedOptionControls(panel, *option, CurrentValueText(roomData, *option), saved.get(), isGameRoom,
                                   roomForm);
            TGameRoomOptionControl *box = panel.FindControl(ockCheckBox);
            // Rows without a check box, types 1 and 5, are stored as not selected.
            option->SetBoolValue("Selected", box ? box->Checked : false);
            if (isGameRoom)
                parent.Height += panel.Height;
            previous = &panel;
        }
    }
    // The window builds (and colours) its rows when told.
    parent.Changed();
}

void TZULClient::ClearGameRoomOptionControls(TGameRoomOptionArea &parent)
{
    parent.Clear();
}

// Removes the "Max Players" option and adds it anew from the room's present numbers, so repeated
// calls leave one entry. Only the option data changes here; the row itself comes from
// CreateGameOptionControls, which builds it as type 1.
void TZULClient::SetTempMaxNodesGameRoomOption(TZULGameRoom &gameroom)
{
    TKEZData *options = gameroom.NeedData().GetObjectValue("GameOptions");
    auto *form = dynamic_cast<TZULGameRoomWindowView *>(gameroom.RoomForm());
    if (gameroom.MustWaitForMaxNodes()) {
        for (int i = options->Count() - 1; i >= 0; --i) {
            TKEZData *item = options->GetItem(i);
            if (item->GetStringValue("Name") != "TempMaxNodes")
                continue;
            if (form) {
                // A panel still showing the option no longer refers to it.
                if (TGameRoomOptionPanel *panel = form->OptionsPanel.PanelOf(item))
                    panel->SetOption(nullptr);
                form->TempMaxPlayers = nullptr;
            }
            // The panel and the window have let go of the item by now. Deleting it earlier would
            // leave the panel referring to a deleted item.
            options->Delete(i);
            break;
        }
    }
    const int maxNodes = gameroom.MaxNodes();
    // With a maximum of 2 the list would offer a single number, so no option is added.
    if (!gameroom.MustWaitForMaxNodes() || maxNodes <= 2)
        return;

    if (!options->IsArray())
        options->Add(true);
    TKEZData *option = options->Add();
    option->SetIntValue("Type", 1);
    option->SetStringValue("LabelText", "Max Players");
    option->SetStringValue("Name", "TempMaxNodes");
    option->SetBoolValue("SendAsParameter", false);
    option->SetBoolValue("DoNotSend", true);
    const bool creator = SameTextAscii(gameroom.Creator(), Account().DisplayName());
    // The creator can always change the number; others only when the room allows it.
    option->SetBoolValue("Disabled", !gameroom.AllowMaxNodesChange() && !creator);
    TKEZData *values = option->GetObjectValue("Values");
    values->Add(true);
    const int temp = gameroom.TempMaxNodes();
    bool marked = false;
    for (int n = 2; n <= maxNodes; ++n) {
        TKEZData *value = values->Add();
        // The ID is the number itself, so the SelectedValue that FillValueList stores is the
        // chosen player count.
        value->SetIntValue("ID", n);
        value->SetStringValue("Name", std::to_string(n));
        // Exactly one value becomes the default. With maxNodes 4 and temp 3, the 3 is marked and
        // the 4 is then passed over. With temp 0 or above the maximum, the last number is marked.
        const bool isDefault = !marked && ((temp > 0 && n == temp) || n == maxNodes);
        value->SetBoolValue("IsDefault", isDefault);
        marked = marked || isDefault;
    }
}

void TZULClient::TempMaxPlayersChange(TGameRoomOptionControl &sender)
{
    // This list replaced its usual handler, so the panel's own update has to be called here,
    // before any of the early returns.
    sender.Parent().ComboBoxChange(sender);
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(sender.Hint);
    if (!room)
        return;
    auto *form = dynamic_cast<TZULGameRoomWindowView *>(room->RoomForm());
    if (!form)
        return;
    const int number = OptionTextToInt(sender.SelectedText(), 0);
    // A choice equal to the room's present number sends nothing, so selecting the same entry again
    // causes neither a chat line nor a request.
    if (number == room->TempMaxNodes())
        return;
    form->AddChatLine("Changing max players...");
    updateGameRoomTempMaxNodes(room->ID(), number);
}

} // namespace zul
