// The windows and dialogs the client core drives, as small interfaces. The
// application shell implements them with its widgets; core tests use fakes
// that record what was shown. Every operation has a default that shows
// nothing, so a view implements only what it has.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zul {

// ==========================================================================
// Life cycle, start-up, login, data files, running games, themes
// ==========================================================================
// (life cycle views: end)

// ==========================================================================
// Chat connection, notices, friends and invitations, chat user lists
// ==========================================================================
// (chat views: end)

// ==========================================================================
// Game rooms, servers, dialogs and web links
// ==========================================================================
// (rooms views: end)

// ==========================================================================
// User games and profiles, add-on cache, option controls, DOSBox forms
// ==========================================================================
class TKEZData;
class TZULUserGame;
class TZULUserProfile;

// The mode of an add or edit dialog.
enum TDataMode { dmNone, dmAdd, dmEdit };

// What the information list beside the user's games shows.
enum TUserGameInfoType { gitSettings = 0, gitSPStats = 1, gitMPStats = 2 };

// One entry of a combo box or a row of a list view: its text, the texts of
// its further columns, and the model object it stands for:
// std::shared_ptr<TZULGame>, std::shared_ptr<TZULUserProfile>,
// std::shared_ptr<TZULUserGame>, std::shared_ptr<TZULGameConfigType> or a
// TZULGameGameConfigType (a copy of the game's link) for configuration
// types, TKEZData * for a DOSBox option (a node of the options file), or
// std::shared_ptr<TKEZData> for an add-on row's record.
struct TZULViewItem {
    std::string Text;
    std::vector<std::string> SubItems;
    std::any Object;
    // A row marked in a list view that allows several marked rows.
    bool Selected = false;
};
using TZULViewItems = std::vector<TZULViewItem>;

// A window or dialog whose controls the core reaches by their names (the
// widgets' object names) as plain values. Names are those of the forms:
// "Fullscreen", "GraphicModes", "VirtualCD", "MyGames". A name the view
// does not have is ignored and reads as empty, unticked, -1 or 0.
class TZULControlsView {
public:
    virtual ~TZULControlsView() = default;

    virtual void SetCaption(const std::string &) {}
    // Check boxes.
    virtual void SetChecked(const std::string &, bool) {}
    virtual bool Checked(const std::string &) const { return false; }
    // Edits, labels and memos; for a page control, the name of its active
    // sheet.
    virtual void SetText(const std::string &, const std::string &) {}
    virtual std::string Text(const std::string &) const { return {}; }
    // Combo boxes and list views: the entries and the selected one (-1:
    // none). Setting the entries selects none.
    virtual void SetItems(const std::string &, TZULViewItems) {}
    virtual TZULViewItems Items(const std::string &) const { return {}; }
    virtual void SetItemIndex(const std::string &, int) {}
    virtual int ItemIndex(const std::string &) const { return -1; }
    // Track bars: the position and the end of the selection.
    virtual void SetPosition(const std::string &, int) {}
    virtual int Position(const std::string &) const { return 0; }
    virtual void SetSelEnd(const std::string &, int) {}
    virtual void SetEnabled(const std::string &, bool) {}
    virtual bool Enabled(const std::string &) const { return false; }
    virtual void SetVisible(const std::string &, bool) {}
    virtual bool Visible(const std::string &) const { return false; }
    // Text properties the form splits into sub-controls itself
    // ("FSChorusCustom", "ProfilesViewportCustom").
    virtual void SetProperty(const std::string &, const std::string &) {}
    virtual std::string Property(const std::string &) const { return {}; }
    // Runs one of the form's own handlers ("HostRateChange",
    // "GamesChange", "UserProfilesChange") so the controls that depend on
    // what was filled show.
    virtual void RunHandler(const std::string &) {}
    // Shows a dialog modally; the modal result (1 OK, 2 Cancel). A view
    // that is not a dialog answers 2.
    virtual int ShowModal() { return 2; }
};

// The user game dialog. Its own OK and Apply validate, save the user game
// through the service and, in add mode, leave the new one in UserGame.
class TZULUserGameFormView : public TZULControlsView {
public:
    virtual void SetDataMode(TDataMode) {}
    virtual void SetUserGame(std::shared_ptr<TZULUserGame>) {}
    virtual std::shared_ptr<TZULUserGame> UserGame() const { return nullptr; }
};

// The games and profiles parts of the main window: the profile combo
// "UserProfiles", the game list "MyGames" (items carry the user games), the
// information list "UserGameInfo" in "UserGameInfoPanel", the page control
// "MainTabs" and the profile editor's DOSBox controls.
class TZULGamesMainView : public TZULControlsView {
public:
    virtual std::shared_ptr<TZULUserProfile> CurrentProfile() const { return nullptr; }
    virtual void SetCurrentProfile(std::shared_ptr<TZULUserProfile>) {}
    // The user game selected in "MyGames", or null.
    virtual std::shared_ptr<TZULUserGame> CurrentUserGame() const { return nullptr; }
    virtual TUserGameInfoType CurrentUserGameInfoType() const { return gitSettings; }
    virtual void SetCurrentUserGameInfoType(TUserGameInfoType) {}
};

// The add-on reviews dialog ("Reviews - %s").
class TZULModReviewsView : public TZULControlsView {
public:
    virtual void SetGameMod(TKEZData &) {}
    virtual void SetReviews(TKEZData &) {}
};

// The add-on rating dialog: track bar "Rating", memo "Comments".
class TZULModRateView : public TZULControlsView {
public:
    virtual void SetGameMod(TKEZData &) {}
};
// (games views: end)

} // namespace zul
