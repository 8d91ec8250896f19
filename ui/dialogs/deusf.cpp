/*
 * Offers an archive's entries in a list and a method in a combo box, and hands the choice back
 * through SelectedFile and Method after the dialog closes. A click in the list runs DataChange,
 * which enables Ok by comparing the choice with the file name passed in. ClearClick accepts the
 * dialog too, with an empty file and method -1, so that pair, not a rejection, tells the caller of
 * a clear.
 */
#include "ui/dialogs/deusf.h"

#include "foundation/KEZUtils.h"
#include "ui/dialogs/dialogutils.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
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
    FFiles = MakeArchiveFileList(entries, selected);
    v->addWidget(FFiles);
    FMethod = new QComboBox;
    FMethod->setObjectName("DeuSFMethod");
    FMethod->addItems({"Append", "Merge"});
    FMethod->setCurrentIndex(method >= 0 ? method : -1);
    v->addWidget(FMethod);
    FClear = new QPushButton("Clear");
    FClear->setObjectName("ClearDeuSFBtn");
    FOk = MakeOkButton(this, "&Ok", false);
    v->addLayout(ClearOkCancelRow(this, FClear, FOk));
    // Ok starts disabled, so the rule runs once here for the preselected file and method.
    DataChange();
    FClear->setVisible(FFiles->currentItem() && FMethod->currentIndex() >= 0);
    connect(FFiles, &QListWidget::itemClicked, this, [this] { DataChange(); });
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FClear, &QPushButton::clicked, this, [this] { ClearClick(); });
}

std::string TDeuSFForm::SelectedFile() const
{
    return ChosenArchiveFile(FFiles);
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
    if (!AskConfirmation(this, OnConfirm, q))
        return;
    // With neither a selection nor a current item, SelectedFile answers an empty string after
    // accept().
    FFiles->clearSelection();
    FFiles->setCurrentItem(nullptr);
    FMethod->setCurrentIndex(-1);
    accept();
}

} // namespace zul
