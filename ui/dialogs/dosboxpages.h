// The DOSBox settings pages shared by the user game dialog and the main
// window's profile editor: the page set with its named controls, and the
// rules that show, hide, default and mirror those controls while the user
// edits (custom rate and cycles edits, viewport, MIDI device, SoundFont and
// shader files, slider mirrors, the custom chorus, reverb and viewport
// texts, the rate key filter).
#pragma once

#include "core/clientviews.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QEvent;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;

namespace zul {

class TDOSBoxSettings;
class TZULClient;

// Builds the rows of one page of a page control.
class TDOSBoxPage {
public:
    TDOSBoxPage(QTabWidget *tabs, const char *name, const char *caption);
    QWidget *Widget() const { return FPage; }
    QFormLayout *Form() const { return FForm; }

    QCheckBox *Check(const char *name, const char *caption);
    QComboBox *Combo(const char *name, const char *label, const QStringList &items = {},
                     const char *labelName = nullptr);
    QLineEdit *Edit(const char *name, const char *label, int maxLength, bool digits = false, bool readOnly = false,
                    const char *labelName = nullptr);
    // A slider with its edit beside it.
    QSlider *Slider(const char *name, const char *label, int min, int max, const char *edit, bool editable,
                    int editLength = 0, int tick = 0);
    QPushButton *Button(const char *name, const char *caption, const char *hint = nullptr);
    void Row(const char *label, const char *labelName, QWidget *w);

private:
    QWidget *FPage;
    QFormLayout *FForm;
};

QTabWidget *DOSBoxTabs(const char *name);
QPushButton *DOSBoxButton(const char *name, const char *caption, const char *hint = nullptr);

// What differs between the two forms' DOSBox pages.
struct TDOSBoxPagesLayout {
    // The items of "MemorySize".
    QStringList MemorySizes;
};

// The page control "DOSBoxPageControl" with the sheets SDL, Emulation,
// Render, CPU, Sound, Input, DOS and 3DFX and their nested page controls.
QTabWidget *BuildDOSBoxPages(const TDOSBoxPagesLayout &layout);

// The rate key filter of the custom host rate, DOS rate and Voodoo threads
// edits: true when the typed key is refused.
bool DOSBoxRateKeyRefused(QLineEdit *edit, QEvent *event);

// Installs the rate key filter on the three rate edits under root.
class TDOSBoxRateKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit TDOSBoxRateKeyFilter(QWidget *root);
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The rules of the DOSBox pages, run on a form's controls by name. The form
// gives its root widget, its controls view and the stored settings its
// SoundFont and shader rules show.
class TDOSBoxPageRules {
public:
    TDOSBoxPageRules(TZULClient &client, QWidget *root, TZULControlsView &view);

    // The settings whose SoundFont and shader files the file rules show.
    // Null: the SoundFont rule shows empty values and the shader rule keeps
    // the shader file edit as it is.
    std::function<const TDOSBoxSettings *()> StoredSettings;
    // Run at the end of every rule and slider change (the form's change mark).
    std::function<void()> OnChange;
    // The file pickers: the chosen file, empty when cancelled.
    std::function<std::string(const std::string &title, const std::string &filter, const std::string &start)>
        OnPickFile;
    // The deadzone slider also moves its selection end.
    bool DeadzoneSelEnd = false;

    // Connects the pages' combos, sliders, edits and buttons to the rules.
    void Connect(QObject *context);
    // Runs a rule by its handler name; false when it is none of these.
    bool RunHandler(const std::string &name);

    void CyclesChange();
    void CyclesProtectedChange();
    void DOSRateChange();
    void HostRateChange();
    void VoodooThreadsChange();
    void WindowPositionChange();
    void ViewportChange();
    void MIDIDevicesChange();
    void SoundFontsChange();
    void GLShadersChange();
    void ShowChorusSetting(const std::string &text);
    void ShowReverbSetting(const std::string &text);
    void ShowViewportSetting(const std::string &text);
    void SliderChanged(const std::string &slider);
    void SelectSoundFontFileBtnClick();
    void SelectGLShaderFileBtnClick();

    const std::string &ChorusCustom() const { return FChorusCustom; }
    const std::string &ReverbCustom() const { return FReverbCustom; }
    const std::string &ViewportCustom() const { return FViewportCustom; }

private:
    void Changed();
    void CustomEditRule(const char *list, int item, const char *edit, const std::string &fill, bool zeroToo,
                        bool trim);
    std::string PickFile(const std::string &title, const std::string &filter, const std::string &start);

    TZULClient &FClient;
    QWidget *FRoot;
    TZULControlsView &FView;
    std::string FChorusCustom, FReverbCustom, FViewportCustom;
};

} // namespace zul
