/*
 * Collects the fields of a bug report or a feature request in one modal dialog. The constructor
 * builds the fields for both and ends by setting the form up as a bug report; SetReportType
 * switches it before ShowModal. The getters read the widgets directly, hidden or not, so the
 * caller has to take the report type into account when using them.
 */
#include "ui/dialogs/report.h"

#include "ui/dialogs/dialogutils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zul {

TReportForm::TReportForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("ReportForm");
    resize(394, 373);
    FSummary = new QLineEdit(this);
    FSummary->setObjectName("Summary");
    FSummary->setMaxLength(128);
    FDescription = new QPlainTextEdit(this);
    FDescription->setObjectName("Description");
    FSeverityLabel = new QLabel("Severity", this);
    FSeverity = new QComboBox(this);
    FSeverity->setObjectName("Severity");
    // SeverityText returns these captions as they stand, so rewording one also changes the text
    // handed to the caller. The same holds for the reproducibility entries.
    FSeverity->addItems({"Trivial", "Text", "Minor", "Major", "Crash"});
    FSeverity->setCurrentIndex(0);
    FReproducibilityLabel = new QLabel("Reproducibility", this);
    FReproducibility = new QComboBox(this);
    FReproducibility->setObjectName("Reproducibility");
    FReproducibility->addItems({"Always", "Sometimes", "Random", "Have not tried", "Unable to reproduce"});
    FReproducibility->setCurrentIndex(0);
    FStepsLabel = new QLabel("Steps to Reproduce", this);
    FStepsToReproduce = new QPlainTextEdit(this);
    FStepsToReproduce->setObjectName("StepsToReproduce");
    FIncludeSystemInfo = new QCheckBox("Include System Information", this);
    FIncludeSystemInfo->setObjectName("IncludeSystemInfo");
    FIncludeSystemInfo->setChecked(true);
    auto *ok = MakeOkButton(this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = MakeCancelButton(this);

    auto *grid = new QGridLayout;
    // Captions sit in the row above their field. The wide fields span both columns, while severity
    // and reproducibility share rows 4 and 5 side by side.
    grid->addWidget(new QLabel("Summary", this), 0, 0);
    grid->addWidget(FSummary, 1, 0, 1, 2);
    grid->addWidget(new QLabel("Description", this), 2, 0);
    grid->addWidget(FDescription, 3, 0, 1, 2);
    grid->addWidget(FSeverityLabel, 4, 0);
    grid->addWidget(FReproducibilityLabel, 4, 1);
    grid->addWidget(FSeverity, 5, 0);
    grid->addWidget(FReproducibility, 5, 1);
    grid->addWidget(FStepsLabel, 6, 0);
    grid->addWidget(FStepsToReproduce, 7, 0, 1, 2);
    grid->addWidget(FIncludeSystemInfo, 8, 0, 1, 2);
    auto *buttons = ButtonRow({ok, cancel});
    auto *top = new QVBoxLayout(this);
    top->addLayout(grid, 1);
    top->addLayout(buttons);
    // Has to come last, since it shows or hides widgets created above.
    SetReportType(rtBug);
}

void TReportForm::SetReportType(TReportType value)
{
    const bool bug = value == rtBug;
    setWindowTitle(bug ? "Report a Bug" : "Request a Feature");
    // The casts give the list a single element type, without which the loop over these different
    // widget classes would not compile. Labels are listed with their fields so that no caption is
    // left standing alone.
    for (QWidget *w : {static_cast<QWidget *>(FSeverityLabel), static_cast<QWidget *>(FSeverity),
                       static_cast<QWidget *>(FReproducibilityLabel), static_cast<QWidget *>(FReproducibility),
                       static_cast<QWidget *>(FStepsLabel), static_cast<QWidget *>(FStepsToReproduce),
                       static_cast<QWidget *>(FIncludeSystemInfo)})
        w->setVisible(bug);
    if (!bug) {
        // Hiding the box does not change its state, and IncludeSystemInfo reads just that state,
        // so the tick set by the constructor has to be removed.
        FIncludeSystemInfo->setChecked(false);
        // The height shrinks to fit the fewer fields and the width is kept.
        resize(width(), 233);
    }
}

// Anything other than an accepted dialog, closing the window included, gives mrCancel.
TZULModalResult TReportForm::ShowModal() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

std::string TReportForm::Summary() const { return FSummary->text().toStdString(); }
std::string TReportForm::Description() const { return FDescription->toPlainText().toStdString(); }
// For a feature request the hidden combo still holds its first entry, so this gives "Trivial" and
// not an empty text. ReproducibilityText gives "Always" in the same way.
std::string TReportForm::SeverityText() const { return FSeverity->currentText().toStdString(); }
std::string TReportForm::ReproducibilityText() const { return FReproducibility->currentText().toStdString(); }
std::string TReportForm::StepsToReproduce() const { return FStepsToReproduce->toPlainText().toStdString(); }
bool TReportForm::IncludeSystemInfo() const { return FIncludeSystemInfo->isChecked(); }

} // namespace zul
