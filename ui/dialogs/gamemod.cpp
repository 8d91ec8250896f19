/*
 * Builds the add-on dialog in code and hands what the user does to an editor object, which is
 * given this form as its view. Controls are found by object name, so the names set while building
 * tie the form, its lookups and its handlers together. Input ends in DataChange, directly or
 * through EditChange. Ok checks the zip, builds the upload record and starts the upload, whose
 * status, progress and end come back through three callbacks set in the constructor. While the
 * editor reports an upload, closing and cancelling are refused.
 */
#include "ui/dialogs/gamemod.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "ui/dialogs/deusf.h"
#include "ui/dialogs/modsoundfile.h"
#include "ui/dialogs/dialogutils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

namespace zul {

namespace {

// These helpers return widgets without a parent; a layout gives them one once it belongs to the
// dialog. The object name set here is the key for later lookups, so renaming a control means
// changing each place that uses the name.
QPushButton *Button(const char *name, const char *caption)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

QComboBox *Combo(const char *name, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->addItems(items);
    return c;
}

QCheckBox *Check(const char *name, const char *caption)
{
    auto *c = new QCheckBox(caption);
    c->setObjectName(name);
    return c;
}

QLabel *Label(const char *name, const char *text)
{
    auto *l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

} // namespace

TGameModForm::TGameModForm(TZULClient &client, QWidget *parent)
    : QDialog(parent), TZULNamedControlsView<TZULControlsView>(this), FClient(client), FEditor(client)
{
    setObjectName("GameModForm");
    setWindowTitle("Game Add-On");
    BuildControls();
    FEditor.OnStatus = [this](const std::string &s) {
        if (FProgressLabel) {
            // repaint() draws the text at once instead of waiting for the event loop, so it shows
            // even if the next step keeps the program busy.
            FProgressLabel->setText(QString::fromStdString(s));
            FProgressLabel->repaint();
        }
    };
    FEditor.OnProgress = [this](int step) {
        if (FProgressBar)
            FProgressBar->setValue(step);
    };
    // Undoes what ClickOk set up. Success closes the dialog as accepted. On failure the form stays
    // open with its contents: Cancel works again, and DataChange has the editor look at the form
    // anew, as Ok is not switched back on here. The error box comes last, when the form is usable
    // again.
    FEditor.OnFinished = [this](bool ok, const std::string &error) {
        if (FProgress)
            FProgress->hide();
        SetEnabled("btnCancel", true);
        if (ok) {
            accept();
            return;
        }
        if (FProgressLabel)
            FProgressLabel->clear();
        DataChange();
        Message(error, mtError);
    };
}

// Order matters: a control must sit in a layout of the dialog before it can be looked up by name,
// and handlers are connected after the controls have their start values, so that setting those
// values does not run them.
void TGameModForm::BuildControls()
{
    resize(365, 566);
    auto *v = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto *file = new QLineEdit;
    file->setObjectName("ModFilename");
    file->setReadOnly(true);
    file->setEnabled(false);
    file->setMaxLength(256);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(file);
    fileRow->addWidget(Button("SelectGameModBtn", "..."));
    form->addRow("Zip File", fileRow);
    form->addRow("Type", Combo("CustomObjectType", {"Modification", "User Map"}));
    form->addRow("Category", Combo("CustomObjectCategory", {"Mods", "Maps", "Mods & Maps", "Sounds", "Music",
                                                            "Sounds & Music", "Total Conversion"}));
    form->addRow("Mode", Combo("ModMode", {"Live", "Test"}));
    auto *name = new QLineEdit;
    name->setObjectName("ModName");
    name->setMaxLength(128);
    form->addRow("Name", name);
    auto *author = new QLineEdit;
    author->setObjectName("OriginalAuthor");
    author->setMaxLength(128);
    form->addRow("Original Author", author);
    auto *desc = new QPlainTextEdit;
    desc->setObjectName("Description");
    form->addRow("Description", desc);
    form->addRow(Label("DescLenLabel", "(0 of 3,072)"));
    QComboBox *gameType = Combo("GameType", {"Any", "Deathmatch Only", "Co-Op Only", "None"});
    // A combo box shows its first entry once it is filled; -1 leaves the game type blank until one
    // is picked.
    gameType->setCurrentIndex(-1);
    form->addRow("Game Type", gameType);
    auto *switches = new QHBoxLayout;
    switches->addWidget(Check("AllowSinglePlayer", "Single Player"));
    switches->addWidget(Check("RequiresExeHack", "Requires Exe Hack"));
    switches->addWidget(Check("ACEEngineMod", "ACE Engine Mod"));
    switches->addWidget(Check("ACEEngineModCompatible", "ACE Compatible"));
    form->addRow(switches);
    // This makes the controls children of the dialog, which the lookups by name in the loop below
    // need.
    v->addLayout(form);
    for (const char *n : {"RequiresExeHack", "ACEEngineMod", "ACEEngineModCompatible"})
        FControls.SetEnabled(n, false);

    auto *setup = new QStackedWidget;
    setup->setObjectName("ModSetup");
    auto *files = new QWidget;
    files->setObjectName("tsSelectFiles");
    auto *grid = new QGridLayout(files);
    grid->addWidget(Label("FilesLabel", "Files"), 0, 0);
    grid->addWidget(Label("ModFilesLabel", "Mod Files"), 0, 2);
    auto *inZip = new QListWidget;
    inZip->setObjectName("FilesInZip");
    grid->addWidget(inZip, 1, 0, 4, 1);
    grid->addWidget(Button("AddModFileBtn", ">"), 1, 1);
    grid->addWidget(Button("RemoveModFileBtn", "<"), 2, 1);
    auto *chosen = new QListWidget;
    chosen->setObjectName("ModFiles");
    grid->addWidget(chosen, 1, 2, 4, 1);
    grid->addWidget(Button("MoveModFileUp", "/\\"), 1, 3);
    grid->addWidget(Button("MoveModFileDown", "\\/"), 2, 3);
    auto *extra = new QHBoxLayout;
    extra->addWidget(Button("DeuSFBtn", "DeuSF"));
    extra->addWidget(Button("ModSoundFileBtn", "Sound File"));
    extra->addWidget(Check("Standalone", "Standalone"));
    grid->addLayout(extra, 5, 0, 1, 4);
    setup->addWidget(files);
    auto *folder = new QWidget;
    folder->setObjectName("tsModFolder");
    auto *fv = new QVBoxLayout(folder);
    fv->addWidget(Label("ModFolderLabel", "Folder Name"));
    auto *folderName = new QLineEdit;
    folderName->setObjectName("ModFolderName");
    folderName->setMaxLength(8);
    // Blanks are refused as they are typed.
    folderName->setValidator(new QRegularExpressionValidator(QRegularExpression("[^ ]*"), folderName));
    fv->addWidget(folderName);
    QLabel *descLabel = Label("ModFolderDescLabel", "All files will be extracted to this folder.  This folder name "
                                                    "will also be the name used to pass into the game as the name of "
                                                    "the mod.");
    QFont italic = descLabel->font();
    italic.setItalic(true);
    descLabel->setFont(italic);
    descLabel->setWordWrap(true);
    fv->addWidget(descLabel);
    setup->addWidget(folder);
    setup->hide();
    // Added before the loop below for the same reason: until then the stacked pages and their
    // controls are not part of the dialog.
    v->addWidget(setup);
    for (const char *n : {"DeuSFBtn", "ModSoundFileBtn", "Standalone"}) {
        FControls.SetVisible(n, false);
        FControls.SetEnabled(n, false);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *ok = Button("btnOk", "&Ok");
    ok->setDefault(true);
    ok->setEnabled(false);
    buttons->addWidget(ok);
    buttons->addWidget(Button("btnCancel", "&Cancel"));
    v->addLayout(buttons);

    auto click = [this](const char *n, std::function<void()> f) {
        connect(Get<QAbstractButton>(n), &QAbstractButton::clicked, this, [f] { f(); });
    };
    // OnPickZip is tested at the click, so it can be set after construction. An empty path means
    // the choice was cancelled and leaves the form as it was.
    click("SelectGameModBtn", [this] {
        std::string path = OnPickZip ? OnPickZip()
                                     : QFileDialog::getOpenFileName(this, "Select Game Mod File", QString(),
                                                                    "Zip Files (*.zip)")
                                           .toStdString();
        if (!path.empty())
            SelectGameModFile(path);
    });
    click("AddModFileBtn", [this] { ClickAdd(); });
    click("RemoveModFileBtn", [this] { ClickRemove(); });
    click("MoveModFileUp", [this] { FEditor.MoveModFile(*this, -1); });
    click("MoveModFileDown", [this] { FEditor.MoveModFile(*this, 1); });
    click("DeuSFBtn", [this] { PickDeuSFFile(); });
    click("ModSoundFileBtn", [this] { PickModSoundFile(); });
    click("btnOk", [this] { ClickOk(); });
    click("btnCancel", [this] { reject(); });
    connect(inZip, &QListWidget::itemDoubleClicked, this, [this] { ClickAdd(); });
    connect(chosen, &QListWidget::itemDoubleClicked, this, [this] { ClickRemove(); });
    connect(inZip, &QListWidget::itemClicked, this, [this] { FEditor.FilesInZipClick(*this); });
    connect(chosen, &QListWidget::itemClicked, this, [this] { FEditor.ModFilesClick(*this); });
    connect(Get<QComboBox>("CustomObjectType"), &QComboBox::activated, this, [this] {
        FEditor.ApplyObjectType(*this);
        DataChange();
    });
    connect(desc, &QPlainTextEdit::textChanged, this, [this, desc] {
        QString text = desc->toPlainText();
        // Longer text is cut after the fact. Pasting 3100 characters keeps the first 3072; the
        // blocker stops setPlainText from running this handler again, and the cursor, which
        // setPlainText sends to the start, goes back to the end. The label is then built from what
        // was kept, not from what was pasted.
        if (text.size() > 3072) {
            QSignalBlocker block(desc);
            desc->setPlainText(text.left(3072));
            desc->moveCursor(QTextCursor::End);
        }
        SetText("DescLenLabel", fmt::sprintf("(%s of %s)", FormatCount(desc->toPlainText().size()), FormatCount(3072)));
        EditChange();
    });
    // textEdited, activated and clicked report what the user does, not values set from code, so
    // filling the form does not run these handlers. The description's textChanged fires for both,
    // which is why EditChange looks at FLoading. Name, folder, game type, mode and category count
    // in every data mode; the fields sent to EditChange count only while editing.
    for (const char *n : {"ModName", "ModFolderName"})
        connect(Get<QLineEdit>(n), &QLineEdit::textEdited, this, [this] { DataChange(); });
    for (const char *n : {"GameType", "ModMode", "CustomObjectCategory"})
        connect(Get<QComboBox>(n), &QComboBox::activated, this, [this] { DataChange(); });
    connect(author, &QLineEdit::textEdited, this, [this] { EditChange(); });
    for (const char *n : {"AllowSinglePlayer", "RequiresExeHack", "Standalone", "ACEEngineMod", "ACEEngineModCompatible"})
        connect(Get<QCheckBox>(n), &QCheckBox::clicked, this, [this] { EditChange(); });

    FProgress = new QDialog(this);
    FProgress->setWindowTitle("Please wait...");
    auto *pv = new QVBoxLayout(FProgress);
    FProgressLabel = new QLabel;
    FProgressLabel->setAlignment(Qt::AlignCenter);
    FProgressBar = new QProgressBar;
    // ClickOk puts the bar at 1 and the editor moves it on through OnProgress; 3 is full.
    FProgressBar->setRange(0, 3);
    pv->addWidget(FProgressLabel);
    pv->addWidget(FProgressBar);
}

void TGameModForm::Setup(TDataMode mode, std::shared_ptr<TZULGame> game, TKEZData *gameMod)
{
    // Marks changes to the controls during the editor's setup as loading, so EditChange does not
    // take them for the user's edits.
    FLoading = true;
    FEditor.Setup(*this, mode, std::move(game), gameMod);
    FLoading = false;
}

void TGameModForm::SetProperty(const std::string &name, const std::string &value)
{
    auto *folder = Get<QLineEdit>("ModFolderName");
    // "0" lifts the limit to 32767, which is QLineEdit's own default. Other values are at least 1:
    // "12" gives 12, while "-3" or text that is no number gives 1.
    if (name == "ModFolderNameMaxLength")
        folder->setMaxLength(value == "0" ? 32767 : std::max(1, std::atoi(value.c_str())));
    else if (name == "ModFolderNameReadOnly") {
        folder->setReadOnly(value == "1");
        folder->setBackgroundRole(QPalette::Button);
    }
}

// 1 stands for an accepted dialog, 2 for any other way of closing it.
int TGameModForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

bool TGameModForm::Message(const std::string &msg, TZULMsgDlgType type)
{
    // A handler that is set replaces the box altogether, and its answer is returned as if the user
    // had given it.
    if (OnMessage)
        return OnMessage(msg, type);
    return ShowTypedMessage(this, msg, type);
}

void TGameModForm::DataChange() { FEditor.DataChange(*this); }

// Passes a change on only when an existing add-on is being edited and the form is not being
// filled. When adding a new one, these fields do not lead to DataChange.
void TGameModForm::EditChange()
{
    if (FEditor.DataMode() == dmEdit && !FLoading)
        DataChange();
}

void TGameModForm::SelectGameModFile(const std::string &path)
{
    std::string error;
    if (!FEditor.ZipChosen(*this, path, error))
        Message(error, mtError);
}

// The editor decides what adding the highlighted file means. Some files need a further choice and
// lead to the same pickers as the DeuSF and Sound File buttons; a refusal comes with its reason in
// msg. Double-clicking a file in the zip list takes this path too.
void TGameModForm::ClickAdd()
{
    std::string msg;
    switch (FEditor.AddModToList(*this, msg)) {
    case TZULAddOnEditor::arPickDeuSF: PickDeuSFFile(); break;
    case TZULAddOnEditor::arPickSoundFile: PickModSoundFile(); break;
    case TZULAddOnEditor::arRefused: Message(msg, mtInformation); break;
    default: break;
    }
}

void TGameModForm::ClickRemove() { FEditor.RemoveModFromList(*this); }

void TGameModForm::PickDeuSFFile()
{
    std::vector<std::string> entries = FEditor.DeuSFCandidates(*this);
    // Local copies of the current choice: the picker changes these, and the editor learns of them
    // only after an accepted choice, so cancelling leaves its state alone.
    std::string file = FEditor.DeuSFFilename();
    int method = FEditor.DeuSFMethod();
    bool ok = false;
    if (OnPickDeuSF) {
        ok = OnPickDeuSF(entries, file, method);
    } else {
        TZULViewItems items = Items("FilesInZip");
        int i = ItemIndex("FilesInZip");
        // With no entry highlighted in the zip list the index is negative, and an empty string is
        // passed instead of reading the items at -1.
        TDeuSFForm picker(entries, i >= 0 ? items[static_cast<size_t>(i)].Text : std::string(), FEditor.DeuSFFilename(),
                          method, this);
        ok = picker.exec() == QDialog::Accepted;
        file = picker.SelectedFile();
        method = picker.Method();
    }
    if (!ok)
        return;
    // Accepting with no file clears the choice, and the method then becomes -1 whatever the picker
    // returned.
    FEditor.SetDeuSF(file, file.empty() ? -1 : method);
    DataChange();
}

// Works like PickDeuSFFile, but with a file name alone and no method. An accepted empty name is
// passed on as it is.
void TGameModForm::PickModSoundFile()
{
    std::vector<std::string> entries = FEditor.SoundFileCandidates(*this);
    std::string file = FEditor.ModSoundFile();
    bool ok = false;
    if (OnPickSoundFile) {
        ok = OnPickSoundFile(entries, file);
    } else {
        TZULViewItems items = Items("FilesInZip");
        int i = ItemIndex("FilesInZip");
        TModSoundFileForm picker(entries, i >= 0 ? items[static_cast<size_t>(i)].Text : std::string(),
                                 FEditor.ModSoundFile(), this);
        ok = picker.exec() == QDialog::Accepted;
        file = picker.SelectedFile();
    }
    if (!ok)
        return;
    FEditor.SetModSoundFile(file);
    DataChange();
}

void TGameModForm::ClickOk()
{
    std::string msg;
    // The check comes before anything is shown or disabled, so a refused zip leaves the form ready
    // for correction.
    if (!FEditor.CheckZip(*this, msg)) {
        Message(msg, mtError);
        return;
    }
    FEditor.BuildUploadRecord(*this);
    FProgressBar->setValue(1);
    FProgressLabel->clear();
    FProgress->show();
    FProgress->repaint();
    // Both buttons go off before the upload starts. If the editor reported a failure from within
    // StartUpload, OnFinished would already have run, and disabling Cancel after that would leave
    // it off.
    SetEnabled("btnOk", false);
    SetEnabled("btnCancel", false);
    FEditor.StartUpload(Checked("Standalone"), Text("ModFolderName"));
}

void TGameModForm::closeEvent(QCloseEvent *event)
{
    // Closing the window by its title bar arrives here rather than at the Cancel button, so it
    // needs its own refusal. Otherwise QDialog handles the event and goes through reject().
    if (FEditor.Uploading()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TGameModForm::reject()
{
    // Escape and Cancel do nothing while the upload or the copy runs.
    if (!FEditor.Uploading())
        QDialog::reject();
}

} // namespace zul
