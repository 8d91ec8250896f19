#include "ui/dialogs/deusf.h"

#include "foundation/KEZUtils.h"
#include "ui/dialogs/dialogutils.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

TDeuSFForm::TDeuSFForm(const std::vector<std::string> &entries, const std::string &selected,
                       const std::string &deuSFFilename, int method, QWidget *parent)
    : QDialog(parent), FDeuSFFilename(deuSFFilename)
{
    setObjectName("DeuSFForm");
    setWindowTitle("Select DeuSF File and Method");
    resize(330, 153);
    auto *v = new QVBoxLayout(this);
    FFiles = new QListWidget;
    FFiles->setObjectName("FilesInZip");
    FFiles->setSortingEnabled(true);
    v->addWidget(FFiles);
    FMethod = new QComboBox;
    FMethod->setObjectName("DeuSFMethod");
    FMethod->addItems({"Append", "Merge"});
    FMethod->setCurrentIndex(method >= 0 ? method : -1);
    v->addWidget(FMethod);
    FClear = new QPushButton("Clear");
    FClear->setObjectName("ClearDeuSFBtn");
    FOk = new QPushButton("&Ok");
    FOk->setObjectName("btnOk");
    FOk->setDefault(true);
    FOk->setEnabled(false);
    v->addLayout(ClearOkCancelRow(this, FClear, FOk));
    FillFileList(FFiles, entries, selected);
    DataChange();
    FClear->setVisible(FFiles->currentItem() && FMethod->currentIndex() >= 0);
    connect(FFiles, &QListWidget::itemClicked, this, [this] { DataChange(); });
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FClear, &QPushButton::clicked, this, [this] { ClearClick(); });
}

std::string TDeuSFForm::SelectedFile() const
{
    return FFiles->currentItem() && FFiles->currentItem()->isSelected() ? FFiles->currentItem()->text().toStdString()
                                                                        : std::string();
}

int TDeuSFForm::Method() const { return FMethod->currentIndex(); }

void TDeuSFForm::DataChange()
{
    std::string file = SelectedFile();
    FOk->setEnabled(!file.empty() && Method() >= 0 && !SameTextAscii(file, FDeuSFFilename));
}

void TDeuSFForm::ClearClick()
{
    const char *q = "Are you sure you want to clear the DeuSF settings?";
    bool yes = OnConfirm ? OnConfirm(q)
                         : QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
                               QMessageBox::Yes;
    if (!yes)
        return;
    FFiles->clearSelection();
    FFiles->setCurrentItem(nullptr);
    FMethod->setCurrentIndex(-1);
    accept();
}

} // namespace zul
