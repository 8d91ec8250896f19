#include "foundation/KEZHTTPCli.h"

#include "platform/fileio.h"
#include "tests/support/standin_service.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zul;
using zul::test::TRecordedRequest;
using zul::test::TScriptedAnswer;
using zul::test::TStandinService;

namespace {

// GoogleTest builds a new fixture for each test, so headers, handlers and scripted answers do not
// carry over from one to the next. The default CA file does: it is static in the client class, and
// the test that sets it has to clear it again.
class HTTPCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        http.SetCAFile(svc.CAFile());
        http.SetUserAgent("TestAgent/1.0");
    }

    std::string Url(const std::string &path) const { return svc.BaseURL() + path; }

    TStandinService svc;
    TKEZHTTPCli http;
};

// Sorted because directory_iterator promises no order. The download test compares the whole list,
// so that a temporary file left beside the target would show up. A missing folder throws.
std::vector<std::string> ListFolder(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(HTTPCliURL, QueryIsJoinedToTheURL)
{
    // A URL without a question mark gets one before the first part, one that has a query gets &,
    // and one that already ends in & gets nothing more. Fields follow the query: b=2 with c=3 and
    // d=4 gives ?b=2&c=3&d=4. With an empty query the first field takes its place, as ?c=3.
    struct Case {
        const char *url, *query;
        std::vector<std::string> fields;
        const char *expected;
    } cases[] = {
        {"https://h/p?a=1&", "b=2", {}, "https://h/p?a=1&b=2"},
        {"https://h/p?a=1", "", {}, "https://h/p?a=1"},
        {"https://h/p?a=1", "b=2", {}, "https://h/p?a=1&b=2"},
        {"https://h/p", "b=2", {}, "https://h/p?b=2"},
        {"https://h/p", "", {}, "https://h/p"},
        {"https://h/p", "b=2", {"c=3", "d=4"}, "https://h/p?b=2&c=3&d=4"},
        {"https://h/p", "", {"c=3"}, "https://h/p?c=3"},
    };
    for (const auto &c : cases) {
        TKEZHTTPCli http;
        http.SetURL(c.url);
        http.SetQuery(c.query);
        http.QueryFields() = c.fields;
        EXPECT_EQ(http.BuildURL(), c.expected) << c.url << " + " << c.query;
    }
}

TEST(HTTPCliHeaders, SetHeaderAddsReplacesAndRemoves)
{
    TKEZHTTPCli http;
    http.SetHeader("Authorization", "");
    EXPECT_TRUE(http.Headers().empty());
    http.SetHeader("X-One", "1");
    http.SetHeader("Authorization", "Bearer a");
    // Names match without regard to case. The entry keeps its first spelling and takes the new
    // value, so Authorization=Bearer a becomes Authorization=Bearer b and no second line is added.
    http.SetHeader("authorization", "Bearer b");
    EXPECT_EQ(http.Headers(), (std::vector<std::string>{"X-One=1", "Authorization=Bearer b"}));
    http.SetHeader("AUTHORIZATION", "");
    EXPECT_EQ(http.Headers(), (std::vector<std::string>{"X-One=1"}));
    http.ClearHeaders();
    EXPECT_TRUE(http.Headers().empty());
}

TEST_F(HTTPCliTest, GetReturnsStatusBodyAndEvents)
{
    TScriptedAnswer a;
    a.Body = std::string(300000, 'x');
    a.ContentType = "text/plain; charset=utf-8";
    svc.Answer("GET", "/big", a);

    int begins = 0, ends = 0;
    int64_t lastData = 0, lengthAtBegin = 0;
    // The handlers hold references to this test's locals, while the client belongs to the fixture
    // and outlives them. Requests with these handlers set may therefore be made only inside this
    // body.
    http.OnDownloadBegin = [&](TKEZHTTPCli &s) {
        ++begins;
        lengthAtBegin = s.ResponseContentLength();
    };
    http.OnDownloadData = [&](TKEZHTTPCli &, int64_t n) {
        // The argument is the running total, not the size of the latest piece, so it has to grow
        // with each call and ends at 300000.
        EXPECT_GT(n, lastData);
        lastData = n;
    };
    http.OnDownloadEnd = [&](TKEZHTTPCli &) { ++ends; };
    http.SetURL(Url("/big"));
    http.SetQuery("a=1");
    ASSERT_EQ(http.Get(), 200) << http.LastError();
    EXPECT_EQ(http.Response(), a.Body);
    EXPECT_EQ(http.ResponseContentType(), "text/plain");
    EXPECT_EQ(http.LastError(), "OK");
    EXPECT_EQ(http.BytesReceived(), 300000);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(lengthAtBegin, 300000);
    EXPECT_EQ(lastData, 300000);
    EXPECT_EQ(ends, 1);

    TRecordedRequest r = svc.LastRequest();
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path, "/big");
    EXPECT_EQ(r.Query, "a=1");
    EXPECT_EQ(r.Header("User-Agent"), "TestAgent/1.0");

    // An empty answer still begins once.
    svc.AnswerJSON("GET", "/empty", "");
    http.SetURL(Url("/empty"));
    http.SetQuery("");
    ASSERT_EQ(http.Get(), 200);
    EXPECT_EQ(begins, 2);
    EXPECT_EQ(ends, 2);
}

TEST_F(HTTPCliTest, VerbsSendTheirBodyAndContentType)
{
    for (const char *m : {"POST", "PUT", "DELETE"})
        svc.Handle(m, "/echo", [](const TRecordedRequest &r) {
            TScriptedAnswer a;
            a.Body = r.Method + ":" + r.Body;
            return a;
        });
    http.SetURL(Url("/echo"));
    http.SetContentType("application/json");

    http.SetContent("{}");
    ASSERT_EQ(http.Post(), 200) << http.LastError();
    TRecordedRequest r = svc.LastRequest();
    EXPECT_EQ(r.Body, "{}");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Content-Length"), "2");
    EXPECT_EQ(http.Response(), "POST:{}");
    // The Content-Type line stays in the header list after the request.
    EXPECT_EQ(http.Headers(), (std::vector<std::string>{"Content-Type=application/json"}));

    http.SetContent("a=1");
    // Form fields are joined behind the content with &, so a=1 with b=2 and c=3 arrives as
    // a=1&b=2&c=3.
    http.FormFields() = {"b=2", "c=3"};
    ASSERT_EQ(http.Put(), 200);
    EXPECT_EQ(http.Response(), "PUT:a=1&b=2&c=3");
    // Left in place, the fields would fill the next two bodies, which are expected to be empty.
    http.FormFields().clear();

    http.SetContent("");
    ASSERT_EQ(http.Post(), 200);
    EXPECT_EQ(svc.LastRequest().Header("Content-Length"), "0");

    ASSERT_EQ(http.Delete(), 200);
    EXPECT_EQ(http.Response(), "DELETE:");
}

TEST_F(HTTPCliTest, ErrorStatusesAreReturnedWithTheirText)
{
    svc.AnswerJSON("GET", "/missing", R"({"err":1})", 404);
    svc.AnswerJSON("GET", "/broken", "oops", 500);
    http.SetURL(Url("/missing"));
    EXPECT_EQ(http.Get(), 404);
    EXPECT_EQ(http.LastError(), "Not Found");
    EXPECT_EQ(http.Response(), R"({"err":1})");
    http.SetURL(Url("/broken"));
    EXPECT_EQ(http.Get(), 500);
    EXPECT_EQ(http.LastError(), "Internal Server Error");

    // The stand-in routes by prefix when no exact path matches.
    svc.HandlePrefix("GET", "/rooms/", [](const TRecordedRequest &r) {
        TScriptedAnswer a;
        // The prefix /rooms/ has seven characters, so /rooms/r42 gives r42.
        a.Body = r.Path.substr(7);
        return a;
    });
    http.SetURL(Url("/rooms/r42"));
    EXPECT_EQ(http.Get(), 200);
    EXPECT_EQ(http.Response(), "r42");
}

TEST_F(HTTPCliTest, HeadersAreSentAndLineBreaksRefused)
{
    svc.AnswerJSON("GET", "/h", "{}");
    http.SetURL(Url("/h"));
    http.SetReferer("https://ref.example/");
    http.SetHeader("X-Custom", "value 1");
    ASSERT_EQ(http.Get(), 200);
    TRecordedRequest r = svc.LastRequest();
    EXPECT_EQ(r.Header("X-Custom"), "value 1");
    EXPECT_EQ(r.Header("Referer"), "https://ref.example/");
    EXPECT_FALSE(r.HasHeader("Expect"));

    // A line break inside a value would end the header line and turn the rest into a line of its
    // own. CR LF, a lone LF and a lone CR are each tried, because the check must catch both
    // characters separately.
    for (const char *bad : {"a\r\nX-Injected: 1", "a\nb", "a\rb"}) {
        // The request made above is still recorded; clearing it lets the count of 0 below speak
        // for this value alone.
        svc.ClearRequests();
        int ends = 0;
        http.OnDownloadEnd = [&](TKEZHTTPCli &) { ++ends; };
        http.SetHeader("X-Custom", bad);
        // The refusal comes when the request is made, before anything reaches the service: -1, an
        // error that names the header, and no OnDownloadEnd.
        EXPECT_EQ(http.Get(), -1);
        EXPECT_NE(http.LastError().find("X-Custom"), std::string::npos) << http.LastError();
        EXPECT_EQ(svc.RequestCount(), 0u);
        EXPECT_EQ(ends, 0);
    }
}

TEST_F(HTTPCliTest, AnswerBodiesAreDecodedAsUtf8)
{
    // C3 AB is one two-byte character and E6 97 A5 one three-byte character. Valid UTF-8 like this
    // has to come back byte for byte.
    svc.AnswerJSON("GET", "/name", "{\"Name\":\"Zo\xC3\xAB \xE6\x97\xA5\"}");
    // The literal is split because b is a hexadecimal digit: without the split, the escape would
    // run on and take it in.
    svc.AnswerJSON("GET", "/bad", "a\xFF" "b");
    http.SetURL(Url("/name"));
    ASSERT_EQ(http.Get(), 200);
    EXPECT_EQ(http.Response(), "{\"Name\":\"Zo\xC3\xAB \xE6\x97\xA5\"}");
    http.SetURL(Url("/bad"));
    ASSERT_EQ(http.Get(), 200);
    EXPECT_EQ(http.Response(), "a\xEF\xBF\xBD" "b"); // the stray byte becomes U+FFFD
}

TEST_F(HTTPCliTest, GetFileReplacesTheTargetOnlyOn200)
{
    const std::string dir = svc.Folder().File("dl");
    std::filesystem::create_directory(dir);
    const std::string target = dir + "/file.bin";
    ASSERT_TRUE(WriteFileAtomic(target, "old contents"));

    TScriptedAnswer ok;
    ok.Body = std::string(200000, 'n');
    ok.ContentType = "application/octet-stream";
    svc.Answer("GET", "/file", ok);
    svc.AnswerJSON("GET", "/nofile", "not here", 404);

    // An ordinary Get fills Response first. Finding the same text there after each GetFile shows
    // that a download to a file leaves Response alone.
    http.SetURL(Url("/before"));
    svc.AnswerJSON("GET", "/before", "kept");
    ASSERT_EQ(http.Get(), 200);

    http.SetURL(Url("/nofile"));
    EXPECT_EQ(http.GetFile(target), 404);
    std::string data;
    ASSERT_TRUE(ReadWholeFile(target, data));
    EXPECT_EQ(data, "old contents");
    EXPECT_EQ(http.Response(), "kept");
    EXPECT_EQ(ListFolder(dir), std::vector<std::string>{"file.bin"});

    int begins = 0;
    http.OnDownloadBegin = [&](TKEZHTTPCli &) { ++begins; };
    http.SetURL(Url("/file"));
    EXPECT_EQ(http.GetFile(target), 200);
    ASSERT_TRUE(ReadWholeFile(target, data));
    EXPECT_EQ(data, ok.Body);
    EXPECT_EQ(http.Response(), "kept");
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ListFolder(dir), std::vector<std::string>{"file.bin"});

    // A failed connection leaves the file too.
    svc.Stop();
    EXPECT_EQ(http.GetFile(target), -1);
    ASSERT_TRUE(ReadWholeFile(target, data));
    EXPECT_EQ(data, ok.Body);
    EXPECT_EQ(ListFolder(dir), std::vector<std::string>{"file.bin"});

    // The service is still stopped, yet the error is about the file: the target is tried before
    // the connection.
    EXPECT_EQ(http.GetFile(dir + "/no/such/folder/f"), -1);
    EXPECT_NE(http.LastError().find("Cannot create file"), std::string::npos) << http.LastError();
}

TEST_F(HTTPCliTest, GetFileWithBlankNameBehavesAsGet)
{
    svc.AnswerJSON("GET", "/x", "body");
    http.SetURL(Url("/x"));
    EXPECT_EQ(http.GetFile("  "), 200);
    EXPECT_EQ(http.Response(), "body");
}

TEST_F(HTTPCliTest, CookiesAreNeverSentBack)
{
    TScriptedAnswer a;
    a.Body = "{}";
    // Path=/ covers /next as well, so a client that kept cookies would send sid=abc with the
    // second request.
    a.Headers = {{"Set-Cookie", "sid=abc; Path=/"}};
    svc.Answer("GET", "/setcookie", a);
    svc.AnswerJSON("GET", "/next", "{}");
    http.SetURL(Url("/setcookie"));
    ASSERT_EQ(http.Get(), 200);
    http.SetURL(Url("/next"));
    ASSERT_EQ(http.Get(), 200);
    EXPECT_FALSE(svc.LastRequest().HasHeader("Cookie"));
}

TEST_F(HTTPCliTest, RedirectsFollowedOnlyWhenAskedAndOnlyToWebSchemes)
{
    auto redirect = [](const std::string &to) {
        TScriptedAnswer a;
        a.Status = 302;
        a.Body = "moved";
        a.Headers = {{"Location", to}};
        return a;
    };
    svc.Answer("GET", "/r", redirect(Url("/target")));
    svc.Answer("GET", "/rftp", redirect("ftp://127.0.0.1/file"));
    svc.Answer("GET", "/rhttp", redirect("http://127.0.0.1:1/plain"));
    svc.AnswerJSON("GET", "/target", "arrived");

    http.SetURL(Url("/r"));
    EXPECT_EQ(http.Get(), 302);
    EXPECT_EQ(svc.LastRequest().Path, "/r");

    int begins = 0;
    http.OnDownloadBegin = [&](TKEZHTTPCli &) { ++begins; };
    http.SetFollowRedirects(true);
    EXPECT_EQ(http.Get(), 200);
    EXPECT_EQ(http.Response(), "arrived");
    // Two answers came in, the 302 and then the 200, but the caller is told of one download.
    EXPECT_EQ(begins, 1);

    http.SetURL(Url("/rftp"));
    EXPECT_EQ(http.Get(), -1);
    EXPECT_FALSE(http.LastError().empty());

    http.SetHttpsOnly(true);
    http.SetURL(Url("/rhttp"));
    EXPECT_EQ(http.Get(), -1);
    EXPECT_NE(http.LastError().find("http"), std::string::npos) << http.LastError();
    http.SetURL("http://127.0.0.1:1/");
    EXPECT_EQ(http.Get(), -1);
}

TEST_F(HTTPCliTest, UntrustedCertificateFails)
{
    zul::test::TTestCertificate other;
    std::string err;
    ASSERT_TRUE(zul::test::MakeTestCertificate(svc.Folder().Path(), "other", other, err)) << err;
    svc.AnswerJSON("GET", "/x", "{}");
    http.SetURL(Url("/x"));
    http.SetCAFile(other.CertFile);
    EXPECT_EQ(http.Get(), -1);
    EXPECT_NE(http.LastError().find("certificate"), std::string::npos) << http.LastError();
    // The handshake fails before the request is sent, so the service records none.
    EXPECT_EQ(svc.RequestCount(), 0u);

}

// The default CA file is read when a request is made: a client made before
// the program read its settings trusts the file they name; a client given a
// file of its own keeps it.
TEST_F(HTTPCliTest, DefaultCAFileReachesClientsMadeBeforeIt)
{
    svc.AnswerJSON("GET", "/x", "{}");
    TKEZHTTPCli early;
    early.SetURL(Url("/x"));
    EXPECT_EQ(early.Get(), -1); // the system's store does not know the stand-in

    zul::test::TTestCertificate other;
    std::string err;
    ASSERT_TRUE(zul::test::MakeTestCertificate(svc.Folder().Path(), "other", other, err)) << err;
    TKEZHTTPCli own;
    own.SetURL(Url("/x"));
    own.SetCAFile(other.CertFile);

    TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
    EXPECT_EQ(early.Get(), 200) << early.LastError();
    EXPECT_EQ(early.CAFile(), svc.CAFile());
    EXPECT_EQ(own.Get(), -1);
    EXPECT_EQ(own.CAFile(), other.CertFile);
    // The default is shared by the whole process, so it is cleared for the tests that follow. Only
    // EXPECTs, which go on after a failure, stand between setting and clearing it.
    TKEZHTTPCli::SetDefaultCAFile("");
    EXPECT_EQ(early.Get(), -1);
}

TEST_F(HTTPCliTest, StalledAnswerIsGivenUp)
{
    TScriptedAnswer slow;
    slow.DelayMs = 20000; // far longer than the limit; Stop ends the wait
    svc.Answer("GET", "/slow", slow);
    http.SetLowSpeedTime(1);
    http.SetURL(Url("/slow"));
    EXPECT_EQ(http.Get(), -1);
    EXPECT_NE(http.LastError().find("slow"), std::string::npos) << http.LastError();
}

TEST_F(HTTPCliTest, UnreachableServerFails)
{
    svc.Stop();
    http.SetURL(Url("/x"));
    EXPECT_EQ(http.Get(), -1);
    EXPECT_FALSE(http.LastError().empty());
}

TEST_F(HTTPCliTest, LargeBodyArrivesWhole)
{
    // The service keeps just the first 16 bytes of a body for its log while BodySize counts all of
    // it, so the answer below is 106 * 1024 * 1024 = 111149056.
    svc.SetMaxLoggedBody(16);
    svc.Handle("POST", "/upload", [](const TRecordedRequest &r) {
        TScriptedAnswer a;
        a.Body = std::to_string(r.BodySize);
        return a;
    });
    std::string body(106u * 1024 * 1024, 'b');
    body[0] = 'S';
    body.back() = 'E';
    http.SetContentType("application/octet-stream");
    http.SetContent(std::move(body));
    http.SetURL(Url("/upload"));
    ASSERT_EQ(http.Post(), 200) << http.LastError();
    EXPECT_EQ(http.Response(), std::to_string(106u * 1024 * 1024));
    EXPECT_EQ(svc.LastRequest().Body, "S" + std::string(15, 'b'));
}
