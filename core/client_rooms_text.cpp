/*
 * Turns values into the text shown in the client's lists, and keeps the rows and selection of
 * those lists. The text functions keep no state and answer missing values with empty text or a
 * word such as "None". The list methods share the rows, which the list owns, and the selected
 * index, where -1 means none; rows should be removed through them so the two stay in step.
 */
#include "core/client_rooms_text.h"

#include "core/clientviews.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <cmath>
#include <ctime>

namespace zul {

std::string YesNo(bool value)
{
    return value ? "Yes" : "No";
}

bool RoomOptionHasValue(TKEZData &option)
{
    const int type = option.GetIntValue("Type");
    return type >= 1 && type <= 5;
}

std::string RoomOptionValueText(TKEZData &option)
{
    switch (option.GetIntValue("Type")) {
    case 1:
    case 5:
        return option.GetStringValue("ValueName");
    case 2:
        return option.GetBoolValue("Selected") ? "On" : "Off";
    case 3:
    case 4:
        return option.GetBoolValue("Selected") ? fmt::sprintf("On: %d", option.GetIntValue("Value")) : "Off";
    default:
        return {};
    }
}

std::string FormatNumber1(double value)
{
    std::string text = fmt::sprintf("%.1f", std::fabs(value));
    const size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567.89 becomes
        // "1234567.9", then "1,234,567.9".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += ',';
        grouped += whole[i];
    }
    // The sign is added last, and not to a value rounded to zero: -0.04 gives "0.0".
    return (value < 0 && text != "0.0" ? "-" : "") + grouped + text.substr(dot);
}

std::string AudioCodecText(const TZULAudioChatCodecs &codecs, int codecId, int qualityId)
{
    TKEZListLock lock(codecs);
    const TZULAudioChatCodec *codec = codecs.GetItemByID(codecId);
    if (!codec)
        return "None";
    TKEZListLock qualities(codec->Qualities());
    const TZULAudioChatCodecQuality *quality = codec->Qualities().GetItemByID(qualityId);
    // An unknown quality counts as bitrate 0 and shows "0.0 kbps".
    return fmt::sprintf("%s / %s kbps", codec->ShortName(), FormatNumber1((quality ? quality->Bitrate() : 0) / 1000.0));
}

std::string DateTimeText(TDateTime value, bool local)
{
    if (!(value > 0))
        return {};
    // Rounds to the nearest second: 1600 ms gives 2.
    std::time_t secs = static_cast<std::time_t>(std::llround(DateTimeToUnixMs(value) / 1000.0));
    std::tm tm{};
    if (!(local ? localtime_r(&secs, &tm) : gmtime_r(&secs, &tm)))
        return {};
    return fmt::sprintf("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min, tm.tm_sec);
}

// ---------------------------------------------------------------------------
// List views
// ---------------------------------------------------------------------------

TZULListItem *TZULListView::Add()
{
    Items.push_back(std::make_unique<TZULListItem>());
    return Items.back().get();
}

void TZULListView::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    Items.erase(Items.begin() + index);
    // Keeps the selection on its row: with row 3 selected, deleting row 1 makes it 2.
    if (Selected == index)
        Selected = -1;
    else if (Selected > index)
        --Selected;
}

void TZULListView::Clear()
{
    Items.clear();
    Selected = -1;
}

int TZULListView::IndexOf(const TZULListItem *item) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items[static_cast<size_t>(i)].get() == item)
            return i;
    return -1;
}

TZULListItem *TZULListView::SelectedItem() const
{
    return Selected >= 0 && Selected < Count() ? Items[static_cast<size_t>(Selected)].get() : nullptr;
}

} // namespace zul
