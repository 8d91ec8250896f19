// The add-on rating and reviews dialogs, opened by the client core against
// the stand-in service.
#include "ui/dialogs/modrate.h"
#include "ui/dialogs/modreviews.h"
#include "tests/core/games_fakes.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/qt_test_app.h"

#include <QTreeWidget>

#include <ctime>

using namespace zul;
using namespace zul::test;

namespace {

// Stands in for the modal loop: ShowModal calls OnShown on the form the client has filled in and
// returns its answer at once. A result of 1 is OK and 2 is cancel, which is also the answer when
// no callback is set.
class TRateForm : public TModRateForm {
public:
    int ShowModal() override { return OnShown ? OnShown(*this) : 2; }
    std::function<int(TRateForm &)> OnShown;
};

// Same idea as TRateForm, but the callback gives no result because closing the reviews has just
// one outcome, 2.
class TReviewsForm : public TModReviewsForm {
public:
    using TModReviewsForm::TModReviewsForm;
    int ShowModal() override
    {
        if (OnShown)
            OnShown(*this);
        return 2;
    }
    std::function<void(TReviewsForm &)> OnShown;
};

// Hands the core the test forms in place of the real ones. The callbacks are copied into a form as
// it is created, so a test has to set OnRate or OnReviews before it calls the Display method.
class TRateClient : public TGamesTestClient {
public:
    using TGamesTestClient::TGamesTestClient;
    std::unique_ptr<TZULModRateView> CreateModRateForm() override
    {
        auto f = std::make_unique<TRateForm>();
        f->OnShown = OnRate;
        return f;
    }
    std::unique_ptr<TZULModReviewsView> CreateModReviewsForm() override
    {
        auto f = std::make_unique<TReviewsForm>(*this);
        f->OnShown = OnReviews;
        return f;
    }
    std::function<int(TRateForm &)> OnRate;
    std::function<void(TReviewsForm &)> OnReviews;
};

class ModRateTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        TZULBuildSettings build;
        build.Site = svc.BaseURL();
        build.AppKey = kGamesAppKey;
        build.PrivateKey = kGamesPrivateKey;
        // The client made by the base fixture is destroyed before its replacement is built, so two
        // clients do not work on the same paths at once.
        client.reset();
        rc = new TRateClient("", false, build, paths);
        // The base fixture's pointer owns the client; rc is just a typed view of the same object
        // for reaching the callbacks, and must not be deleted. The login comes after the swap
        // because the session belongs to the client.
        client.reset(rc);
        Login(R"("ID":7)");
    }
    TRateClient *rc = nullptr;
};

// Ratings are whole hundredths, so 325 reads as 3.25. A YourRating of -1 means that the user has
// not rated the add-on.
struct TRateCase {
    const char *What;
    int RatingCount, YourRating;
    int Position;
    const char *Label, *Comments;
};

// An earlier rating counts only if the add-on has ratings at all and the user's is not -1. In the
// second case the service still answers 325, yet RatingCount 0 makes the slider open at 500. Where
// the rating is passed over, the "Good maps" comment is dropped with it.
TEST_F(ModRateTest, OpensAtTheUsersRatingOrAtFive)
{
    const TRateCase cases[] = {
        {"rated 3.25", 4, 325, 325, "Your Rating [3.25]", "Good maps"},
        {"no ratings", 0, 325, 500, "Your Rating [5.00]", ""},
        {"not rated by the user", 4, -1, 500, "Your Rating [5.00]", ""},
    };
    for (const TRateCase &c : cases) {
        SCOPED_TRACE(c.What);
        svc.AnswerJSON("GET", "/api/zul/gamecustomobject/userRating",
                       ZulOk(R"("YourRating":)" + std::to_string(c.YourRating) + R"(,"YourComments":"Good maps")"));
        TKEZData mod(R"({"id":"mod-1","name":"Big Maps","RatingCount":)" + std::to_string(c.RatingCount) + "}");
        // The checks sit inside the callback and would be skipped silently if the form did not
        // open, so this flag is checked afterwards.
        bool shown = false;
        rc->OnRate = [&](TRateForm &f) {
            shown = true;
            EXPECT_EQ(f.windowTitle().toStdString(), "Rate - Big Maps");
            EXPECT_EQ(f.Position("Rating"), c.Position);
            EXPECT_EQ(f.Text("RatingLabel"), c.Label);
            EXPECT_EQ(f.Text("Comments"), c.Comments);
            return 2;
        };
        // The result is true although the form was cancelled with 2, so it does not tell whether a
        // rating was sent.
        EXPECT_TRUE(client->DisplayRateMod(mod));
        EXPECT_TRUE(shown);
    }
}

TEST_F(ModRateTest, OkSendsTheSliderAndTrimmedComments)
{
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/userRating", ZulOk(R"("YourRating":-1)"));
    TKEZData mod(R"({"id":"mod-1","name":"Big Maps","RatingCount":0})");
    rc->OnRate = [](TRateForm &f) {
        // Moving the slider updates the label at once: 275 hundredths become [2.75].
        f.Get<QSlider>("Rating")->setValue(275);
        EXPECT_EQ(f.Text("RatingLabel"), "Your Rating [2.75]");
        f.SetText("Comments", "  Nice work \n");
        return 1;
    };
    ASSERT_TRUE(client->DisplayRateMod(mod));
    // The user's rating is fetched before the form opens and the new one is sent after it closes,
    // so the last request is the one carrying the feedback. Spaces and the line break around the
    // comment are gone by then.
    TKEZData body(svc.LastRequest().Body);
    EXPECT_EQ(body.GetIntValue("rating"), 275);
    EXPECT_EQ(body.GetStringValue("comments"), "Nice work");
    EXPECT_EQ(rc->Messages, std::vector<std::string>{"Thanks for the feedback!"});
}

TEST_F(ModRateTest, ReviewsAreListedByPlayerAndRefreshed)
{
    // 45000.0 is 2023-03-15.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/reviews",
                   ZulOk(R"("reviews":[{"User":"Zed","Rating":475,"DateTimeCreated":45000.0,"Comments":"Great"},)"
                         R"({"User":"amy","Rating":300,"DateTimeCreated":45001.5,"Comments":"Fine"}])"));
    TKEZData mod(R"({"id":"mod-1","name":"Big Maps","AvgRating":387})");
    std::vector<std::string> statuses;
    rc->OnReviews = [&](TReviewsForm &f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Reviews - Big Maps");
        EXPECT_EQ(f.Text("ReviewsLabel"), "Reviews [3.87]");
        TZULViewItems rows = f.Items("ModReviews");
        ASSERT_EQ(rows.size(), 2u);
        // The service sends Zed first. By character code "Z" also comes before "a", so amy in the
        // first row shows that the list is sorted by name ignoring case.
        EXPECT_EQ(rows[0].Text, "amy");
        std::map<std::string, TZULViewItem> byName;
        for (auto &r : rows)
            byName[r.Text] = r;
        EXPECT_EQ(byName["Zed"].SubItems, (std::vector<std::string>{"4.75", "2023-03-15"}));
        EXPECT_EQ(byName["amy"].SubItems[0], "3.00");
        int zed = rows[0].Text == "Zed" ? 0 : 1;
        f.SetItemIndex("ModReviews", zed);
        // The signal is raised by hand so that the comment box follows the row whether or not
        // SetItemIndex raises it.
        emit f.Get<QTreeWidget>("ModReviews")->itemSelectionChanged();
        EXPECT_EQ(f.Text("Comments"), "Great");

        svc.AnswerJSON("GET", "/api/zul/gamecustomobject/reviews",
                       ZulOk(R"("reviews":[{"User":"Bo","Rating":100,"Comments":"Meh"}])"));
        // The new answer is in place before the refresh, which runs while the form is still open.
        // Two rows become one, and the comment of the row that was selected is cleared with it.
        f.RefreshReviews();
        EXPECT_EQ(f.Items("ModReviews").size(), 1u);
        EXPECT_EQ(f.Text("Comments"), "");
        EXPECT_TRUE(f.Enabled("RefreshBtn"));
    };
    EXPECT_TRUE(client->DisplayModReviews(mod, [&](const std::string &s) { statuses.push_back(s); }));
    // The refresh inside the form adds nothing here: the caller's callback gets one message for
    // the first load and one empty text to clear it.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Getting reviews...", ""}));
}

TEST_F(ModRateTest, ReviewDatesAreTheDaysOfTheUsersTimeZone)
{
    // 45000.1 is 2023-03-15 02:24 UTC, 45000.9 the same day at 21:36 UTC.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/reviews",
                   ZulOk(R"("reviews":[{"User":"Early","Rating":100,"DateTimeCreated":45000.1},)"
                         R"({"User":"Late","Rating":100,"DateTimeCreated":45000.9}])"));
    TKEZData mod(R"({"id":"mod-1","name":"Big Maps","AvgRating":100})");
    // POSIX zone strings count hours west of UTC, so EST5 is five hours behind and IST-5:30 is
    // five and a half ahead. Early, 02:24 UTC, becomes 21:24 the day before in EST5; Late, 21:36
    // UTC, becomes 03:06 the next day in IST-5:30.
    const struct {
        const char *Zone, *Early, *Late;
    } zones[] = {{"UTC0", "2023-03-15", "2023-03-15"},
                 {"EST5", "2023-03-14", "2023-03-15"},
                 {"IST-5:30", "2023-03-15", "2023-03-16"}};
    for (const auto &z : zones) {
        TScopedEnv tz("TZ", z.Zone);
        // Changing TZ is not enough by itself: tzset makes the C library read it again. The call
        // after the loop does the same once the last scoped value has been undone, so later tests
        // do not inherit this zone.
        tzset();
        std::map<std::string, std::string> shown;
        rc->OnReviews = [&](TReviewsForm &f) {
            // The date is the second sub-item. A row without one throws from at() instead of
            // comparing as an empty text.
            for (const TZULViewItem &row : f.Items("ModReviews"))
                shown[row.Text] = row.SubItems.at(1);
        };
        EXPECT_TRUE(client->DisplayModReviews(mod, nullptr));
        EXPECT_EQ(shown["Early"], z.Early) << z.Zone;
        EXPECT_EQ(shown["Late"], z.Late) << z.Zone;
    }
    tzset();
}

} // namespace
