/*
 * Takes what the user did to a control and writes it into the option record behind it; for lists
 * in a game room it also goes to the choices file. A widget first updates the control's fields,
 * then one of the panel's event methods reads those fields and stores the result. Choosing a co-op
 * or deathmatch value also reaches through the area to the other panels and moves their lists to
 * matching defaults. The area owns the panels and the panels own their controls, while option and
 * value records are only pointed to and must outlive both.
 */
#include "service/gameroomoptionpanel.h"

#include "foundation/KEZUtils.h"

#include <charconv>
#include <filesystem>

namespace zul {

// The whole text must be consumed: " 12 " gives 12 and "-3" gives -3, but "12a", "+5", an empty
// text or a number too large for int gives fallback.
int OptionTextToInt(std::string_view text, int fallback)
{
    text = TrimBlanks(text);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return fallback;
    return value;
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

std::string TGameRoomOptionControl::SelectedText() const
{
    if (ItemIndex < 0 || ItemIndex >= static_cast<int>(Items.size()))
        return {};
    return Items[static_cast<size_t>(ItemIndex)];
}

TKEZData *TGameRoomOptionControl::SelectedObject() const
{
    // The bound is ItemObjects, not Items, so a list filled with texts alone yields null here
    // while SelectedText still works.
    if (ItemIndex < 0 || ItemIndex >= static_cast<int>(ItemObjects.size()))
        return nullptr;
    return ItemObjects[static_cast<size_t>(ItemIndex)];
}

// Notifies the view only and never calls OnChange, so code may change a control without setting
// off the event methods again.
void TGameRoomOptionControl::Changed()
{
    if (View)
        View->ControlChanged(*this);
}

// ---------------------------------------------------------------------------
// Panel
// ---------------------------------------------------------------------------

TGameRoomOptionPanel::TGameRoomOptionPanel(TGameRoomOptionArea &owner, bool isGameRoom,
                                           const std::string &saveFilename)
    : FOwner(owner), FIsGameRoom(isGameRoom), FSaveFilename(saveFilename)
{
}

TGameRoomOptionControl &TGameRoomOptionPanel::AddControl(TGameRoomOptionControlKind kind)
{
    // Each control is allocated separately, so references handed out earlier stay valid when the
    // vector grows.
    FControls.push_back(std::make_unique<TGameRoomOptionControl>(*this, kind));
    return *FControls.back();
}

TGameRoomOptionControl *TGameRoomOptionPanel::FindControl(TGameRoomOptionControlKind kind, int nth) const
{
    // nth counts down only on controls of the wanted kind. With label, list, list and nth 1, the
    // first list lowers nth to 0 and the second is returned.
    for (const auto &c : FControls)
        if (c->Kind() == kind && nth-- == 0)
            return c.get();
    return nullptr;
}

void TGameRoomOptionPanel::CheckboxClick(TGameRoomOptionControl &sender)
{
    if (sender.OptionTag)
        sender.OptionTag->SetBoolValue("Selected", sender.Checked);
}

void TGameRoomOptionPanel::EditChange(TGameRoomOptionControl &sender)
{
    if (sender.NumbersOnly) {
        // Whatever reached a number edit, only its digits count.
        std::string digits;
        for (char c : sender.Text)
            if (c >= '0' && c <= '9')
                digits += c;
        // Filtering comes before cutting: "1a234" with MaxLength 3 becomes "1234", then "123". The
        // view is told only if the text really changed.
        if (sender.MaxLength > 0 && digits.size() > static_cast<size_t>(sender.MaxLength))
            digits.resize(static_cast<size_t>(sender.MaxLength));
        if (digits != sender.Text) {
            sender.Text = digits;
            sender.Changed();
        }
    }
    if (sender.OptionTag)
        sender.OptionTag->SetStringValue("SelectedValue", sender.Text);
}

void TGameRoomOptionPanel::SaveChoice(const std::string &key, int value)
{
    // Outside a game room, without an option or without a file name, the choice lives in the
    // record alone.
    if (FIsGameRoom && FOption && !FSaveFilename.empty())
        SaveOptionValue(FSaveFilename, FOption->GetIntValue("ID"), key, value);
}

// The record comes from the sender's parent, but SaveChoice uses this panel's option, so sender
// must be one of this panel's own controls.
void TGameRoomOptionPanel::ComboBoxChange(TGameRoomOptionControl &sender)
{
    if (sender.ItemIndex < 0 || sender.ItemIndex >= static_cast<int>(sender.Items.size()))
        return;
    TKEZData *option = sender.Parent().Option();
    if (!option)
        return;

    switch (option->GetIntValue("Type")) {
    case 1: {
        TKEZData *value = sender.SelectedObject();
        if (!value)
            return;
        const int id = value->GetIntValue("ID");
        option->SetIntValue("SelectedValue", id);
        const bool coOp = value->GetBoolValue("IsCoOpFlag");
        // A mode choice resets the other Type 1 panels to that mode's defaults; co-op wins if both
        // flags are set. Only this panel's own choice goes to SaveChoice.
        if (coOp || value->GetBoolValue("IsDeathmatchFlag")) {
            for (int i = 0; i < FOwner.PanelCount(); ++i) {
                TGameRoomOptionPanel &other = FOwner.Panel(i);
                if (&other == this || !other.Option() || other.Option()->GetIntValue("Type") != 1)
                    continue;
                SelectDefaultValue(other, *other.Option(), coOp);
            }
        }
        SaveChoice("SelectedValue", id);
        break;
    }
    case 4: {
        const int number = OptionTextToInt(sender.SelectedText());
        option->SetIntValue("SelectedValue", number);
        SaveChoice("SelectedValue", number);
        break;
    }
    case 5: {
        TKEZData *value = sender.SelectedObject();
        if (!value)
            return;
        // The two lists of a pair share one option record, so Tag keeps them apart: Tag 2 writes
        // "SelectedValue2".
        const std::string key = "SelectedValue" + std::to_string(sender.Tag);
        const int id = value->GetIntValue("ID");
        option->SetIntValue(key, id);
        SaveChoice(key, id);
        break;
    }
    default:
        break;
    }
}

bool TGameRoomOptionPanel::SaveOptionValue(const std::string &filename, int optionId, const std::string &key,
                                           int value)
{
    TKEZData saved;
    std::error_code ec;
    // The existing file is loaded first because the save rewrites it whole; without this the other
    // options' choices would be lost.
    if (std::filesystem::is_regular_file(filename, ec))
        saved.LoadJSONFromFile(filename);
    saved.GetObjectValue(std::to_string(optionId))->SetIntValue(key, value);
    try {
        saved.SaveJSONToFile(filename, false);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void TGameRoomOptionPanel::SelectDefaultValue(TGameRoomOptionPanel &panel, TKEZData &option, bool coOp)
{
    const char *flag = coOp ? "IsCoOpDefault" : "IsDeathmatchDefault";
    for (int c = 0; c < panel.ControlCount(); ++c) {
        TGameRoomOptionControl &list = panel.Control(c);
        if (list.Kind() != ockComboBox)
            continue;
        // The break ends only the item loop, so later lists on the panel are still visited.
        for (size_t i = 0; i < list.ItemObjects.size(); ++i) {
            TKEZData *value = list.ItemObjects[i];
            if (value && value->GetBoolValue(flag)) {
                list.ItemIndex = static_cast<int>(i);
                option.SetIntValue("SelectedValue", value->GetIntValue("ID"));
                list.Changed();
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Area
// ---------------------------------------------------------------------------

int TGameRoomOptionArea::MeasureText(const std::string &text) const
{
    if (TextWidth)
        return TextWidth(text);
    return static_cast<int>(Utf16Length(text)) * 7;
}

// Does not raise OnChanged; the caller calls Changed once the panel has its option and controls.
TGameRoomOptionPanel &TGameRoomOptionArea::AddPanel(bool isGameRoom, const std::string &saveFilename)
{
    FPanels.push_back(std::make_unique<TGameRoomOptionPanel>(*this, isGameRoom, saveFilename));
    return *FPanels.back();
}

// Compares addresses, so an equal copy of a record is not found, and null finds the first panel
// that has no option yet.
TGameRoomOptionPanel *TGameRoomOptionArea::PanelOf(const TKEZData *option) const
{
    for (const auto &p : FPanels)
        if (p->Option() == option)
            return p.get();
    return nullptr;
}

void TGameRoomOptionArea::Clear()
{
    // The panels are gone before OnChanged runs, so its handler must not touch panel or control
    // pointers it kept.
    FPanels.clear();
    Changed();
}

void TGameRoomOptionArea::Changed()
{
    if (OnChanged)
        OnChanged(*this);
}

} // namespace zul
