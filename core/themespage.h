// What the Interface page's themes and colours decide, apart from its
// widgets: the rows of colour kinds with their control names, the enable
// rules of the two colour sheets, the effect of choosing a theme, the
// preset folders and the system's texts.
#pragma once

#include "core/clientconfig.h"

#include <string>
#include <vector>

namespace zul {

class TKEZData;

inline constexpr const char *kPresetLoadedText = "Preset loaded successfully!";
inline constexpr const char *kCustomPresetLoadedText = "Custom preset loaded successfully!";
inline constexpr const char *kPresetSavedText = "Preset saved successfully!";
inline constexpr const char *kPresetFilter = "ZUL Theme Presets (*.ztps)";
inline constexpr const char *kLoadPresetTitle = "Load Theme Preset";
inline constexpr const char *kSavePresetTitle = "Save Theme Preset";

// One row of a colour sheet: the kind (an index of the masks and colour
// sets) and its four controls.
struct TColorKindRow {
    int Kind;
    const char *Caption;
    const char *Override;  // the override check box
    const char *Custom;    // the custom check box
    const char *Select;    // the select button
    const char *Swatch;    // the swatch panel
};

const std::vector<TColorKindRow> &FontColorRows();
const std::vector<TColorKindRow> &BackgroundColorRows();

// Font sheet: whether the override box of a row is enabled. Needs both
// master boxes; Buttons, Tabs and Status Bars also need runtime themes.
bool FontRowEnabled(int kind, bool overwriteControlColors, bool overwriteFontColor, bool runtimeThemes);
// Background sheet: both master boxes.
bool BackgroundRowEnabled(bool overwriteControlColors, bool overwriteBackgroundColor);

// Choosing a row of the theme list (theme: its record, null for the blank
// row): the theme name, the style file (only with the box checked) and the
// runtime-themes flag of the edited settings.
void ApplyThemeChoice(TZULClientConfig &config, const TKEZData *theme, bool enableChecked,
                      const std::string &programDir);
// The row of the theme list (0 the blank row, i+1 theme i) whose name
// equals the stored one ignoring case, the last such; -1 for none.
int ThemeRowOf(const TZULClientConfig &config);

// The folders of presets: the program's and the user's, with a trailing
// "/", made when missing.
std::string ProgramPresetFolder(const std::string &programDir);
std::string UserPresetFolder(const std::string &zulClientPath);

} // namespace zul
