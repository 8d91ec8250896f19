/*
 * Shows the files of an archive and lets the user choose one or clear the current setting.
 * DataChange decides after each click whether Ok is available; both Ok and a confirmed clear
 * accept the dialog, and SelectedFile gives the outcome.
 */
#include "ui/dialogs/modsoundfile.h"

#include "foundation/KEZUtils.h"
#include "ui/dialogs/dialogutils.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

TModSoundFileForm::TModSoundFileForm(const std::vector<std::string> &entries, const std::string &selected,
                                     const std::string &modSoundFile, QWidget *parent)
    : QDialog(parent), FModSoundFile(modSoundFile)
{
    setObjectName("ModSoundFileForm");
    setWindowTitle("Select Sound File");
    resize(175, 206);
    auto *v = new QVBoxLayout(this);
    FFiles = MakeArchiveFileList(entries, selected);
    v->addWidget(FFiles);
    FClear = new QPushButton("Clear");
    FClear->setObjectName("ClearModSoundFileBtn");
    FOk = MakeOkButton(this);
    v->addLayout(ClearOkCancelRow(this, FClear, FOk));
    // Sets the first state of Ok, so the list and the button must exist by now.
    DataChange();
    FClear->setVisible(FFiles->currentItem() != nullptr);
    connect(FFiles, &QListWidget::itemClicked, this, [this] { DataChange(); });
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FClear, &QPushButton::clicked, this, [this] { ClearClick(); });
}

std::string TModSoundFileForm::SelectedFile() const
{
    return ChosenArchiveFile(FFiles);
}

void TModSoundFileForm::DataChange()
{
    std::string file = SelectedFile();
    // Ok needs a real change: with "Boom.wav" in use, picking "boom.WAV" leaves it disabled.
    FOk->setEnabled(!file.empty() && !SameTextAscii(file, FModSoundFile));
}

void TModSoundFileForm::ClearClick()
{
    const char *q = "Are you sure you want to clear the sound file settings?";
    if (!AskConfirmation(this, OnConfirm, q))
        return;
    FFiles->clearSelection();
    // Dropped before accepting, so that SelectedFile no longer reads the old row. The direct
    // accept works even while Ok is disabled.
    FFiles->setCurrentItem(nullptr);
    accept();
}

} // namespace zul
