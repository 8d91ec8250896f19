/*
 * Edits the theme and control colour settings directly in the attached configuration: a handler
 * writes its setting to FConfig, adjusts which other controls are enabled, and reports through
 * Changed, which stays silent while Loading() holds. Attach has to come before FillThemeControls,
 * which returns at once without a configuration and otherwise sets the boxes, running the same
 * handlers. FRows ties a colour kind to its widgets, and the mask and colour helpers pick the font
 * or background half of the settings for a row. Dialogs are reached through replaceable callables,
 * and presets are loaded into and saved from the same configuration.
 */
#include "ui/themespage.h"

#include "core/client.h"
#include "core/themespage.h"
#include "foundation/KEZData.h"
#include "ui/colors.h"
#include "ui/qtstrings.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zul {
namespace {

// Returns the widget with its own type, so it can be named in the middle of an expression. The
// names are used at run time: SwatchColor looks a frame up by name, and ApplyStyleColors selects
// frames by how their name ends.
template <class T> T *Named(T *w, const std::string &name)
{
    w->setObjectName(Q(name));
    return w;
}

// The frame shows its colour through the Window role of its palette, which autoFillBackground
// paints. SetSwatchColor writes that role and SwatchColor reads it back.
QFrame *Swatch(const std::string &name)
{
    auto *f = Named(new QFrame, name);
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(40, 18);
    f->setAutoFillBackground(true);
    return f;
}

// Cuts the last five characters off the configuration path; what remains is used as the program
// folder.
std::string ProgramDirOf(TZULClient &client)
{
    const std::string conf = client.GetAppConfPath();
    return conf.substr(0, conf.size() - 5);
}

} // namespace

TThemesPage::TThemesPage(TZULClient &client, QWidget *parent) : QWidget(parent), FClient(client)
{
    setObjectName("ThemesPage");
    // Returns false on cancel and then leaves both arguments as they were. On success it replaces
    // the colour and the text of the custom colour row.
    PickColor = [this](TColor &color, std::string &customColors) {
        // The custom colour row as "ColorA=hex,...".
        const QStringList items = Q(customColors).split(',', Qt::SkipEmptyParts);
        // Items fill the dialog's slots by position; the name before the equals sign is not looked
        // at. "ColorA=FF00" in first place puts the value 0xFF00 in slot 0, and text that is not
        // hexadecimal gives black.
        for (int i = 0; i < items.size() && i < QColorDialog::customCount(); ++i) {
            bool ok = false;
            const uint v = items[i].section('=', 1).toUInt(&ok, 16);
            QColorDialog::setCustomColor(i, ok ? TColorToQColor(v) : QColor(Qt::black));
        }
        const QColor chosen = QColorDialog::getColor(TColorToQColor(color), this, QString(), QColorDialog::ColorDialogOptions());
        if (!chosen.isValid())
            return false;
        QStringList row;
        // The limit of 16 keeps the names within ColorA to ColorP.
        for (int i = 0; i < QColorDialog::customCount() && i < 16; ++i)
            row << QString("Color%1=%2")
                       .arg(QChar('A' + i))
                       .arg(QString::number(QColorToTColor(QColorDialog::customColor(i)), 16).toUpper());
        customColors = row.join(',').toStdString();
        color = QColorToTColor(chosen);
        return true;
    };
    // An empty result means the user cancelled; the preset handlers test for it. The same holds
    // for PickSaveFile.
    PickOpenFile = [this](const std::string &title, const std::string &folder) {
        return QFileDialog::getOpenFileName(this, Q(title), Q(folder), kPresetFilter).toStdString();
    };
    PickSaveFile = [this](const std::string &title, const std::string &folder) {
        QFileDialog dlg(this, Q(title), Q(folder), kPresetFilter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "dark" comes back as "dark.ztps".
        dlg.setDefaultSuffix("ztps");
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles()[0].toStdString()
                                                                                 : std::string();
    };
    Build();
}

TThemesPage::~TThemesPage() = default;

void TThemesPage::Build()
{
    EnableRuntimeThemes = Named(new QCheckBox("Enable runtime themes"), "EnableRuntimeThemes");
    Themes = Named(new QComboBox, "Themes");
    Themes->setEnabled(false);
    OverwriteControlColors = Named(new QCheckBox("Custom Control Colors"), "OverwriteControlColors");
    CustomControlColorControl = Named(new QTabWidget, "CustomControlColorControl");
    // The two BuildSheet calls also set the master boxes, panels and select buttons and fill
    // FRows, so they must run before the connections below use them.
    CustomControlColorControl->addTab(BuildSheet(true), "Font Colors");
    CustomControlColorControl->addTab(BuildSheet(false), "Background Colors");
    CustomControlColorControl->setCurrentIndex(0);

    auto *save = Named(new QPushButton("Save as Preset"), "SaveCustomColorsPresetBtn");
    auto *load = Named(new QPushButton("Load Preset"), "LoadCustomColorsPresetBtn");
    auto *loadCustom = Named(new QPushButton("Load Custom Preset"), "LoadCustomColorsCustomPresetBtn");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(load);
    buttons->addWidget(loadCustom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(EnableRuntimeThemes);
    layout->addWidget(Themes);
    layout->addWidget(OverwriteControlColors);
    layout->addWidget(CustomControlColorControl);
    layout->addLayout(buttons);

    // The boxes are connected by toggled rather than clicked, so setChecked in FillThemeControls
    // runs the handlers too, but only when the state really changes.
    connect(EnableRuntimeThemes, &QCheckBox::toggled, this, [this] { EnableRuntimeThemesClick(); });
    connect(Themes, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ThemesChange(); });
    connect(OverwriteControlColors, &QCheckBox::toggled, this, [this] { OverwriteControlColorsClick(); });
    connect(OverwriteFontColor, &QCheckBox::toggled, this, [this] { OverwriteFontColorClick(); });
    connect(OverwriteBackgroundColor, &QCheckBox::toggled, this, [this] { OverwriteBackgroundColorClick(); });
    connect(SelectFontColorBtn, &QPushButton::clicked, this, [this] {
        // On cancel PickControlColor returns the colour it was given, so the assignment then
        // changes nothing.
        if (FConfig)
            FConfig->FontColor = PickControlColor(FontColorPanel, FConfig->FontColor);
    });
    connect(SelectBackgroundColorBtn, &QPushButton::clicked, this, [this] {
        if (FConfig)
            FConfig->BackgroundColor = PickControlColor(BackgroundColorPanel, FConfig->BackgroundColor);
    });
    // The handlers capture the row's index, not its address, so they do not depend on where the
    // vector keeps its elements. The order of FRows must not change after this point.
    for (size_t i = 0; i < FRows.size(); ++i) {
        connect(FRows[i].Override, &QCheckBox::toggled, this, [this, i] { OverrideClick(FRows[i]); });
        connect(FRows[i].Custom, &QCheckBox::toggled, this, [this, i] { CustomClick(FRows[i]); });
        connect(FRows[i].Select, &QPushButton::clicked, this, [this, i] { SelectClick(FRows[i]); });
    }
    connect(save, &QPushButton::clicked, this, [this] { SavePresetClick(); });
    connect(load, &QPushButton::clicked, this, [this] { LoadPresetClick(false); });
    connect(loadCustom, &QPushButton::clicked, this, [this] { LoadPresetClick(true); });
    ApplyStyleColors();
}

// Builds one tab and returns it without a parent; the tab widget takes it over. The controls start
// disabled, and the Update...States methods and click handlers enable them once the settings allow
// it. Adding a widget to the grid makes the sheet its parent, so TRow holds plain pointers it does
// not own.
QWidget *TThemesPage::BuildSheet(bool font)
{
    auto *sheet = Named(new QWidget, font ? "FontColorSheet" : "BackgroundColorSheet");
    auto *grid = new QGridLayout(sheet);
    QCheckBox *master = Named(new QCheckBox("Enabled"), font ? "OverwriteFontColor" : "OverwriteBackgroundColor");
    QFrame *panel = Swatch(font ? "FontColorPanel" : "BackgroundColorPanel");
    auto *select = Named(new QPushButton("..."), font ? "SelectFontColorBtn" : "SelectBackgroundColorBtn");
    select->setToolTip(font ? "Select font color" : "Select background color");
    master->setEnabled(false);
    select->setEnabled(false);
    grid->addWidget(master, 0, 0);
    grid->addWidget(panel, 0, 2);
    grid->addWidget(select, 0, 3);
    if (font) {
        OverwriteFontColor = master;
        FontColorPanel = panel;
        SelectFontColorBtn = select;
    } else {
        OverwriteBackgroundColor = master;
        BackgroundColorPanel = panel;
        SelectBackgroundColorBtn = select;
    }
    // Grid row 0 holds the master box, so the colour kinds start at 1.
    int r = 1;
    for (const TColorKindRow &def : font ? FontColorRows() : BackgroundColorRows()) {
        TRow row{def.Kind, font, Named(new QCheckBox(def.Caption), def.Override), Named(new QCheckBox, def.Custom),
                 Named(new QPushButton("~"), def.Select), Swatch(def.Swatch)};
        row.Select->setToolTip("Select font color");
        row.Override->setEnabled(false);
        row.Custom->setEnabled(false);
        row.Select->setEnabled(false);
        grid->addWidget(row.Override, r, 0);
        grid->addWidget(row.Custom, r, 1);
        grid->addWidget(row.Swatch, r, 2);
        grid->addWidget(row.Select, r++, 3);
        FRows.push_back(row);
    }
    return sheet;
}

// Stores the pointer without taking ownership and without touching the controls; FillThemeControls
// must follow to show the settings. With null the handlers return early.
void TThemesPage::Attach(TZULClientConfig *config)
{
    FConfig = config;
}

// Gives an invalid QColor when no frame of that name is found.
QColor TThemesPage::SwatchColor(const char *name) const
{
    QFrame *f = Control<QFrame>(name);
    return f ? f->palette().color(QPalette::Window) : QColor();
}

void TThemesPage::Changed()
{
    if (!Loading() && OnModified)
        OnModified();
}

// With flag false the swatch takes the page's button colour, so an unused colour is not shown
// although it stays stored in the settings.
void TThemesPage::SetSwatchColor(QFrame *swatch, bool flag, TColor color)
{
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, flag ? TColorToQColor(color) : palette().color(QPalette::Button));
    swatch->setPalette(p);
}

// The select button needs the custom box both enabled and ticked. With flag false the box keeps
// its tick, so a later call with true brings the button back as well.
void TThemesPage::UpdateCustomColorControlStates(QCheckBox *custom, QPushButton *select, bool flag)
{
    custom->setEnabled(flag);
    select->setEnabled(custom->isEnabled() && custom->isChecked());
}

// Hands back the colour for the caller to store, the old one if the dialog was cancelled. The
// dialog works on a copy of the custom colour row, so a cancel leaves the settings alone; after OK
// the row is stored even if the colour is the same, but Changed is called only for a different
// colour.
TColor TThemesPage::PickControlColor(QFrame *swatch, TColor color)
{
    if (!FConfig || !PickColor)
        return color;
    TColor chosen = color;
    std::string row = FConfig->CustomColors;
    if (!PickColor(chosen, row))
        return color;
    FConfig->CustomColors = row;
    if (chosen != color)
        Changed();
    SetSwatchColor(swatch, true, chosen);
    return chosen;
}

// This and the next two helpers return references into FConfig, so setting a bit or colour through
// them edits the settings at once. They do not test FConfig; callers must have done so.
TCustomControls &TThemesPage::OverrideMask(const TRow &row)
{
    return row.Font ? FConfig->FontColorControls : FConfig->BackgroundColorControls;
}

TCustomControls &TThemesPage::CustomMask(const TRow &row)
{
    return row.Font ? FConfig->CustomFontColorControls : FConfig->CustomBackgroundColorControls;
}

TCustomControlColors &TThemesPage::ColorSet(const TRow &row)
{
    return row.Font ? FConfig->CustomControlFontColors : FConfig->CustomControlBackgroundColors;
}

// Changes only what is enabled, never a tick or a bit, so switching a master box off and on again
// restores the rows as they were. Font rows also depend on the runtime theme setting, which
// background rows do not.
void TThemesPage::UpdateFontColorStates()
{
    const bool runtime = FConfig && FConfig->EnableRuntimeThemes;
    for (TRow &row : FRows) {
        if (!row.Font)
            continue;
        const bool on = FontRowEnabled(row.Kind, OverwriteControlColors->isChecked(), OverwriteFontColor->isChecked(),
                                       runtime);
        row.Override->setEnabled(on);
        UpdateCustomColorControlStates(row.Custom, row.Select, on && row.Override->isChecked());
    }
}

void TThemesPage::UpdateBackgroundColorStates()
{
    const bool on = BackgroundRowEnabled(OverwriteControlColors->isChecked(), OverwriteBackgroundColor->isChecked());
    for (TRow &row : FRows) {
        if (row.Font)
            continue;
        row.Override->setEnabled(on);
        UpdateCustomColorControlStates(row.Custom, row.Select, on && row.Override->isChecked());
    }
}

void TThemesPage::EnableRuntimeThemesClick()
{
    if (!FConfig)
        return;
    FConfig->EnableRuntimeThemes = EnableRuntimeThemes->isChecked();
    Themes->setEnabled(EnableRuntimeThemes->isChecked());
    // Filling the page while it loads must not apply a theme choice over the settings being shown.
    if (!Loading())
        ThemesChange();
    // Repeated here because ThemesChange is skipped while loading and can return before its own
    // updates.
    UpdateFontColorStates();
    UpdateBackgroundColorStates();
    Changed();
}

void TThemesPage::ThemesChange()
{
    if (!FConfig || Themes->currentIndex() < 0 || FThemePresetChanging)
        return;
    const int row = Themes->currentIndex();
    // Row 0 is the empty entry and means no theme; the others are shifted by one, so row 3 is
    // theme item 2.
    const TKEZData *theme = row > 0 ? FConfig->DefaultThemes().GetItem(row - 1) : nullptr;
    ApplyThemeChoice(*FConfig, theme, EnableRuntimeThemes->isChecked(), ProgramDirOf(FClient));
    UpdateFontColorStates();
    UpdateBackgroundColorStates();
    Changed();
}

void TThemesPage::OverwriteControlColorsClick()
{
    if (!FConfig)
        return;
    FConfig->CustomControlColors = OverwriteControlColors->isChecked();
    OverwriteFontColor->setEnabled(OverwriteControlColors->isChecked());
    OverwriteBackgroundColor->setEnabled(OverwriteControlColors->isChecked());
    UpdateFontColorStates();
    UpdateBackgroundColorStates();
    Changed();
}

void TThemesPage::OverwriteFontColorClick()
{
    if (!FConfig)
        return;
    FConfig->CustomFontColor = OverwriteFontColor->isChecked();
    // The button follows the tick alone, while the rows below also take the outer box into
    // account.
    SelectFontColorBtn->setEnabled(OverwriteFontColor->isChecked());
    SetSwatchColor(FontColorPanel, FConfig->CustomFontColor, FConfig->FontColor);
    UpdateFontColorStates();
    Changed();
}

void TThemesPage::OverwriteBackgroundColorClick()
{
    if (!FConfig)
        return;
    FConfig->CustomBackgroundColor = OverwriteBackgroundColor->isChecked();
    SelectBackgroundColorBtn->setEnabled(OverwriteBackgroundColor->isChecked());
    SetSwatchColor(BackgroundColorPanel, FConfig->CustomBackgroundColor, FConfig->BackgroundColor);
    UpdateBackgroundColorStates();
    Changed();
}

// Writes the row's bit in the override mask, then lets the custom box and its button follow. The
// custom bit itself is not touched, so it survives unticking the override.
void TThemesPage::OverrideClick(TRow &row)
{
    if (!FConfig)
        return;
    OverrideMask(row).SetBit(row.Kind, row.Override->isChecked());
    UpdateCustomColorControlStates(row.Custom, row.Select, OverrideMask(row).GetBit(row.Kind));
    Changed();
}

// Unticking clears the bit and greys the select button but keeps the stored colour, which the
// swatch shows again when the box is ticked.
void TThemesPage::CustomClick(TRow &row)
{
    if (!FConfig)
        return;
    CustomMask(row).SetBit(row.Kind, row.Custom->isChecked());
    const bool bit = CustomMask(row).GetBit(row.Kind);
    row.Select->setEnabled(bit);
    SetSwatchColor(row.Swatch, bit, ColorSet(row).GetColor(row.Kind));
    Changed();
}

void TThemesPage::SelectClick(TRow &row)
{
    if (FConfig)
        ColorSet(row).SetColor(row.Kind, PickControlColor(row.Swatch, ColorSet(row).GetColor(row.Kind)));
}

// Brings the controls in line with FConfig. Pass true after a preset was loaded: the theme chosen
// by the preset is then applied through ThemesChange as well.
void TThemesPage::FillThemeControls(bool presetChanging)
{
    if (!FConfig)
        return;
    // Must be set before the box below: its handler may call ThemesChange while the list still
    // shows the old selection, which would be applied over the preset just loaded. The flag makes
    // that call return.
    FThemePresetChanging = presetChanging;
    EnableRuntimeThemes->setChecked(FConfig->EnableRuntimeThemes);
    {
        // Clearing and refilling the list moves its current index, and ThemesChange would
        // otherwise run on a half-filled list.
        QSignalBlocker block(Themes);
        Themes->clear();
        Themes->addItem(QString());
        TKEZData &themes = FConfig->DefaultThemes();
        for (int i = 0; i < themes.Count(); ++i)
            Themes->addItem(Q(themes.GetItem(i)->GetStringValue("Name")));
        Themes->setCurrentIndex(ThemeRowOf(*FConfig));
    }
    if (presetChanging) {
        if (FConfig->RuntimeThemeName.empty()) {
            QSignalBlocker block(Themes);
            Themes->setCurrentIndex(0);
        }
        // Cleared before the call, since ThemesChange returns at once while the flag is set.
        FThemePresetChanging = false;
        ThemesChange();
    }
    Themes->setEnabled(EnableRuntimeThemes->isChecked());
    FThemePresetChanging = false;
    OverwriteControlColors->setChecked(FConfig->CustomControlColors);
    OverwriteBackgroundColor->setChecked(FConfig->CustomBackgroundColor);
    OverwriteFontColor->setChecked(FConfig->CustomFontColor);
    // Boxes set here run their handlers as clicks would, and the enable
    // states follow even where a box did not change.
    OverwriteFontColor->setEnabled(OverwriteControlColors->isChecked());
    OverwriteBackgroundColor->setEnabled(OverwriteControlColors->isChecked());
    SelectFontColorBtn->setEnabled(OverwriteFontColor->isChecked());
    SelectBackgroundColorBtn->setEnabled(OverwriteBackgroundColor->isChecked());
    // The custom bits first: unticking an override box keeps them.
    const TCustomControls fontCustom = FConfig->CustomFontColorControls, backCustom = FConfig->CustomBackgroundColorControls;
    for (TRow &row : FRows) {
        // A changed box runs OverrideClick, which writes back this row's bit only, so the bits of
        // rows still to come are read unaltered.
        row.Override->setChecked(OverrideMask(row).GetBit(row.Kind));
        row.Custom->setChecked((row.Font ? fontCustom : backCustom).GetBit(row.Kind));
    }
    // Needed after the loop: OverrideClick enables the custom box by the row's own bit, without
    // looking at the master boxes. With the master off and the bit set, this pass disables it
    // again.
    UpdateFontColorStates();
    UpdateBackgroundColorStates();
    if (!Loading())
        ApplyCustomColors();
}

// Gives frames whose name ends in "ColorPanel", such as the two beside the master boxes, the
// page's window colour. This covers a configured colour shown there until ApplyCustomColors runs
// again.
void TThemesPage::ApplyStyleColors()
{
    const QColor panel = palette().color(QPalette::Window);
    for (QFrame *f : findChildren<QFrame *>()) {
        if (!f->objectName().endsWith("ColorPanel"))
            continue;
        QPalette p = f->palette();
        p.setColor(QPalette::Window, panel);
        f->setPalette(p);
    }
}

// Repaints the swatches straight from the settings; no handler runs and no change is reported.
void TThemesPage::ApplyCustomColors()
{
    if (!FConfig)
        return;
    SetSwatchColor(FontColorPanel, FConfig->CustomFontColor, FConfig->FontColor);
    SetSwatchColor(BackgroundColorPanel, FConfig->CustomBackgroundColor, FConfig->BackgroundColor);
    for (TRow &row : FRows)
        SetSwatchColor(row.Swatch, CustomMask(row).GetBit(row.Kind), ColorSet(row).GetColor(row.Kind));
}

void TThemesPage::LoadPresetClick(bool custom)
{
    if (!FConfig || !PickOpenFile)
        return;
    // A custom preset is looked for in the user's folder, others in the program's.
    const std::string folder = custom ? UserPresetFolder(FClient.ZULClientPath()) : ProgramPresetFolder(ProgramDirOf(FClient));
    const std::string file = PickOpenFile(kLoadPresetTitle, folder);
    if (file.empty())
        return;
    std::string error;
    if (!FClient.LoadThemePreset(file, *FConfig, &error)) {
        FClient.ShowMessageDlg(error, mtError);
        return;
    }
    // The handlers for unchanged boxes do not run, so the page is refilled as a whole, before the
    // message appears.
    FillThemeControls(true);
    FClient.ShowMessageDlg(custom ? kCustomPresetLoadedText : kPresetLoadedText, mtInformation);
}

// Handlers write to FConfig as the user clicks, so the preset holds the page's current state. The
// dialog starts in the user's preset folder, where loading a custom preset also starts.
void TThemesPage::SavePresetClick()
{
    if (!FConfig || !PickSaveFile)
        return;
    const std::string file = PickSaveFile(kSavePresetTitle, UserPresetFolder(FClient.ZULClientPath()));
    if (file.empty())
        return;
    std::string error;
    if (!FClient.SaveThemePreset(*FConfig, file, &error)) {
        FClient.ShowMessageDlg(error, mtError);
        return;
    }
    FClient.ShowMessageDlg(kPresetSavedText, mtInformation);
}

} // namespace zul
