// Window styles ("runtime themes") and the switch between them.
//
// A style file is a JSON object (UTF-8) in the program's "themes/" folder:
//   {"Name": "Carbon",              the style's name, required
//    "Base": "Fusion",              the widget style it draws with
//                                   (a QStyleFactory key; default Fusion)
//    "Palette": {"Window": "#2b2b2b", "Text": "#e0e0e0", ...}}
// "Palette" maps colour role names (Window, WindowText, Base, AlternateBase,
// ToolTipBase, ToolTipText, PlaceholderText, Text, Button, ButtonText,
// BrightText, Light, Midlight, Dark, Mid, Shadow, Highlight,
// HighlightedText, Link, LinkVisited) to colours ("#rrggbb" or a colour
// name); roles not named keep the plain style's colour.
//
// The plain style is named "Windows": the application's own widget style
// and palette as they were when the style manager was first used. It is
// always loaded.
#pragma once

#include <QPalette>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zul {

// The styles loaded into the application and the active one. One per
// process; GUI thread only, with a QApplication.
class TZULStyleManager {
public:
    static constexpr const char *kPlainStyleName = "Windows";

    static TZULStyleManager &Instance();

    std::string ActiveStyleName() const { return FActive; }
    // True while a style other than the plain one is active.
    bool IsCustomStyleActive() const;
    // True when the file can be read as a style file.
    bool IsValidStyleFile(const std::string &fileName) const;
    // Loads a style file and registers its style under the name it carries
    // (returned in name). False when the file is not a valid style file or a
    // style of that name is loaded already.
    bool LoadFromFile(const std::string &fileName, std::string *name = nullptr);
    // Makes a loaded style active. False when no style of that name is
    // loaded; with showErrorDialog the failure is also shown in an error box.
    bool TrySetStyle(const std::string &name, bool showErrorDialog);
    // The loaded style of that name exists (exact name).
    bool IsStyleLoaded(const std::string &name) const;
    // Unloads a style; the plain style and the active style stay.
    bool RemoveStyle(const std::string &name);
    // The names of the loaded styles, the plain one first.
    std::vector<std::string> StyleNames() const;

private:
    TZULStyleManager();
    struct TStyle {
        std::string Name;
        QString Base;
        QPalette Palette;
    };
    static bool ReadStyleFile(const std::string &fileName, const QPalette &plain, TStyle &style);

    std::map<std::string, TStyle> FStyles; // without the plain style
    QString FPlainBase;
    QPalette FPlainPalette;
    std::string FActive = kPlainStyleName;
};

// Makes the named style active, loading it from the file when it is not
// loaded yet, and unloads the style it replaces (unless that is the plain
// style). False, changing nothing, when the style is active already or the
// file is not a valid style file.
bool SetStyleFromFile(const std::string &name, const std::string &fileName);
// Makes the plain style active and unloads the style it replaces.
void SetPlainWindowsStyle();
// Unloads a loaded style (not the active one, not the plain one).
void UnregisterStyle(const std::string &name);

} // namespace zul
