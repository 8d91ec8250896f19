#include "ui/dialogs/modsoundfile.h"

#include "foundation/KEZUtils.h"
#include "ui/dialogs/dialogutils.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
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
    FFiles = new QListWidget;
    FFiles->setObjectName("FilesInZip");
    FFiles->setSortingEnabled(true);
    v->addWidget(FFiles);
    FClear = new QPushButton("Clear");
    FClear->setObjectName("ClearModSoundFileBtn");
    FOk = new QPushButton("&Ok");
    FOk->setObjectName("btnOk");
    FOk->setDefault(true);
    v->addLayout(ClearOkCancelRow(this, FClear, FOk));
    FillFileList(FFiles, entries, selected);
    DataChange();
    FClear->setVisible(FFiles->currentItem() != nullptr);
    connect(FFiles, &QListWidget::itemClicked, this, [this] { DataChange(); });
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FClear, &QPushButton::clicked, this, [this] { ClearClick(); });
}

std::string TModSoundFileForm::SelectedFile() const
{
    return FFiles->currentItem() && FFiles->currentItem()->isSelected() ? FFiles->currentItem()->text().toStdString()
                                                                        : std::string();
}

void TModSoundFileForm::DataChange()
{
    std::string file = SelectedFile();
    FOk->setEnabled(!file.empty() && !SameTextAscii(file, FModSoundFile));
}

void TModSoundFileForm::ClearClick()
{
    const char *q = "Are you sure you want to clear the sound file settings?";
    bool yes = OnConfirm ? OnConfirm(q)
                         : QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
                               QMessageBox::Yes;
    if (!yes)
        return;
    FFiles->clearSelection();
    FFiles->setCurrentItem(nullptr);
    accept();
}

} // namespace zul
