/*
 * Runs TJOVClient through HTTP calls against a scripted test service and checks both the request
 * that arrives and the state the client keeps. The fixture starts the service, scripts the session
 * answers and creates the client; a test then adds answers of its own, makes a call and compares
 * the last request, Status() and Account(). Client state builds up in order: getSession brings the
 * session id, login the account and access token, and a later answer may bring a token for the
 * Authorization header. The service records the calls of all clients, so a request must be looked
 * at before the next call replaces it as the last.
 */
#include "service/jovclient.h"

#include "foundation/base64.h"
#include "foundation/rsamd5.h"
#include "platform/fileio.h"
#include "tests/support/standin_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

using namespace zul;
using zul::test::TRecordedRequest;
using zul::test::TScriptedAnswer;
using zul::test::TStandinService;

namespace {

// The client gets both keys as text. X-ConsumerKey is expected to be the Base64 of this string as
// written, not of the bytes its digits could spell.
const std::string kAppKey = "00112233445566778899aabbccddeeff";
const std::string kPrivateKey = "ffeeddccbbaa99887766554433221100";

// Opens the request operations for the tests.
class TProbeClient : public TJOVClient {
public:
    // The name ends up at the end of the User-Agent header, so a second client created with
    // another name can be told apart in the recorded requests.
    TProbeClient(const std::string &site, const std::string &name = "ZULClient/1.0")
        : TJOVClient(site, kAppKey, kPrivateKey, false, name)
    {
    }
    using TJOVClient::doDelete;
    using TJOVClient::doGet;
    using TJOVClient::doGetFile;
    using TJOVClient::doPost;
    using TJOVClient::doPut;
    using TJOVClient::setStatus;
};

// Status code 0 means success. A code such as 2063 makes the call return false even when the HTTP
// status is 200.
const char *kOk = R"({"status":{"code":0,"description":""}})";

// Gives each test its own service and client, so scripted answers and sessions do not carry over
// from one test to the next.
class JOVClientTest : public ::testing::Test {
protected:
    // If the assertion fails, GoogleTest skips the test body but still runs TearDown, which then
    // finds no client; resetting an empty pointer does nothing.
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        client = std::make_unique<TProbeClient>(svc.BaseURL());
        svc.AnswerJSON("GET", "/api/session", R"({"status":{"code":0},"id":"sess-1","RemoteAddress":"203.0.113.9"})");
        // Login is a PUT on the session path. This answer has an accessToken but no token key, and
        // that is why login alone does not lead to an Authorization header.
        svc.AnswerJSON("PUT", "/api/session",
                       R"({"status":{"code":0},"secretKey":"sk","accessToken":"at-1","account":{"id":42,"displayName":"Zoë"}})");
        svc.AnswerJSON("DELETE", "/api/session", kOk);
        svc.AnswerJSON("GET", "/ping", kOk);
    }
    void TearDown() override
    {
        // Freeing a client that is still logged in sends a DELETE, so this has to happen while the
        // service is running and its CA file is still set.
        client.reset();
        // The default is static and would outlast this fixture, leaving later tests in the process
        // with the CA file of a service that is gone.
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // Sends a harmless request and returns it as the service saw it, which shows the headers the
    // client currently adds. It becomes the new last request, so read an earlier one first.
    TRecordedRequest Ping(TJOVClient *c = nullptr)
    {
        // The cast is needed because the request operations are opened in TProbeClient; a pointer
        // passed in must therefore really point to a TProbeClient.
        static_cast<TProbeClient *>(c ? c : client.get())->doGet("/ping", nullptr);
        return svc.LastRequest();
    }

    // Members are destroyed in reverse order, so declaring the service first keeps it alive until
    // the client is gone, even without TearDown.
    TStandinService svc;
    std::unique_ptr<TProbeClient> client;
};

} // namespace

TEST_F(JOVClientTest, IdentifiesWithTheAppKeyThenTheSession)
{
    // No session has been fetched yet, so the app key is the one identification sent.
    TRecordedRequest r = Ping();
    EXPECT_EQ(r.Header("X-ConsumerKey"), Base64EncodeNoLineBreaks(kAppKey));
    EXPECT_FALSE(r.HasHeader("jov-sitesessionid"));
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (compatible;) ZULClient/1.0");

    ASSERT_TRUE(client->getSession()) << client->Status().description;
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(client->RemoteAddress(), "203.0.113.9");
    // The session id takes the place of the app key: from here on one header is present and the
    // other absent, not both together.
    r = Ping();
    EXPECT_EQ(r.Header("jov-sitesessionid"), "sess-1");
    EXPECT_FALSE(r.HasHeader("X-ConsumerKey"));
}

TEST_F(JOVClientTest, LoginStoresTheAccountAndTokenTravelsAsBearer)
{
    ASSERT_TRUE(client->getSession());
    ASSERT_TRUE(client->login("zoe", "pw", true));
    TRecordedRequest r = svc.LastRequest();
    // The whole body is compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(r.Body, R"({"username":"zoe","password":"pw","restrictToIP":true})");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_TRUE(client->LoggedIn());
    EXPECT_EQ(client->AccessToken(), "at-1");
    // The id and display name come from the scripted answer. That answer has no user name or
    // password, so the two checked below are the ones passed to login.
    EXPECT_EQ(client->Account().ID(), 42);
    EXPECT_EQ(client->Account().DisplayName(), "Zoë");
    EXPECT_EQ(client->Account().Username(), "zoe");
    EXPECT_EQ(client->Account().Password(), "pw");
    // The access token from login is kept for the caller and is not the bearer token; that one
    // comes from a token key in an answer.
    EXPECT_FALSE(Ping().HasHeader("Authorization"));

    // A token longer than one Base64 line still goes out as one header line.
    const std::string token(120, 't');
    // 120 characters make 160 in Base64. A line break inside them would end the header early,
    // hence the encoder without line breaks in the checks.
    svc.AnswerJSON("GET", "/withtoken", std::string(R"({"status":{"code":0},"token":")") + token + R"(","Value":7})");
    TKEZData answer;
    ASSERT_TRUE(client->doGet("/withtoken", &answer));
    // The client takes the token out for itself before the caller sees the answer, while the other
    // keys stay.
    EXPECT_FALSE(answer.KeyExists("token"));
    EXPECT_EQ(answer.GetIntValue("Value"), 7);
    r = Ping();
    EXPECT_EQ(r.Header("Authorization"), "Bearer " + Base64EncodeNoLineBreaks(token));
    EXPECT_EQ(r.Header("jov-sitesessionid"), "sess-1");
    // An answer without a token keeps the one there is.
    EXPECT_EQ(Ping().Header("Authorization"), "Bearer " + Base64EncodeNoLineBreaks(token));

    // This overload logs in with an access token instead of name and password, and its body
    // carries neither of those.
    ASSERT_TRUE(client->login("at-1", false));
    EXPECT_EQ(svc.LastRequest().Body, R"({"accessToken":"at-1","restrictToIP":false})");
}

TEST_F(JOVClientTest, OutcomesOfARequest)
{
    // The HTTP status goes first: the server error row has code 0 in its body, yet 500 and the
    // HTTP reason phrase are expected. Under HTTP 200 an empty body or a missing status object is
    // a success, while anything that is not a complete JSON object gives -1. The cut row lacks
    // just its last closing brace.
    struct Case {
        const char *name;
        int status;
        std::string body;
        bool ok;
        int code;
        std::string description;
    } cases[] = {
        {"success", 200, kOk, true, 0, ""},
        {"empty body", 200, "", true, 0, ""},
        {"no status object", 200, R"({"Value":1})", true, 0, ""},
        {"service code", 200, R"({"status":{"code":2063,"description":"Room is full"}})", false, 2063, "Room is full"},
        {"server error", 500, R"({"status":{"code":0}})", false, 500, "Internal Server Error"},
        {"not found", 404, "nothing", false, 404, "Not Found"},
        {"not JSON", 200, "<html>maintenance</html>", false, -1, "The service's answer is not a JSON object."},
        {"JSON array", 200, "[1,2]", false, -1, "The service's answer is not a JSON object."},
        {"JSON number", 200, " 5", false, -1, "The service's answer is not a JSON object."},
        {"cut object", 200, R"({"status":{"code":0})", false, -1, "The service's answer is not a JSON object."},
    };
    // All rows use one client and one path, so a row also shows that the outcome before it is
    // gone: after 2063 with "Room is full", the next row must report 500 with its own text.
    for (const auto &c : cases) {
        svc.AnswerJSON("GET", "/t", c.body, c.status);
        TKEZData answer;
        EXPECT_EQ(client->doGet("/t", &answer), c.ok) << c.name;
        TJOVClientStatus st = client->Status();
        EXPECT_EQ(st.code, c.code) << c.name;
        EXPECT_EQ(st.description, c.description) << c.name;
        EXPECT_EQ(st.errors, nullptr) << c.name;
    }

    svc.AnswerJSON("GET", "/t", R"({"status":{"code":7,"description":"Invalid","errors":["a","b"]}})");
    EXPECT_FALSE(client->doGet("/t", nullptr));
    TJOVClientStatus st = client->Status();
    // An ASSERT rather than an EXPECT, because the next lines dereference the pointer.
    ASSERT_NE(st.errors, nullptr);
    EXPECT_EQ(st.errors->Count(), 2);
    // Elements count from zero, so index 1 is the second error.
    EXPECT_EQ(st.errors->GetElement(1), "b");
    // The next call starts clean.
    EXPECT_TRUE(client->doGet("/ping", nullptr));
    EXPECT_EQ(client->Status().errors, nullptr);

    // With the service stopped there is no HTTP status to report, so the code is -1. The text
    // depends on the transport, so the test asks just that there is one.
    svc.Stop();
    EXPECT_FALSE(client->doGet("/ping", nullptr));
    EXPECT_EQ(client->Status().code, -1);
    EXPECT_FALSE(client->Status().description.empty());
}

TEST_F(JOVClientTest, StatusBelongsToTheCallingThread)
{
    svc.AnswerJSON("GET", "/fail", "{}", 503);
    // The two promises force the order: the thread fails, the main thread succeeds on the same
    // client, and then the thread reads its status. With a status shared between threads it would
    // read 0 instead of 503.
    std::promise<void> failed, succeeded;
    int seen = 0;
    std::thread a([&] {
        client->doGet("/fail", nullptr);
        failed.set_value();
        succeeded.get_future().wait();
        seen = client->Status().code;
    });
    failed.get_future().wait();
    EXPECT_TRUE(client->doGet("/ping", nullptr));
    EXPECT_EQ(client->Status().code, 0);
    succeeded.set_value();
    // Joining first makes the thread's write to seen visible here; reading it earlier would be a
    // data race.
    a.join();
    EXPECT_EQ(seen, 503);

    // A status can also be set without a request, and the same thread reads it back.
    client->setStatus(-1, "local");
    EXPECT_EQ(client->Status().description, "local");
}

TEST_F(JOVClientTest, LogoutClearsTheSessionEvenWhenItFails)
{
    ASSERT_TRUE(client->getSession());
    ASSERT_TRUE(client->login("zoe", "pw", false));
    svc.AnswerJSON("GET", "/withtoken", R"({"status":{"code":0},"token":"tok"})");
    // Fetches a bearer token too, so that logout has a session, an account and a token to clear.
    ASSERT_TRUE(client->doGet("/withtoken", nullptr));

    // The service refuses the logout with 500, yet logout() returns true and the local state is
    // cleared all the same.
    svc.AnswerJSON("DELETE", "/api/session", "{}", 500);
    EXPECT_TRUE(client->logout());
    // Checked before Ping(), which would replace the DELETE as the last request.
    EXPECT_EQ(svc.LastRequest().Method, "DELETE");
    EXPECT_FALSE(client->LoggedIn());
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(client->Account().ID(), 0);
    EXPECT_EQ(client->Account().DisplayName(), "");
    EXPECT_EQ(client->AccessToken(), "");
    // Back to the starting state: the client identifies itself with the app key again, as before
    // getSession.
    TRecordedRequest r = Ping();
    EXPECT_TRUE(r.HasHeader("X-ConsumerKey"));
    EXPECT_FALSE(r.HasHeader("jov-sitesessionid"));
    EXPECT_FALSE(r.HasHeader("Authorization"));

    // Freeing a client that is no longer logged in sends nothing.
    svc.ClearRequests();
    // The destructor logs out only while logged in. TearDown later resets the pointer again, which
    // has no effect.
    client.reset();
    EXPECT_EQ(svc.RequestCount(), 0u);
}

TEST_F(JOVClientTest, CloneSharesTheSessionButNotThePasswordOrToken)
{
    ASSERT_TRUE(client->getSession());
    ASSERT_TRUE(client->login("zoe", "secret", false));
    svc.AnswerJSON("GET", "/withtoken", R"({"status":{"code":0},"token":"tok"})");
    ASSERT_TRUE(client->doGet("/withtoken", nullptr));

    auto clone = std::make_unique<TProbeClient>(svc.BaseURL(), "ZULServer/2.0");
    // A null source leaves the clone without a session, so it still sends the app key.
    clone->cloneSession(nullptr, false);
    EXPECT_FALSE(clone->LoggedIn());
    EXPECT_TRUE(Ping(clone.get()).HasHeader("X-ConsumerKey"));

    clone->cloneSession(client.get(), false);
    EXPECT_TRUE(clone->LoggedIn());
    EXPECT_TRUE(clone->Connected());
    EXPECT_EQ(clone->Account().ID(), 42);
    EXPECT_EQ(clone->Account().DisplayName(), "Zoë");
    EXPECT_EQ(clone->Account().Username(), "zoe");
    // The user name is copied but the password is left empty, so the clone cannot hand it on.
    EXPECT_EQ(clone->Account().Password(), "");
    EXPECT_EQ(clone->AccessToken(), "at-1");
    EXPECT_EQ(clone->RemoteAddress(), "203.0.113.9");
    TRecordedRequest r = Ping(clone.get());
    EXPECT_EQ(r.Header("jov-sitesessionid"), "sess-1");
    // The source does hold a bearer token at this point; its absence here shows that the clone did
    // not take it over.
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (compatible;) ZULServer/2.0");

    // The clone leaves the shared session open; the owner logs it out.
    svc.ClearRequests();
    // The clone reports LoggedIn(), yet freeing it sends nothing. A DELETE here would end the
    // session that the owner still uses.
    clone.reset();
    EXPECT_EQ(svc.RequestCount(), 0u);
    client.reset();
    ASSERT_EQ(svc.RequestCount(), 1u);
    EXPECT_EQ(svc.LastRequest().Method, "DELETE");
    EXPECT_EQ(svc.LastRequest().Path, "/api/session");
}

TEST_F(JOVClientTest, AccountCallsSendTheirKeys)
{
    svc.AnswerJSON("POST", "/api/account", kOk);
    TKEZData custom;
    // Custom keys are merged into the top level of the body, ahead of the fixed ones, and not
    // nested in an object of their own.
    custom.SetStringValue("Referral", "friend");
    ASSERT_TRUE(client->createAccount("zoe", "Zoë", "pw", "pw", "Zoe", "Doe", "z@example.org", 3, 4, "https://z.example/",
                                      &custom));
    // Non-ASCII text goes out escaped. The raw string literal keeps the backslash, so the six
    // characters of the escape are compared, not the letter.
    EXPECT_EQ(svc.LastRequest().Body,
              R"({"Referral":"friend","username":"zoe","displayname":"Zo\u00eb","password":"pw","password_confirm":"pw",)"
              R"("email":"z@example.org","firstname":"Zoe","lastname":"Doe","country_id":3,"language_id":4,)"
              R"("homepage":"https://z.example/"})");

    svc.AnswerJSON("PUT", "/api/account/changePassword", kOk);
    ASSERT_TRUE(client->changePassword("pw", "new", "new"));
    EXPECT_EQ(svc.LastRequest().Body, R"({"OldPassword":"pw","NewPassword":"new","NewPassword2":"new"})");
    // After a successful change the stored password follows, without a new login.
    EXPECT_EQ(client->Account().Password(), "new");

    svc.AnswerJSON("PUT", "/api/account/changeGlobalHandle", R"({"status":{"code":0},"GlobalHandle":"Zed"})");
    // An empty last argument selects the default path; the second call below passes a path of its
    // own, and the request goes there.
    ASSERT_TRUE(client->changeGlobalHandle("Zoë", "Zed", ""));
    EXPECT_EQ(svc.LastRequest().Path, "/api/account/changeGlobalHandle");
    EXPECT_EQ(svc.LastRequest().Body, R"({"OldHandle":"Zo\u00eb","NewHandle":"Zed"})");
    EXPECT_EQ(client->Account().DisplayName(), "Zed");
    svc.AnswerJSON("PUT", "/other/handle", R"({"status":{"code":0},"GlobalHandle":"Zed2"})");
    ASSERT_TRUE(client->changeGlobalHandle("Zed", "Zed2", "/other/handle"));
    EXPECT_EQ(client->Account().DisplayName(), "Zed2");

    svc.AnswerJSON("PUT", "/api/account/changePassword", R"({"status":{"code":12,"description":"Wrong password"}})");
    EXPECT_FALSE(client->changePassword("bad", "x", "x"));
    // A refused change keeps the stored password, here the one from the successful change above.
    EXPECT_EQ(client->Account().Password(), "new");
}

TEST_F(JOVClientTest, AvatarFileNamesFromTheServiceStayInTheAvatarFolder)
{
    const std::string avatars = svc.Folder().File("avatars");
    std::filesystem::create_directory(avatars);
    const std::string picture = "\x89PNG picture bytes";
    // The scripted name tries to climb out: joined to the avatar folder as it stands, it would
    // land one level above the service's folder. Only its last part, evil.png, may be used.
    svc.AnswerJSON("GET", "/api/account",
                   R"({"status":{"code":0},"DisplayName":"Zoë","UserName":"zoe","Email":"z@example.org",)"
                   R"("FirstName":"Zoe","LastName":"Doe","Homepage":"h","CountryID":3,"LanguageID":4,)"
                   R"("AvatarFilename":"../../evil.png","CustomData":{"Theme":"dark"},"AvatarFile":")" +
                       Base64Encode(picture) + R"("})");
    ASSERT_TRUE(client->getAccount(avatars + "/")) << client->Status().description;
    const TJOVAccount &acc = client->Account();
    EXPECT_EQ(acc.DisplayName(), "Zoë");
    EXPECT_EQ(acc.Username(), "zoe");
    EXPECT_EQ(acc.CountryID(), 3);
    EXPECT_EQ(acc.LanguageID(), 4);
    EXPECT_EQ(client->Account().customData().GetStringValue("Theme"), "dark");
    EXPECT_EQ(acc.AvatarFilename(), "evil.png");
    std::string data;
    ASSERT_TRUE(ReadWholeFile(avatars + "/evil.png", data));
    EXPECT_EQ(data, picture);
    // The hash is that of the decoded picture bytes, not of the Base64 text in the answer.
    EXPECT_EQ(acc.AvatarHash(), MD5Hex(picture));
    EXPECT_FALSE(std::filesystem::exists(svc.Folder().Path() + "/../evil.png"));

    // A name with nothing safe left is not written at all.
    svc.AnswerJSON("GET", "/api/account", R"({"status":{"code":0},"AvatarFilename":"..","AvatarFile":"AAAA"})");
    // The call itself still succeeds; just the name and hash are empty, so the values from the
    // previous answer do not linger.
    ASSERT_TRUE(client->getAccount(avatars + "/"));
    EXPECT_EQ(acc.AvatarFilename(), "");
    EXPECT_EQ(acc.AvatarHash(), "");

    // Sending a new picture: the old file goes, the new one is copied in
    // under the service's name.
    svc.AnswerJSON("GET", "/api/account", R"({"status":{"code":0},"AvatarFilename":"old.png","AvatarFile":"AAAA"})");
    // The folder is passed without a trailing slash this time and must lead to the same place as
    // with one.
    ASSERT_TRUE(client->getAccount(avatars));
    ASSERT_TRUE(std::filesystem::exists(avatars + "/old.png"));
    const std::string mine = svc.Folder().File("mine.png");
    ASSERT_TRUE(WriteFileAtomic(mine, "new picture"));
    svc.Handle("PUT", "/api/account", [](const TRecordedRequest &) {
        TScriptedAnswer a;
        // The service picks the stored name and puts a folder in front; as with downloads, only
        // 42.png is kept.
        a.Body = R"({"status":{"code":0},"AvatarFilename":"sub/42.png"})";
        return a;
    });
    ASSERT_TRUE(client->updateAccount("zoe", "Zoë", "Zoe", "Doe", "z@example.org", 3, 4, "h", avatars, true, mine,
                                      nullptr))
        << client->Status().description;
    TKEZData sent(svc.LastRequest().Body);
    EXPECT_TRUE(sent.GetBoolValue("UpdateAvatar"));
    EXPECT_EQ(Base64DecodeBytes(sent.GetStringValue("AvatarFile")), "new picture");
    EXPECT_FALSE(std::filesystem::exists(avatars + "/old.png"));
    EXPECT_EQ(acc.AvatarFilename(), "42.png");
    ASSERT_TRUE(ReadWholeFile(avatars + "/42.png", data));
    EXPECT_EQ(data, "new picture");
    EXPECT_EQ(acc.AvatarHash(), MD5Hex("new picture"));

    // Sending the current avatar file again: it is copied under the new
    // name, not deleted as the old one first.
    svc.Handle("PUT", "/api/account", [](const TRecordedRequest &) {
        TScriptedAnswer a;
        a.Body = R"({"status":{"code":0},"AvatarFilename":"43.png"})";
        return a;
    });
    // Source and current avatar are one file here, 42.png. Deleting the old avatar before copying
    // would leave nothing to copy to 43.png.
    ASSERT_TRUE(client->updateAccount("zoe", "Zoë", "Zoe", "Doe", "z@example.org", 3, 4, "h", avatars, true,
                                      avatars + "/42.png", nullptr))
        << client->Status().description;
    EXPECT_EQ(acc.AvatarFilename(), "43.png");
    ASSERT_TRUE(ReadWholeFile(avatars + "/43.png", data));
    EXPECT_EQ(data, "new picture");
    EXPECT_EQ(acc.AvatarHash(), MD5Hex("new picture"));

    // Without updateAvatar nothing of the avatar is sent or touched.
    ASSERT_TRUE(client->updateAccount("zoe", "Zoë", "Zoe", "Doe", "z@example.org", 3, 4, "h", avatars, false, mine,
                                      nullptr));
    // The body still has to say UpdateAvatar false, and the picture key is left out altogether
    // rather than sent empty.
    TKEZData sent2(svc.LastRequest().Body);
    EXPECT_FALSE(sent2.GetBoolValue("UpdateAvatar"));
    EXPECT_FALSE(sent2.KeyExists("AvatarFile"));
    EXPECT_EQ(acc.AvatarFilename(), "43.png");
}

TEST_F(JOVClientTest, FileDownloadKeepsItsEventsToItsRequest)
{
    TScriptedAnswer file;
    file.Body = std::string(50000, 'f');
    file.ContentType = "application/octet-stream";
    svc.Answer("GET", "/files/a.bin", file);
    const std::string target = svc.Folder().File("a.bin");
    int begins = 0;
    int64_t last = 0;
    // The second event must end on 50000, the full size of the body, so its number is a running
    // total and not the size of one piece.
    ASSERT_TRUE(client->doGetFile(
        "/files/a.bin", target, [&](TKEZHTTPCli &) { ++begins; }, [&](TKEZHTTPCli &, int64_t n) { last = n; }));
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(last, 50000);
    EXPECT_TRUE(svc.LastRequest().HasHeader("X-ConsumerKey"));

    // The events were for that request only.
    ASSERT_TRUE(client->doGet("/ping", nullptr));
    // The count stays at 1 after another request on the same client; an event left installed would
    // have raised it to 2.
    EXPECT_EQ(begins, 1);

    // No answer is scripted for this path, so the service replies 404. Null events are accepted,
    // and no file may be left at the target.
    EXPECT_FALSE(client->doGetFile("/files/missing.bin", svc.Folder().File("m.bin"), nullptr, nullptr));
    EXPECT_EQ(client->Status().code, 404);
    EXPECT_EQ(client->Status().description, "Not Found");
    EXPECT_FALSE(std::filesystem::exists(svc.Folder().File("m.bin")));
}
