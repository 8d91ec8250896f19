#include "service/zuljovserverclient.h"

#include "foundation/base64.h"
#include "tests/support/standin_service.h"

#include <gtest/gtest.h>

using namespace zul;
using zul::test::TRecordedRequest;
using zul::test::TStandinService;

namespace {

// The two pairs differ, so sending the wrong one shows up in the X-ConsumerKey check.
const TJOVKeyPair kClientKeys{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100"};
const TJOVKeyPair kServerKeys{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};
const char *kOk = R"({"status":{"code":0,"description":""}})";

class ZULJOVServerClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the service doesn't start, this ASSERT ends SetUp and gtest skips the test body,
        // though TearDown still runs.
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        svc.AnswerJSON("GET", "/api/session", R"({"status":{"code":0},"id":"sess-9","RemoteAddress":"198.51.100.4"})");
        svc.AnswerJSON("PUT", "/api/session",
                       R"({"status":{"code":0},"secretKey":"sk","accessToken":"at-9","account":{"id":7,"displayName":"Host"}})");
        svc.AnswerJSON("DELETE", "/api/session", kOk);
        // Just the PUT calls get a default answer here; tests that register a server with POST set
        // their own.
        for (const char *path : {"/api/zul/user/server", "/api/zul/user/server/updateConnectionCount",
                                 "/api/zul/user/server/updateHost", "/api/zul/user/server/setOnlineStatus"})
            svc.AnswerJSON("PUT", path, kOk);
    }
    void TearDown() override { TKEZHTTPCli::SetDefaultCAFile(""); }

    // Makes a client with the server identity, as isClient is false, and the server key pair.
    std::unique_ptr<TZULJOVServerClient> MakeServerClient()
    {
        return std::make_unique<TZULJOVServerClient>(svc.BaseURL(), "2.4.1", false, kServerKeys);
    }

    // gtest builds a new fixture for each test, so recorded requests and changed answers don't
    // carry over.
    TStandinService svc;
};

} // namespace

TEST_F(ZULJOVServerClientTest, IdentifiesAsClientOrServer)
{
    struct Case {
        bool isClient;
        const TJOVKeyPair &keys;
        const char *agent;
    } cases[] = {
        {true, kClientKeys, "Mozilla/5.0 (compatible;) ZULClient/2.4.1"},
        {false, kServerKeys, "Mozilla/5.0 (compatible;) ZULServer/2.4.1"},
    };
    for (const Case &c : cases) {
        TZULJOVServerClient client(svc.BaseURL(), "2.4.1", c.isClient, c.keys);
        EXPECT_EQ(client.IsClient(), c.isClient);
        EXPECT_EQ(client.Version(), "2.4.1");
        // Any call would do here; it is made for the headers of its request.
        ASSERT_TRUE(client.updateServerHost("srv-1")) << client.Status().description;
        TRecordedRequest r = svc.LastRequest();
        EXPECT_EQ(r.Header("User-Agent"), c.agent);
        // Without a session the request is identified by the app key, Base64 encoded on a single
        // line, and has no session header.
        EXPECT_EQ(r.Header("X-ConsumerKey"), Base64EncodeNoLineBreaks(c.keys.AppKey));
        EXPECT_FALSE(r.HasHeader("jov-sitesessionid"));
    }
}

TEST_F(ZULJOVServerClientTest, ClonedSessionIsUsedAndNeverLoggedOut)
{
    TJOVClient user(svc.BaseURL(), kClientKeys.AppKey, kClientKeys.PrivateKey, false, "ZULClient/2.4.1");
    ASSERT_TRUE(user.getSession());
    ASSERT_TRUE(user.login("at-9", true));
    {
        // Lives in a block of its own so that it is destroyed before the requests are checked.
        TZULJOVServerClient server(svc.BaseURL(), "2.4.1", true, kClientKeys);
        server.cloneSession(&user, false);
        EXPECT_TRUE(server.LoggedIn());
        ASSERT_TRUE(server.updateServerOnlineStatus("srv-1", true));
        TRecordedRequest r = svc.LastRequest();
        // With a cloned session the headers swap: the session ID is sent and the consumer key is
        // left out.
        EXPECT_EQ(r.Header("jov-sitesessionid"), "sess-9");
        EXPECT_FALSE(r.HasHeader("X-ConsumerKey"));
        // Cleared as the last step of the block, so whatever is recorded afterwards comes from the
        // destructor. No DELETE may be among it, because the session still belongs to user.
        svc.ClearRequests();
    }
    for (const TRecordedRequest &r : svc.Requests())
        EXPECT_NE(r.Method, "DELETE") << "the shared session was logged out";
    EXPECT_TRUE(user.LoggedIn());
}

TEST_F(ZULJOVServerClientTest, RegistersAndUpdatesTheServerRecord)
{
    svc.AnswerJSON("POST", "/api/zul/user/server",
                   R"({"status":{"code":0},"ID":"srv-77","AlreadyRegistered":true,"Host":"game.example","NoPlayerRooms":true,"Name":"Old name"})");
    auto client = MakeServerClient();
    TKEZData record;
    record.SetStringValue("Name", "Friday frags");
    // An empty host is still sent as a key, and the answer supplies the host, here game.example.
    record.SetStringValue("Host", "");
    record.SetIntValue("TCPPort", 5000);
    record.SetIntValue("RelayPort", 5001);
    record.SetStringValue("Version", client->Version());
    TKEZData answer;
    ASSERT_TRUE(client->registerServer(&record, &answer)) << client->Status().description;
    TRecordedRequest r = svc.LastRequest();
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/api/zul/user/server");
    // Compared as text, so the keys have to go out in the order they were set.
    EXPECT_EQ(r.Body, R"({"Name":"Friday frags","Host":"","TCPPort":5000,"RelayPort":5001,"Version":"2.4.1"})");
    EXPECT_EQ(answer.GetStringValue("ID"), "srv-77");
    EXPECT_TRUE(answer.GetBoolValue("AlreadyRegistered"));
    EXPECT_EQ(answer.GetStringValue("Host"), "game.example");
    // The answer goes into its own object, so the name returned can differ from the one sent,
    // which stays in record.
    EXPECT_EQ(answer.GetStringValue("Name"), "Old name");

    TKEZData update;
    update.SetStringValue("ID", "srv-77");
    update.SetStringValue("Name", "Friday frags");
    // An update sends just the keys that were set, with the ID in the body and not in the path.
    ASSERT_TRUE(client->updateServer(&update));
    r = svc.LastRequest();
    EXPECT_EQ(r.Method, "PUT");
    EXPECT_EQ(r.Path, "/api/zul/user/server");
    EXPECT_EQ(r.Body, R"({"ID":"srv-77","Name":"Friday frags"})");
}

TEST_F(ZULJOVServerClientTest, StatusCallsSendTheirKeys)
{
    auto client = MakeServerClient();
    // The first two rows both pass user 41, but ClientUserID appears only when IsDisconnect is
    // true. The network ID is passed before its count, while the body has the count first.
    struct Case {
        std::function<bool()> call;
        const char *path;
        const char *body;
    } cases[] = {
        {[&] { return client->updateServerConnectionCount("srv-1", 3, false, "net-5", 2, 41); },
         "/api/zul/user/server/updateConnectionCount",
         R"({"ID":"srv-1","ConnectionCount":3,"IsDisconnect":false,"networkConnectionCount":2,"NetworkID":"net-5"})"},
        {[&] { return client->updateServerConnectionCount("srv-1", 2, true, "net-5", 1, 41); },
         "/api/zul/user/server/updateConnectionCount",
         R"({"ID":"srv-1","ConnectionCount":2,"IsDisconnect":true,"networkConnectionCount":1,"NetworkID":"net-5","ClientUserID":41})"},
        {[&] { return client->updateServerHost("srv-1"); }, "/api/zul/user/server/updateHost", R"({"ID":"srv-1"})"},
        {[&] { return client->updateServerOnlineStatus("srv-1", true); }, "/api/zul/user/server/setOnlineStatus",
         R"({"ID":"srv-1","Online":true})"},
        {[&] { return client->updateServerOnlineStatus("srv-1", false); }, "/api/zul/user/server/setOnlineStatus",
         R"({"ID":"srv-1","Online":false})"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.call()) << c.path << ": " << client->Status().description;
        TRecordedRequest r = svc.LastRequest();
        EXPECT_EQ(r.Method, "PUT");
        EXPECT_EQ(r.Path, c.path);
        EXPECT_EQ(r.Body, c.body);
    }
}

// Failures come from two places: a status code inside the answer, such as 17, or the HTTP status
// when the body has none, as with the empty object sent with 503.
TEST_F(ZULJOVServerClientTest, FailuresAreReportedInTheStatus)
{
    auto client = MakeServerClient();
    svc.AnswerJSON("PUT", "/api/zul/user/server/setOnlineStatus",
                   R"({"status":{"code":17,"description":"Server not found."}})");
    EXPECT_FALSE(client->updateServerOnlineStatus("nope", true));
    EXPECT_EQ(client->Status().code, 17);
    EXPECT_EQ(client->Status().description, "Server not found.");

    svc.AnswerJSON("PUT", "/api/zul/user/server/updateHost", "{}", 503);
    EXPECT_FALSE(client->updateServerHost("srv-1"));
    EXPECT_EQ(client->Status().code, 503);

    svc.AnswerJSON("POST", "/api/zul/user/server", R"({"status":{"code":4,"description":"Limit reached."}})");
    TKEZData record, answer;
    record.SetStringValue("Name", "x");
    EXPECT_FALSE(client->registerServer(&record, &answer));
    EXPECT_EQ(client->Status().description, "Limit reached.");
    // A refused registration leaves the answer object without an ID, so callers have to check the
    // result first.
    EXPECT_FALSE(answer.KeyExists("ID"));
}
