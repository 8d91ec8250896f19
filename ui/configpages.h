// The main window's "Configuration" tab: the pages General, Login,
// Interface, Chat, Games, Audio Chat and DAEMON Tools with "&Save" and
// "&Cancel". The pages work on an edited copy of the settings made when the
// tab is first shown; only "&Save" writes it and makes the client reload its
// settings.
#pragma once

#include "core/configpages.h"

#include "ui/controllookup.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zul {

class TAudioChatPage;
class TThemesPage;
class TZULClient;

class TConfigPages : public QWidget {
    Q_OBJECT

public:
    TConfigPages(TZULClient &client, QWidget *parent = nullptr);
    ~TConfigPages() override;

    // The tab is shown: with no copy open, the pages are disabled and the
    // filling is queued so the tab is drawn first.
    void MainConfigurationSheetShow();
    // Makes the copy and fills the pages (the queued step).
    void HandleConfigurationShow();
    void LoadConfigPages();
    void MarkConfigModified();
    bool SaveConfigChanges();
    void CancelConfigChanges();
    void DiscardEditedConfig();

    bool Editing() const { return FEditor.Editing(); }
    TZULClientConfig *EditedConfig() const { return FEditor.Config(); }

    // The My Games toolbar's "Debug" box, set from the copy's DebugMode by
    // each fill; picks a folder for the DAEMON Tools path (tests replace it).
    std::function<void(bool debugMode)> OnSetDebugBox;
    std::function<std::string(const std::string &initialPath)> PickDirectory;

    // A control by its object name (tests and the main window's handlers).
    template <class T> T *Control(const char *name) const { return NamedChild<T>(this, QString::fromLatin1(name)); }

    QTabWidget *ConfControl;
    QPushButton *btnConfigSave;
    QPushButton *btnConfigCancel;
    TThemesPage *ThemesPage;
    TAudioChatPage *AudioChatPage;

private:
    QCheckBox *Box(QWidget *page, const char *name, const char *caption, bool TZULClientConfig::*field);
    QLineEdit *Edit(QWidget *page, const char *name, int maxLength, bool digitsOnly);
    // A folder edit bound to field, with its "..." picker button.
    QLineEdit *FolderEdit(QWidget *page, const char *name, const char *pickerName,
                          std::string TZULClientConfig::*field);
    void BuildGeneral();
    void BuildLogin();
    void BuildInterface();
    void BuildChat();
    void BuildGames();
    void BuildDaemonTools();
    void UpdateNotificationStates();
    void UpdateInviteOptionStates();
    void UpdateMainWindowSizeStates();
    void UpdateDependentStates();
    void BoxClicked(QCheckBox *box);
    // The game configuration type chosen in "GameConfigTypes", or null.
    std::shared_ptr<TZULGameConfigType> SelectedGameConfigType() const;
    void GameConfigTypesChange();
    void ConfigSelectBaseGamePathBtnClick();

    TZULClient &FClient;
    TConfigEditor FEditor;
    bool FConfigLoading = false;
    bool FShowQueued = false;
    std::map<QCheckBox *, bool TZULClientConfig::*> FBindings;
    int FAudioChatTab = -1;
    QWidget *FAudioChatSheet = nullptr;
};

} // namespace zul
