// Saving the user game dialog: the checks in order with their messages, the
// user game record built from the dialog's controls and the service call
// that creates or updates the user game. The dialog calls Save from its
// Apply and OK buttons.
#pragma once

#include "core/clientviews.h"

#include <functional>
#include <memory>
#include <string>

namespace zul {

class TZULClient;
class TZULGame;
class TZULGameConfigType;
class TKEZData;

// Shows a message box with the system's text.
using TZULShowMessage = std::function<void(const std::string &msg, TZULMsgDlgType type)>;

class TZULUserGameSave {
public:
    // The first check that refuses the save; false with its text and box
    // type, true when every check passed.
    static bool Check(const TZULControlsView &f, TDataMode mode, std::string &msg, TZULMsgDlgType &type);
    // The checks of the DOSBox settings controls alone (the last ones of
    // Check, each an error): the sound cards' IRQs, the custom rates and the
    // Voodoo threads. The profile editor has the same controls.
    static bool CheckDOSBoxSettings(const TZULControlsView &f, std::string &msg);
    // The user game record of the dialog's controls ("GameID" in add mode).
    static void BuildRecord(const TZULControlsView &f, TDataMode mode, TKEZData &rec);
    // The "DOSBoxSettings" of the record alone, from the DOSBox pages: what
    // the profile editor, which has those pages but no game's controls, saves.
    static void BuildDOSBoxRecord(const TZULControlsView &f, TKEZData &rec);
    // Checks, builds the record and sends it. Add mode: on success userGame
    // is the new user game (now in the selected profile), on failure null.
    // Edit mode: userGame takes the record's values before the call and
    // keeps them when it fails. True when the service took the user game.
    static bool Save(TZULClient &client, const TZULControlsView &f, TDataMode mode,
                     std::shared_ptr<TZULUserGame> &userGame, const TZULShowMessage &show);

    // The chosen game of "Games" and configuration type of "ConfigTypes"
    // (a game's link or a plain type); null when none is chosen.
    static std::shared_ptr<TZULGame> ChosenGame(const TZULControlsView &f);
    static std::shared_ptr<TZULGameConfigType> ChosenConfigType(const TZULControlsView &f, bool *useDGVoodoo2 = nullptr);
    // The "Value" of the chosen item of an option combo; "" when none.
    static std::string ChosenValue(const TZULControlsView &f, const std::string &combo);
    // A decimal number as the dialog's rate edits hold it ("23.000"); false
    // when the text is not one.
    static bool ReadDecimal(const std::string &text, double &value);
};

} // namespace zul
