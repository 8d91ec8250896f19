// Recording views and a client with the games family's presentation hooks
// answered by them, for the tests of user games, profiles, the DOSBox
// forms, the information list and the add-on cache.
#pragma once

#include "core/client.h"
#include "foundation/KEZHTTPCli.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zul::test {

// The state of one control as the core left it.
struct TFakeControl {
    // These starting values are also what a reader gets for a control the client did not touch:
    // enabled, visible, unticked and without a selection.
    bool Checked = false;
    std::string Text;
    TZULViewItems Items;
    int ItemIndex = -1;
    int Position = 0;
    int SelEnd = 0;
    bool Enabled = true;
    bool Visible = true;
};

// Records every control by name and every handler run, in order.
template <class TBase>
class TRecordingView : public TBase {
public:
    void SetCaption(const std::string &c) override { Caption = c; }
    // Writing through the map creates the control, while reading goes through Get and creates
    // nothing. A test can therefore ask whether a control was written at all by counting its name.
    void SetChecked(const std::string &n, bool v) override { C[n].Checked = v; }
    bool Checked(const std::string &n) const override { return Get(n).Checked; }
    void SetText(const std::string &n, const std::string &v) override { C[n].Text = v; }
    std::string Text(const std::string &n) const override { return Get(n).Text; }
    void SetItems(const std::string &n, TZULViewItems items) override
    {
        // New entries clear the selection, so the client has to fill a combo before it selects in
        // it.
        C[n].Items = std::move(items);
        C[n].ItemIndex = -1;
    }
    TZULViewItems Items(const std::string &n) const override { return Get(n).Items; }
    // With four entries, 3 is kept while 4 and 7 become -1; in an empty list every index becomes
    // -1.
    void SetItemIndex(const std::string &n, int i) override
    {
        // A combo keeps no selection outside its entries.
        C[n].ItemIndex = i >= 0 && static_cast<size_t>(i) < C[n].Items.size() ? i : -1;
    }
    int ItemIndex(const std::string &n) const override { return Get(n).ItemIndex; }
    // Stored as given, without a range. Where a test sees a position held inside limits, the
    // client did that and not the fake.
    void SetPosition(const std::string &n, int p) override { C[n].Position = p; }
    int Position(const std::string &n) const override { return Get(n).Position; }
    void SetSelEnd(const std::string &n, int p) override { C[n].SelEnd = p; }
    void SetEnabled(const std::string &n, bool v) override { C[n].Enabled = v; }
    bool Enabled(const std::string &n) const override { return Get(n).Enabled; }
    void SetVisible(const std::string &n, bool v) override { C[n].Visible = v; }
    bool Visible(const std::string &n) const override { return Get(n).Visible; }
    // Properties live in a map of their own, so a property and a control may share a name without
    // mixing.
    void SetProperty(const std::string &n, const std::string &v) override { Properties[n] = v; }
    std::string Property(const std::string &n) const override
    {
        auto it = Properties.find(n);
        return it == Properties.end() ? std::string() : it->second;
    }
    void RunHandler(const std::string &h) override
    {
        // The name is recorded before the callback runs, so a callback that looks at Handlers
        // already finds the current one there.
        Handlers.push_back(h);
        if (OnHandler)
            OnHandler(h);
    }
    int ShowModal() override
    {
        // Counts the dialog even when a callback supplies the result. Without a callback the
        // result is 2.
        ++Shown;
        return OnShowModal ? OnShowModal() : 2;
    }

    // The selected entry's text; "" with no selection.
    std::string SelectedText(const std::string &n) const
    {
        // The index needs no upper check here, because SetItemIndex bounds it and SetItems clears
        // it. A test that assigns the entries directly bypasses this and should do so before
        // anything is selected.
        const TFakeControl &c = Get(n);
        return c.ItemIndex >= 0 ? c.Items[static_cast<size_t>(c.ItemIndex)].Text : std::string();
    }
    std::vector<std::string> Texts(const std::string &n) const
    {
        std::vector<std::string> out;
        for (const TZULViewItem &i : Get(n).Items)
            out.push_back(i.Text);
        return out;
    }
    // The index of a handler run; -1 when it did not run.
    int HandlerAt(const std::string &h) const
    {
        // Finds the first run when a handler ran more than once.
        for (size_t i = 0; i < Handlers.size(); ++i)
            if (Handlers[i] == h)
                return static_cast<int>(i);
        return -1;
    }
    const TFakeControl &Get(const std::string &n) const
    {
        // One shared control with the starting values stands in for unknown names, which lets this
        // stay const and still return a reference. References into the map stay valid when other
        // controls are added.
        static const TFakeControl none;
        auto it = C.find(n);
        return it == C.end() ? none : it->second;
    }

    std::string Caption;
    std::map<std::string, TFakeControl> C;
    std::map<std::string, std::string> Properties;
    std::vector<std::string> Handlers;
    std::function<void(const std::string &)> OnHandler;
    std::function<int()> OnShowModal;
    int Shown = 0;
};

class TFakeUserGameForm : public TRecordingView<TZULUserGameFormView> {
public:
    // The combos whose items the form has of its own.
    TFakeUserGameForm()
    {
        // Several of these lists are stored by position, so their order matters: sound font 2 is
        // the third entry. The other combos start empty and wait for the client to fill them.
        C["CDDeviceNum"].Items = Fixed({"0", "1", "2", "3"});
        C["MemorySize"].Items = Fixed({"2", "4", "8", "16", "32", "64"});
        C["SoundFonts"].Items = Fixed({"Default", "SoundFont File", "User SoundFont File"});
        C["FSChorus"].Items = Fixed({"Auto", "Off", "On", "Custom"});
        C["FSReverb"].Items = Fixed({"Auto", "Off", "On", "Custom"});
        C["CMSEmulation"].Items = Fixed({"Auto", "Off", "On"});
    }
    // Static, so that tests can build lists for other views as well.
    static TZULViewItems Fixed(std::initializer_list<const char *> texts)
    {
        TZULViewItems items;
        // Only the text is given; the remaining two members of an entry stay empty.
        for (const char *t : texts)
            items.push_back({t, {}, {}});
        return items;
    }
    void SetDataMode(TDataMode m) override { Mode = m; }
    void SetUserGame(std::shared_ptr<TZULUserGame> g) override { Game = std::move(g); }
    std::shared_ptr<TZULUserGame> UserGame() const override { return Game; }
    TDataMode Mode = dmNone;
    std::shared_ptr<TZULUserGame> Game;
};

class TFakeGamesMainView : public TRecordingView<TZULMainView> {
public:
    std::shared_ptr<TZULUserProfile> CurrentProfile() const override { return Profile; }
    void SetCurrentProfile(std::shared_ptr<TZULUserProfile> p) override { Profile = std::move(p); }
    // There is no setter for this one: a test assigns UserGameShown itself to decide which user
    // game counts as current.
    std::shared_ptr<TZULUserGame> CurrentUserGame() const override { return UserGameShown; }
    TUserGameInfoType CurrentUserGameInfoType() const override { return InfoType; }
    void SetCurrentUserGameInfoType(TUserGameInfoType t) override { InfoType = t; }
    std::shared_ptr<TZULUserProfile> Profile;
    std::shared_ptr<TZULUserGame> UserGameShown;
    TUserGameInfoType InfoType = gitSettings;
};

class TFakeModRateForm : public TRecordingView<TZULModRateView> {
public:
    // Takes just the name out of the data, so the fake holds no reference to it after the call.
    void SetGameMod(TKEZData &m) override { ModName = m.GetStringValue("name"); }
    std::string ModName;
};

class TFakeModReviewsForm : public TRecordingView<TZULModReviewsView> {
public:
    void SetGameMod(TKEZData &m) override { ModName = m.GetStringValue("name"); }
    // Turned into text at once, so later changes to the data do not alter what was recorded.
    void SetReviews(TKEZData &r) override { ReviewsJSON = r.AsJSON(); }
    std::string ModName, ReviewsJSON;
};

inline const std::string kGamesAppKey = "00112233445566778899aabbccddeeff";
inline const std::string kGamesPrivateKey = "ffeeddccbbaa99887766554433221100";

// The client with its presentation hooks answered by the fakes above.
class TGamesTestClient : public TZULClient {
public:
    using TZULClient::TZULClient;

    std::unique_ptr<TZULUserGameFormView> CreateUserGameForm() override
    {
        // The callback gets the form with its concrete type before ownership passes to the caller.
        // There a test can set the dialog's result or fill in controls; a pointer kept from it is
        // good only while the caller keeps the form.
        auto form = std::make_unique<TFakeUserGameForm>();
        if (OnFormCreated)
            OnFormCreated(*form);
        return form;
    }
    std::unique_ptr<TZULModRateView> CreateModRateForm() override
    {
        auto form = std::make_unique<TFakeModRateForm>();
        if (OnRateForm)
            OnRateForm(*form);
        return form;
    }
    std::unique_ptr<TZULModReviewsView> CreateModReviewsForm() override
    {
        auto form = std::make_unique<TFakeModReviewsForm>();
        if (OnReviewsForm)
            OnReviewsForm(*form);
        return form;
    }
    void SetGamesSplashStatus(const std::string &s) override { Statuses.push_back(s); }
    void ShowGamesMessage(const std::string &s) override { Messages.push_back(s); }
    int MonitorCount() override { return Monitors; }
    bool OpenFolderInShell(const std::string &folder) override
    {
        // Records the folder and reports success without opening anything on the machine running
        // the tests.
        OpenedFolders.push_back(folder);
        return true;
    }

    // Initialised after the base class, so the base constructor runs before this main window is
    // set. The client takes over the view, and the reference lasts as long as the client holds it.
    TFakeGamesMainView &Main = *SetMainWindow(std::make_unique<TFakeGamesMainView>());
    std::function<void(TFakeUserGameForm &)> OnFormCreated;
    std::function<void(TFakeModRateForm &)> OnRateForm;
    std::function<void(TFakeModReviewsForm &)> OnReviewsForm;
    std::vector<std::string> Statuses, Messages, OpenedFolders;
    int Monitors = 2;
};

// The client against the stand-in service, with its profile folder in a
// temporary folder.
class GamesClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must be running before its address and certificate file are used below. A
        // failed assertion here ends the set-up, and the test body is then skipped.
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        // This default belongs to the HTTP class and not to one client, so it outlives the fixture
        // unless TearDown changes it back.
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        TZULBuildSettings build;
        build.Site = svc.BaseURL();
        build.AppKey = kGamesAppKey;
        build.PrivateKey = kGamesPrivateKey;
        paths.ProfileDir = dir.Path() + "/home";
        paths.ProgramDir = dir.Path() + "/program";
        paths.ProgramDataDir = dir.Path() + "/etc";
        std::filesystem::create_directories(paths.ProfileDir);
        // Created last, once the paths and the build settings are complete, since both go into the
        // constructor.
        client = std::make_unique<TGamesTestClient>("", false, build, paths);
        client->SetProgramDir(paths.ProgramDir + "/");
    }
    void TearDown() override
    {
        // The client goes first, while the service and the temporary folder still exist for
        // whatever its destructor needs.
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    std::string WriteFile(const std::string &relative, const std::string &text)
    {
        std::string path = dir.File(relative);
        // The relative name may contain folders. Folders that already exist are not an error.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned. Binary mode keeps line ends as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Logs in as account 7 and reads the user with the given members.
    void Login(const std::string &userMembers)
    {
        // The answers have to be in place before the calls that use them: session, login and then
        // the user.
        svc.AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1")"));
        svc.AnswerJSON("PUT", "/api/session",
                       ZulOk(R"("secretKey":"sk","accessToken":"at","account":{"id":7,"displayName":"Zoe"})"));
        svc.AnswerJSON("DELETE", "/api/session", ZulOk());
        // A failed assertion leaves this helper but not the test that called it, so the test would
        // go on without a login.
        ASSERT_TRUE(client->getSession());
        ASSERT_TRUE(client->login("zoe", "pw", false));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(userMembers));
        ASSERT_TRUE(client->getUser()) << client->Status().description;
    }

    void LoadGames(const std::string &doc) { ASSERT_TRUE(client->getGames(WriteFile("games.json", doc))); }
    void LoadOptions(const std::string &doc)
    {
        ASSERT_TRUE(client->getDOSBoxSettings(WriteFile("dosboxsettings.json", doc)));
    }

    // The account's folder, which the login makes in the running program.
    std::string UserFolder() const { return paths.ProfileDir + "/.zulclient/users/7/"; }

    // Members are destroyed in reverse order, so the client would go before the folder and the
    // service even without TearDown.
    TStandinService svc;
    TTempFolder dir;
    TZULClientConfigPaths paths;
    std::unique_ptr<TGamesTestClient> client;
};

} // namespace zul::test
