/*
 * Keeps two pairs of option and game: the current one, set by the opener, and the selected one,
 * which follows the combo boxes. Setting the current pair copies it to the selected pair. After
 * that LFGOptionsChange and GamesChange update the selection, and UpdateOk compares the pairs to
 * decide whether OK is available. SetGames has to come before SetCurrent, because the current game
 * is looked up in the list it fills.
 */
#include "ui/dialogs/lfg.h"

#include "ui/dialogs/dialogutils.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace zul {

namespace {

// Null counts as id 0, so UpdateOk can compare games without testing for null.
int GameID(const std::shared_ptr<TZULGame> &game) { return game ? game->ID() : 0; }

} // namespace

TLFGForm::TLFGForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("LFGForm");
    setWindowTitle("Looking for Game");
    resize(412, 87);
    FLFGOptions = new QComboBox(this);
    FLFGOptions->setObjectName("LFGOptions");
    // The order must match the values of TLFGOption, since combo indexes and option values are
    // converted into each other directly.
    FLFGOptions->addItems({"Not looking", "Looking for anything", "Looking for specific game"});
    FGames = new QComboBox(this);
    FGames->setObjectName("Games");
    FGamesLabel = new QLabel("Game", this);
    FGamesLabel->setObjectName("GamesLabel");
    FbtnOk = MakeOkButton(this, "&Ok", false);
    connect(FbtnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = MakeCancelButton(this);

    auto *form = new QFormLayout;
    form->addRow("Option", FLFGOptions);
    form->addRow(FGamesLabel, FGames);
    auto *buttons = ButtonRow({FbtnOk, cancel});
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);

    FLFGOptions->setCurrentIndex(lfgNone);
    LFGOptionsChange();
    connect(FLFGOptions, &QComboBox::currentIndexChanged, this, &TLFGForm::LFGOptionsChange);
    connect(FGames, &QComboBox::currentIndexChanged, this, &TLFGForm::GamesChange);
}

void TLFGForm::SetGames(const std::vector<std::shared_ptr<TZULGame>> &games)
{
    // Adding the first item to an empty combo box selects it; without the block GamesChange would
    // take that game as the user's choice.
    const QSignalBlocker block(FGames);
    FGameList.clear();
    FGames->clear();
    for (const auto &game : games) {
        if (!game)
            continue;
        // Null games are left out of both lists, so a combo index is also an index into FGameList.
        FGameList.push_back(game);
        FGames->addItem(QString::fromStdString(game->Name()));
    }
    FGames->setCurrentIndex(-1);
}

void TLFGForm::SetCurrent(TLFGOption option, const std::shared_ptr<TZULGame> &game)
{
    // The option goes first: SetCurrentLFGGame reads it to decide whether to show the game, and
    // LFGOptionsChange clears the selected game for the other options.
    SetCurrentLFGOption(option);
    SetCurrentLFGGame(game);
}

bool TLFGForm::Execute() { return exec() == QDialog::Accepted; }

void TLFGForm::SetCurrentLFGOption(TLFGOption value)
{
    FCurrentLFGOption = value;
    FSelectedLFGOption = value;
    {
        const QSignalBlocker block(FLFGOptions);
        FLFGOptions->setCurrentIndex(value);
    }
    // Called by hand with the signal blocked, so it runs exactly once even when the index did not
    // change.
    LFGOptionsChange();
}

void TLFGForm::SetCurrentLFGGame(const std::shared_ptr<TZULGame> &value)
{
    FCurrentLFGGame = value;
    FSelectedLFGGame = value;
    if (FCurrentLFGOption == lfgGame) {
        const QSignalBlocker block(FGames);
        FGames->setCurrentIndex(IndexOfGame(value));
    }
    UpdateOk();
}

int TLFGForm::IndexOfGame(const std::shared_ptr<TZULGame> &game) const
{
    if (!game)
        return -1;
    // Equal ids match too, so a game held in a different object from the listed one is still
    // found.
    for (size_t i = 0; i < FGameList.size(); ++i)
        if (FGameList[i] == game || FGameList[i]->ID() == game->ID())
            return static_cast<int>(i);
    return -1;
}

void TLFGForm::LFGOptionsChange()
{
    const bool specific = FLFGOptions->currentIndex() == lfgGame;
    FGames->setEnabled(specific);
    FGamesLabel->setEnabled(specific);
    if (!specific) {
        const QSignalBlocker block(FGames);
        FGames->setCurrentIndex(-1);
        // GamesChange is blocked while the combo box is emptied, so the selected game is dropped
        // here.
        FSelectedLFGGame = nullptr;
    }
    // A combo box without a selection reports -1, which is raised to 0 before the cast.
    FSelectedLFGOption = static_cast<TLFGOption>(std::max(0, FLFGOptions->currentIndex()));
    UpdateOk();
}

void TLFGForm::GamesChange()
{
    const int i = FGames->currentIndex();
    FSelectedLFGGame = i >= 0 && i < static_cast<int>(FGameList.size()) ? FGameList[static_cast<size_t>(i)] : nullptr;
    UpdateOk();
}

// The first two options need only differ from the current one; a specific game must differ by id.
// Starting from "Not looking" with no game, choosing the third option compares 0 with 0 and leaves
// OK off; picking the game with id 7 turns it on.
void TLFGForm::UpdateOk()
{
    FbtnOk->setEnabled((FSelectedLFGOption != FCurrentLFGOption && FSelectedLFGOption != lfgGame) ||
                       (FSelectedLFGOption == lfgGame && GameID(FSelectedLFGGame) != GameID(FCurrentLFGGame)));
}

} // namespace zul
