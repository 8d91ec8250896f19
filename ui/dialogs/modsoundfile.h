// Picks the game's sound file inside an add-on zip.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace zul {

class TModSoundFileForm : public QDialog {
    Q_OBJECT
public:
    // modSoundFile is the name a choice is compared with: picking the same one, ASCII case aside,
    // leaves Ok disabled.
    TModSoundFileForm(const std::vector<std::string> &entries, const std::string &selected,
                      const std::string &modSoundFile, QWidget *parent = nullptr);

    std::string SelectedFile() const;
    void DataChange();
    void ClearClick();
    // Passed to AskConfirmation before a clear; without a yes, the dialog stays open with its
    // selection unchanged.
    std::function<bool(const std::string &)> OnConfirm;

private:
    std::string FModSoundFile;
    QListWidget *FFiles;
    QPushButton *FOk, *FClear;
};

} // namespace zul
