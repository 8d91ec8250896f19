// The Interface page's window styles, control colours and colour presets.
// It edits the configuration tab's copy of the settings; the configuration
// tab's Save applies it.
#pragma once

#include "core/clientconfig.h"

#include "ui/controllookup.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QPushButton;
class QTabWidget;

namespace zul {

class TZULClient;

class TThemesPage : public QWidget {
    Q_OBJECT

public:
    TThemesPage(TZULClient &client, QWidget *parent = nullptr);
    ~TThemesPage() override;

    // Works on config (null: none) from now on.
    void Attach(TZULClientConfig *config);
    // Fills the page from the copy; presetChanging after a preset load.
    void FillThemeControls(bool presetChanging);
    // The swatches: the style's panel colour, then the edited colours.
    void ApplyStyleColors();
    void ApplyCustomColors();

    // A control changed the copy (the tab's change notice).
    std::function<void()> OnModified;
    // The tab is filling its controls (no change notice, no refreshes).
    std::function<bool()> IsConfigLoading;
    // Dialogs; tests replace them. PickColor: true on OK, with the colour
    // and the dialog's custom colour row written back.
    std::function<bool(TColor &color, std::string &customColors)> PickColor;
    std::function<std::string(const std::string &title, const std::string &folder)> PickOpenFile;
    std::function<std::string(const std::string &title, const std::string &folder)> PickSaveFile;

    void LoadPresetClick(bool custom);
    void SavePresetClick();

    template <class T> T *Control(const char *name) const { return NamedChild<T>(this, QString::fromLatin1(name)); }
    // The colour a swatch shows.
    QColor SwatchColor(const char *name) const;

private:
    struct TRow {
        int Kind;
        bool Font;
        QCheckBox *Override;
        QCheckBox *Custom;
        QPushButton *Select;
        QFrame *Swatch;
    };
    void Build();
    QWidget *BuildSheet(bool font);
    bool Loading() const { return IsConfigLoading && IsConfigLoading(); }
    void Changed();
    void SetSwatchColor(QFrame *swatch, bool flag, TColor color);
    void UpdateCustomColorControlStates(QCheckBox *custom, QPushButton *select, bool flag);
    TColor PickControlColor(QFrame *swatch, TColor color);
    void UpdateFontColorStates();
    void UpdateBackgroundColorStates();
    void EnableRuntimeThemesClick();
    void ThemesChange();
    void OverwriteControlColorsClick();
    void OverwriteFontColorClick();
    void OverwriteBackgroundColorClick();
    void OverrideClick(TRow &row);
    void CustomClick(TRow &row);
    void SelectClick(TRow &row);
    TCustomControls &OverrideMask(const TRow &row);
    TCustomControls &CustomMask(const TRow &row);
    TCustomControlColors &ColorSet(const TRow &row);

    TZULClient &FClient;
    TZULClientConfig *FConfig = nullptr;
    bool FThemePresetChanging = false;
    std::vector<TRow> FRows;
    QCheckBox *EnableRuntimeThemes;
    QComboBox *Themes;
    QCheckBox *OverwriteControlColors;
    QTabWidget *CustomControlColorControl;
    QCheckBox *OverwriteFontColor;
    QFrame *FontColorPanel;
    QPushButton *SelectFontColorBtn;
    QCheckBox *OverwriteBackgroundColor;
    QFrame *BackgroundColorPanel;
    QPushButton *SelectBackgroundColorBtn;
};

} // namespace zul
