/*
 * Decides what the theme and colour controls of a settings page do, without touching a widget. The
 * two row tables tie a colour kind number to the names of its four controls, and the enable
 * functions turn the master boxes into a yes or no for a row. Choosing a theme writes its results
 * into the config, and the row lookup later finds the theme again by the stored name alone. Asking
 * for a preset folder also creates it.
 */
#include "core/themespage.h"

#include "foundation/KEZData.h"
#include "foundation/KEZUtils.h"

#include <filesystem>

namespace zul {
namespace {

// Creation errors land in ec and are dropped, so the path comes back even when the directory could
// not be made. An empty dir gets no slash, which keeps the result relative.
std::string Folder(std::string dir, const std::string &sub)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    dir += sub;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

} // namespace

// The name must be a string literal, since the parts are joined at compile time: "EditBoxes" gives
// "OverwriteEditBoxes", "EditBoxesCustomFontColor", "SelectEditBoxesCustomFontColorBtn" and
// "EditBoxesFontColorPanel".
#define ZUL_FONT_ROW(kind, caption, name)                                                                  \
    {kind, caption, "Overwrite" name, name "CustomFontColor", "Select" name "CustomFontColorBtn",           \
     name "FontColorPanel"}
#define ZUL_BACK_ROW(kind, caption, name)                                                                  \
    {kind, caption, "OverwriteBackground" name, name "CustomBackgroundColor",                              \
     "Select" name "CustomBackgroundColorBtn", name "BackgroundColorPanel"}

const std::vector<TColorKindRow> &FontColorRows()
{
    // Kind is not the position in the table: 13 has no font row, so kind 14 sits at position 13.
    static const std::vector<TColorKindRow> rows = {
        ZUL_FONT_ROW(0, "Lists", "Lists"),
        ZUL_FONT_ROW(1, "Memos", "Memos"),
        ZUL_FONT_ROW(2, "Dropdowns", "Dropdowns"),
        ZUL_FONT_ROW(3, "Edit Boxes", "EditBoxes"),
        ZUL_FONT_ROW(4, "Labels", "Labels"),
        ZUL_FONT_ROW(5, "Checkboxes", "Checkboxes"),
        ZUL_FONT_ROW(6, "Radio Buttons", "RadioButtons"),
        ZUL_FONT_ROW(7, "Group Boxes", "GroupBoxes"),
        ZUL_FONT_ROW(8, "Panels", "Panels"),
        ZUL_FONT_ROW(9, "Buttons", "Buttons"),
        ZUL_FONT_ROW(10, "Tabs", "Tabs"),
        ZUL_FONT_ROW(11, "Status Bars", "StatusBars"),
        ZUL_FONT_ROW(12, "XP Bar", "XPBar"),
        ZUL_FONT_ROW(14, "List Headers", "ListHeaders"),
    };
    return rows;
}

const std::vector<TColorKindRow> &BackgroundColorRows()
{
    // The kinds jump from 3 to 8 here, so position 4 holds kind 8.
    static const std::vector<TColorKindRow> rows = {
        ZUL_BACK_ROW(0, "Lists", "Lists"),
        ZUL_BACK_ROW(1, "Memos", "Memos"),
        ZUL_BACK_ROW(2, "Dropdowns", "Dropdowns"),
        ZUL_BACK_ROW(3, "Edit Boxes", "EditBoxes"),
        ZUL_BACK_ROW(8, "Panels", "Panels"),
        ZUL_BACK_ROW(12, "XP Bar", "XPBar"),
        ZUL_BACK_ROW(13, "XP Bar Back", "XPBarBack"),
    };
    return rows;
}

#undef ZUL_FONT_ROW
#undef ZUL_BACK_ROW

bool FontRowEnabled(int kind, bool overwriteControlColors, bool overwriteFontColor, bool runtimeThemes)
{
    if (!overwriteControlColors || !overwriteFontColor)
        return false;
    if (kind == TCustomControls::ccButtons || kind == TCustomControls::ccTabs ||
        kind == TCustomControls::ccStatusBars)
        return runtimeThemes;
    return true;
}

bool BackgroundRowEnabled(bool overwriteControlColors, bool overwriteBackgroundColor)
{
    return overwriteControlColors && overwriteBackgroundColor;
}

void ApplyThemeChoice(TZULClientConfig &config, const TKEZData *theme, bool enableChecked,
                      const std::string &programDir)
{
    // Cleared first so that an unchecked box or the blank row leaves no style file from an earlier
    // choice.
    config.RuntimeThemeFilename.clear();
    if (theme) {
        config.RuntimeThemeName = theme->GetStringValue("Name");
        if (enableChecked) {
            std::string dir = programDir;
            if (!dir.empty() && dir.back() != '/')
                dir += '/';
            config.RuntimeThemeFilename = dir + "themes/" + theme->GetStringValue("Filename");
        }
    } else {
        config.RuntimeThemeName.clear();
    }
    // Needs a name as well as the box: the blank row turns the flag off even when the box is
    // checked.
    config.EnableRuntimeThemes = enableChecked && !config.RuntimeThemeName.empty();
}

int ThemeRowOf(const TZULClientConfig &config)
{
    TKEZData &themes = const_cast<TZULClientConfig &>(config).DefaultThemes();
    int row = -1;
    for (int i = 0; i < themes.Count(); ++i)
        if (TKEZData *t = themes.GetItem(i); t && SameTextAscii(t->GetStringValue("Name"), config.RuntimeThemeName))
            row = i + 1;
    return row;
}

std::string ProgramPresetFolder(const std::string &programDir)
{
    return Folder(programDir, "themes/presets/");
}

std::string UserPresetFolder(const std::string &zulClientPath)
{
    return Folder(zulClientPath, "themes/presets/");
}

} // namespace zul
