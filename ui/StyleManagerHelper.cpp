/*
 * Keeps the application's visual styles, each a Qt base style plus a palette, and switches between
 * them while the program runs. A style file is JSON that is fully checked before anything is
 * stored; loaded styles are kept by name and applied through TrySetStyle. A single manager
 * remembers the look the application had when it was first used, and that look is both the plain
 * style and the starting palette for files. It should therefore be used before anything else
 * changes the look. The free functions at the end switch first and drop the previous style
 * afterwards, because the active style cannot be removed.
 */
#include "ui/StyleManagerHelper.h"

#include "foundation/KEZData.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cctype>

namespace zul {

namespace {

// IsText decides how the disabled colour is made: other roles take the file's colour as it is,
// text roles get a blend.
struct TRoleName {
    const char *Name;
    QPalette::ColorRole Role;
    bool IsText;
};

// These names are the keys accepted in a file's palette, matched with case.
const TRoleName kRoles[] = {
    {"Window", QPalette::Window, false},
    {"WindowText", QPalette::WindowText, true},
    {"Base", QPalette::Base, false},
    {"AlternateBase", QPalette::AlternateBase, false},
    {"ToolTipBase", QPalette::ToolTipBase, false},
    {"ToolTipText", QPalette::ToolTipText, true},
    {"PlaceholderText", QPalette::PlaceholderText, true},
    {"Text", QPalette::Text, true},
    {"Button", QPalette::Button, false},
    {"ButtonText", QPalette::ButtonText, true},
    {"BrightText", QPalette::BrightText, true},
    {"Light", QPalette::Light, false},
    {"Midlight", QPalette::Midlight, false},
    {"Dark", QPalette::Dark, false},
    {"Mid", QPalette::Mid, false},
    {"Shadow", QPalette::Shadow, false},
    {"Highlight", QPalette::Highlight, false},
    {"HighlightedText", QPalette::HighlightedText, true},
    {"Link", QPalette::Link, true},
    {"LinkVisited", QPalette::LinkVisited, true},
};

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts are needed since tolower is undefined for negative char values.
bool SameTextIgnoringCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The mean of each colour channel, rounded down: 255 and 0 give 127. Alpha is not carried over, so
// the result is opaque.
QColor Blend(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

TZULStyleManager &TZULStyleManager::Instance()
{
    static TZULStyleManager manager;
    return manager;
}

// Takes the snapshot that the plain style later restores.
TZULStyleManager::TZULStyleManager()
    : FPlainBase(QApplication::style() ? QApplication::style()->name() : QStringLiteral("Fusion")),
      FPlainPalette(QGuiApplication::palette())
{
}

bool TZULStyleManager::IsCustomStyleActive() const { return !SameTextIgnoringCase(FActive, kPlainStyleName); }

// The style is filled in step by step, so after false it may be half set and must be thrown away,
// as both callers do.
bool TZULStyleManager::ReadStyleFile(const std::string &fileName, const QPalette &plain, TStyle &style)
{
    TKEZData root;
    if (fileName.empty() || !root.LoadJSONFromFile(fileName) || root.IsArray())
        return false;
    style.Name = root.GetStringValue("Name");
    if (style.Name.empty() || !root.KeyExists("Name"))
        return false;
    style.Base = QString::fromStdString(root.GetStringValue("Base"));
    if (style.Base.isEmpty())
        style.Base = QStringLiteral("Fusion");
    // Checked here so that a style with an unknown base never reaches setStyle.
    if (!QStyleFactory::keys().contains(style.Base, Qt::CaseInsensitive))
        return false;
    // Roles the file doesn't mention keep their plain colours.
    style.Palette = plain;
    if (!root.KeyExists("Palette"))
        return true;
    TKEZData *palette = root.GetObjectValue("Palette");
    if (palette->IsArray())
        return false;
    std::unique_ptr<TKEZData> names = palette->Fields();
    for (int i = 0; i < names->Count(); ++i) {
        const std::string key = names->GetElement(i);
        const auto *role = std::find_if(std::begin(kRoles), std::end(kRoles),
                                        [&](const TRoleName &r) { return key == r.Name; });
        // One unknown role or unreadable colour rejects the whole file, not just that entry.
        if (role == std::end(kRoles))
            return false;
        const QColor color = QColor::fromString(QString::fromStdString(palette->GetStringValue(key)));
        if (!color.isValid())
            return false;
        style.Palette.setColor(QPalette::Active, role->Role, color);
        style.Palette.setColor(QPalette::Inactive, role->Role, color);
        // Disabled text waits until all entries are read, because it depends on the Window colour,
        // which may come later. White text on a Window of 32, 32, 32 becomes 143, 143, 143.
        if (!role->IsText)
            style.Palette.setColor(QPalette::Disabled, role->Role, color);
    }
    // Disabled text reads half-way between its colour and the background.
    for (const auto &r : kRoles)
        if (r.IsText)
            style.Palette.setColor(QPalette::Disabled, r.Role,
                                   Blend(style.Palette.color(QPalette::Active, r.Role),
                                         style.Palette.color(QPalette::Active, QPalette::Window)));
    return true;
}

bool TZULStyleManager::IsValidStyleFile(const std::string &fileName) const
{
    TStyle style;
    return ReadStyleFile(fileName, FPlainPalette, style);
}

// A name already in use, the plain one included, is refused, so a file cannot replace a loaded
// style. The name is handed out only on success.
bool TZULStyleManager::LoadFromFile(const std::string &fileName, std::string *name)
{
    TStyle style;
    if (!ReadStyleFile(fileName, FPlainPalette, style) || IsStyleLoaded(style.Name))
        return false;
    // Copied before the style is moved into the map.
    if (name)
        *name = style.Name;
    FStyles.emplace(style.Name, std::move(style));
    return true;
}

// Names are matched with case here, unlike in IsCustomStyleActive.
bool TZULStyleManager::IsStyleLoaded(const std::string &name) const
{
    return name == kPlainStyleName || FStyles.count(name) > 0;
}

// An unknown name returns false and leaves the current look and the active name untouched.
bool TZULStyleManager::TrySetStyle(const std::string &name, bool showErrorDialog)
{
    QString base;
    QPalette palette;
    if (name == kPlainStyleName) {
        base = FPlainBase;
        palette = FPlainPalette;
    } else if (auto it = FStyles.find(name); it != FStyles.end()) {
        base = it->second.Base;
        palette = it->second.Palette;
    } else {
        if (showErrorDialog)
            QMessageBox::critical(nullptr, QApplication::applicationName(),
                                  QStringLiteral("Style '%1' not found.").arg(QString::fromStdString(name)));
        return false;
    }
    // Recorded first: the widgets hear of the new style while it is set.
    FActive = name;
    // The palette follows the style because changing the style can reset the palette.
    QApplication::setStyle(base);
    QApplication::setPalette(palette);
    return true;
}

// The active style is refused. The plain style is not in the map, so removing it gives false as
// well.
bool TZULStyleManager::RemoveStyle(const std::string &name)
{
    if (name == FActive)
        return false;
    return FStyles.erase(name) > 0;
}

std::vector<std::string> TZULStyleManager::StyleNames() const
{
    std::vector<std::string> names{kPlainStyleName};
    for (const auto &[name, style] : FStyles)
        names.push_back(name);
    return names;
}

// Tries the name first in case the style is already loaded, and reads the file only if that fails.
// The file is stored under the name written in it; if that differs from the one asked for, the
// second try fails too and the result is false.
bool SetStyleFromFile(const std::string &name, const std::string &fileName)
{
    TZULStyleManager &sm = TZULStyleManager::Instance();
    if (name == sm.ActiveStyleName() || !sm.IsValidStyleFile(fileName))
        return false;
    // Noted before the switch, which overwrites the active name.
    const std::string previous = sm.ActiveStyleName();
    if (!sm.TrySetStyle(name, false)) {
        sm.LoadFromFile(fileName);
        sm.TrySetStyle(name, false);
    }
    const bool switched = sm.ActiveStyleName() == name;
    // Only after a successful switch is the old style inactive and so removable.
    if (switched && !SameTextIgnoringCase(previous, TZULStyleManager::kPlainStyleName) && sm.IsStyleLoaded(previous))
        UnregisterStyle(previous);
    return switched;
}

void SetPlainWindowsStyle()
{
    TZULStyleManager &sm = TZULStyleManager::Instance();
    const std::string previous = sm.ActiveStyleName();
    if (SameTextIgnoringCase(previous, TZULStyleManager::kPlainStyleName))
        return;
    // The switch has to come first here too, or the previous style would still be active and stay
    // loaded.
    sm.TrySetStyle(TZULStyleManager::kPlainStyleName, true);
    UnregisterStyle(previous);
}

// Plain and unknown names are ignored. An active style stays loaded without any message, since
// RemoveStyle refuses it and its result is not used.
void UnregisterStyle(const std::string &name)
{
    TZULStyleManager &sm = TZULStyleManager::Instance();
    if (name != TZULStyleManager::kPlainStyleName && sm.IsStyleLoaded(name))
        sm.RemoveStyle(name);
}

} // namespace zul
