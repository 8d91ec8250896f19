// The dialog for a bug report or a feature request.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zul {

// TReportType (rtBug, rtFeature) comes with the client's views.

class TReportForm : public QDialog, public TZULView {
    Q_OBJECT
public:
    explicit TReportForm(QWidget *parent = nullptr);

    // A feature request hides severity, reproducibility, the steps and the
    // system information box (and unticks it).
    void SetReportType(TReportType value);
    TZULModalResult ShowModal();

    std::string Summary() const;
    std::string Description() const;
    std::string SeverityText() const;
    std::string ReproducibilityText() const;
    std::string StepsToReproduce() const;
    bool IncludeSystemInfo() const;

private:
    QLineEdit *FSummary;
    QPlainTextEdit *FDescription;
    QLabel *FSeverityLabel;
    QComboBox *FSeverity;
    QLabel *FReproducibilityLabel;
    QComboBox *FReproducibility;
    QLabel *FStepsLabel;
    QPlainTextEdit *FStepsToReproduce;
    QCheckBox *FIncludeSystemInfo;
};

} // namespace zul
