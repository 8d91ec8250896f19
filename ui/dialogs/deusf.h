// Picks the DeuSF WAD of an add-on zip and its method ("Append", "Merge").
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QPushButton;

namespace zul {

class TDeuSFForm : public QDialog {
    Q_OBJECT
public:
    // entries: the zip's WAD entries; selected: the editor's selected entry.
    TDeuSFForm(const std::vector<std::string> &entries, const std::string &selected, const std::string &deuSFFilename,
               int method, QWidget *parent = nullptr);

    std::string SelectedFile() const;
    int Method() const;
    // OK: a file and a method chosen, the file another than before.
    void DataChange();
    void ClearClick();
    // Confirmations; the default asks with a Qt box.
    std::function<bool(const std::string &)> OnConfirm;

private:
    std::string FDeuSFFilename;
    QListWidget *FFiles;
    QComboBox *FMethod;
    QPushButton *FOk, *FClear;
};

} // namespace zul
