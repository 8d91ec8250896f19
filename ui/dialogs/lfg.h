// The looking-for-game dialog: not looking, anything, or one game.
#pragma once

#include "core/clientviews.h"

#include <QDialog>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace zul {

class TLFGForm : public QDialog, public TZULLFGView, public TZULView {
    Q_OBJECT
public:
    explicit TLFGForm(QWidget *parent = nullptr);

    // TZULLFGView
    void SetGames(const std::vector<std::shared_ptr<TZULGame>> &games) override;
    // Call after SetGames. It also resets the selected pair, discarding earlier choices.
    void SetCurrent(TLFGOption option, const std::shared_ptr<TZULGame> &game) override;
    // True only for OK. Cancelling does not restore the selected pair, so read it only after true.
    bool Execute() override;
    TLFGOption SelectedOption() const override { return FSelectedLFGOption; }
    std::shared_ptr<TZULGame> SelectedGame() const override { return FSelectedLFGGame; }

    // The user's state, written by the opener.
    void SetCurrentLFGOption(TLFGOption value);
    void SetCurrentLFGGame(const std::shared_ptr<TZULGame> &value);
    TLFGOption CurrentLFGOption() const { return FCurrentLFGOption; }
    const std::shared_ptr<TZULGame> &CurrentLFGGame() const { return FCurrentLFGGame; }

public slots:
    void LFGOptionsChange();
    void GamesChange();

private:
    void UpdateOk();
    // Position in FGameList and in the combo box alike; -1 for null or a game that is not listed.
    int IndexOfGame(const std::shared_ptr<TZULGame> &game) const;

    QComboBox *FLFGOptions;
    QLabel *FGamesLabel;
    QComboBox *FGames;
    QPushButton *FbtnOk;
    // Runs parallel to the entries of FGames, index for index.
    std::vector<std::shared_ptr<TZULGame>> FGameList;
    // The state to compare against; the user's choices do not change it.
    TLFGOption FCurrentLFGOption = lfgNone;
    std::shared_ptr<TZULGame> FCurrentLFGGame;
    // What the controls show now, kept up to date by the two change slots.
    TLFGOption FSelectedLFGOption = lfgNone;
    std::shared_ptr<TZULGame> FSelectedLFGGame;
};

} // namespace zul
