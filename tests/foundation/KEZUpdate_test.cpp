/*
 * Runs the update client against a local HTTPS service. A check fetches Base64-encoded INI text
 * whose return code either becomes a message to the owner or leads to a download. The fixture
 * starts the service, points the client at it, offers an installer and collects the messages. The
 * tests change the scripted answer, call DoUpdateCheck, and look at messages, recorded requests
 * and files as soon as it returns. The last test stands apart and reads versions from program
 * files.
 */
#include "foundation/KEZUpdate.h"

#include "foundation/base64.h"
#include "platform/fileio.h"
#include "tests/support/standin_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace zul;
using zul::test::TRecordedRequest;
using zul::test::TScriptedAnswer;
using zul::test::TStandinService;

namespace {

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must run before its port and certificate file are used below; a failure here
        // skips the test itself.
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        // What the program sets from its deployment settings; read at
        // each request.
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        upd = std::make_unique<TKEZUpdate>();
        upd->SetUpdateHost("127.0.0.1:" + std::to_string(svc.Port()));
        upd->SetVendorID("V1");
        upd->SetSoftwareID("S1");
        dir = svc.Folder().File("updates");
        std::filesystem::create_directory(dir);
        upd->SetUpdatePath(dir);
        upd->OnUpdateMessage = [this](TKEZUpdate &, TUpdateMessage m) { messages.push_back(m); };

        installer.Body = "MZ installer bytes";
        installer.ContentType = "application/octet-stream";
        svc.Answer("GET", "/files/setup.exe", installer);
    }
    // The certificate setting belongs to the whole process, so it is reset to keep one test from
    // affecting the next.
    void TearDown() override { TKEZHTTPCli::SetDefaultCAFile(""); }

    // The service's answer: Base64 of INI text.
    void AnswerCheck(const std::string &ini, int status = 200)
    {
        TScriptedAnswer a;
        a.Status = status;
        a.ContentType = "text/plain";
        // The line break after the Base64 text means that the client has to accept trailing white
        // space.
        a.Body = Base64Encode(ini) + "\r\n";
        svc.Answer("GET", "/checkForUpdates", a);
    }

    void AnswerUpdate(const std::string &url, const std::string &fileName)
    {
        // Return code 777 is the one on which the client goes on to use the URL and the file name.
        AnswerCheck("[Update]\r\nReturnCode=777\r\nURL=" + url + "\r\nFileName=" + fileName + "\r\n");
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        // Walks the service's whole folder, not just the update folder, so that a file saved one
        // level too high is seen. Certificates and keys are left out because they are not
        // downloads.
        for (const auto &e : std::filesystem::recursive_directory_iterator(svc.Folder().Path()))
            if (e.is_regular_file() && e.path().extension() != ".crt" && e.path().extension() != ".key")
                names.push_back(std::filesystem::relative(e.path(), svc.Folder().Path()).string());
        // Directory order is unspecified, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before the client, so the service is destroyed after it.
    TStandinService svc;
    std::unique_ptr<TKEZUpdate> upd;
    std::string dir;
    TScriptedAnswer installer;
    std::vector<TUpdateMessage> messages;
};

} // namespace

TEST_F(UpdateTest, CheckSendsVersionAndIdentity)
{
    AnswerCheck("[Update]\r\nReturnCode=776\r\n");
    upd->SetVersion(TVersion{1, 2, 3, 4});
    EXPECT_EQ(upd->VersionStr(), "1.2.3.4");
    upd->DoUpdateCheck(true);
    TRecordedRequest r = svc.LastRequest();
    EXPECT_EQ(r.Path, "/checkForUpdates");
    // The four version numbers are sent in their order as mj, mr, r and b; the argument of
    // DoUpdateCheck becomes force.
    EXPECT_EQ(r.Query, "vid=V1&sid=S1&mj=1&mr=2&r=3&b=4&force=1");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; ICS;) KEZUpdate/2.0.0.50");
    EXPECT_EQ(messages, std::vector<TUpdateMessage>{umNoUpdate});

    upd->DoUpdateCheck(false);
    EXPECT_EQ(svc.LastRequest().Param("force"), "0");
}

TEST_F(UpdateTest, OutcomesOfTheCheck)
{
    struct Case {
        const char *name;
        std::string body; // INI text, Base64-encoded by the fixture
        int status;
        std::vector<TUpdateMessage> expected;
    } cases[] = {
        {"not supported", "[Update]\nReturnCode=773\n", 200, {umNotSupported}},
        {"invalid", "[Update]\nReturnCode=774\n", 200, {umInvalid}},
        {"no update", "[Update]\nReturnCode=776\n", 200, {umNoUpdate}},
        {"unknown code", "[Update]\nReturnCode=12\n", 200, {}},
        {"no return code", "[Other]\nX=1\n", 200, {}},
        {"server error", "[Update]\nReturnCode=776\n", 500, {umUpdateNotFound}},
        {"not found", "[Update]\nReturnCode=776\n", 404, {umUpdateNotFound}},
    };
    // An unknown or absent return code gives no message at all. With status 500 or 404 the body is
    // a valid "no update", yet the outcome is umUpdateNotFound, so the status outweighs the body.
    for (const auto &c : cases) {
        messages.clear();
        AnswerCheck(c.body, c.status);
        upd->DoUpdateCheck(false);
        EXPECT_EQ(messages, c.expected) << c.name;
    }

    // An answer that is not Base64 of INI text raises nothing.
    messages.clear();
    // AnswerJSON serves here to send the text as it is, since AnswerCheck would encode it.
    svc.AnswerJSON("GET", "/checkForUpdates", "<html>nope</html>");
    upd->DoUpdateCheck(false);
    EXPECT_TRUE(messages.empty());

    // An unreachable service.
    messages.clear();
    // Stopping the service has to be the last step, as the cases above need it.
    svc.Stop();
    upd->DoUpdateCheck(false);
    EXPECT_EQ(messages, std::vector<TUpdateMessage>{umUpdateNotFound});
}

TEST_F(UpdateTest, DownloadIsOfferedToTheOwner)
{
    AnswerUpdate(svc.BaseURL() + "/files/setup.exe", "setup.exe");
    int offers = 0;
    // The handler leaves its flag alone, and that means no download: the check stays the only
    // request and no file appears.
    upd->OnUpdateAvailable = [&](TKEZUpdate &, bool &) { ++offers; };
    upd->DoUpdateCheck(false);
    EXPECT_EQ(offers, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(svc.RequestCount(), 1u);
    EXPECT_TRUE(Files().empty());

    std::string beganName;
    int64_t beganSize = 0, lastData = 0;
    upd->OnUpdateAvailable = [&](TKEZUpdate &, bool &download) { download = true; };
    upd->OnDownloadBegin = [&](TKEZUpdate &, const std::string &name, int64_t size) {
        beganName = name;
        beganSize = size;
    };
    upd->OnDownloadData = [&](TKEZUpdate &, int64_t n) { lastData = n; };
    upd->DoUpdateCheck(false);
    EXPECT_EQ(messages, std::vector<TUpdateMessage>{umDownloadComplete});
    EXPECT_EQ(upd->UpdateFilename(), dir + "/setup.exe");
    EXPECT_EQ(beganName, dir + "/setup.exe");
    // The announced size is 18, the length of the installer text, and the last progress value must
    // reach the same number.
    EXPECT_EQ(beganSize, static_cast<int64_t>(installer.Body.size()));
    EXPECT_EQ(lastData, static_cast<int64_t>(installer.Body.size()));
    std::string data;
    ASSERT_TRUE(ReadWholeFile(dir + "/setup.exe", data));
    EXPECT_EQ(data, installer.Body);
}

TEST_F(UpdateTest, DownloadedFileStaysInTheUpdateFolder)
{
    upd->SetAutoDownload(true);
    // Only the part after the last slash or backslash is kept, so "../../evil.exe" is saved as
    // "evil.exe". A name that is "..", empty or holds a control character is refused. The last
    // literal is split because "\x01b" would be read as one escape.
    struct Case {
        const char *fileName;
        const char *savedAs; // nullptr: refused
    } cases[] = {
        {"../../evil.exe", "updates/evil.exe"},
        {"/etc/evil.exe", "updates/evil.exe"},
        {"..\\..\\win.exe", "updates/win.exe"},
        {"..", nullptr},
        {"", nullptr},
        {"a\x01" "b.exe", nullptr},
    };
    for (const auto &c : cases) {
        messages.clear();
        // The folder is rebuilt for each case, so the list of files shows this case's result
        // alone.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        AnswerUpdate(svc.BaseURL() + "/files/setup.exe", c.fileName);
        upd->DoUpdateCheck(false);
        if (c.savedAs) {
            EXPECT_EQ(messages, std::vector<TUpdateMessage>{umDownloadComplete}) << c.fileName;
            EXPECT_EQ(Files(), std::vector<std::string>{c.savedAs}) << c.fileName;
        } else {
            EXPECT_EQ(messages, std::vector<TUpdateMessage>{umUpdateNotFound}) << c.fileName;
            EXPECT_TRUE(Files().empty()) << c.fileName;
        }
    }
}

TEST_F(UpdateTest, DownloadOnlyOverHttpsAndOnlyOn200)
{
    upd->SetAutoDownload(true);
    // An earlier download is in place so that the test can tell whether a refused one damages it.
    ASSERT_TRUE(WriteFileAtomic(dir + "/setup.exe", "previous"));

    // A plain http address, and a redirect to one, are refused.
    AnswerUpdate("http://127.0.0.1:" + std::to_string(svc.Port()) + "/files/setup.exe", "setup.exe");
    // The address names the running service and an existing installer, so the scheme is the reason
    // for the refusal.
    upd->DoUpdateCheck(false);
    TScriptedAnswer toHttp;
    toHttp.Status = 302;
    toHttp.Headers = {{"Location", "http://127.0.0.1:1/files/setup.exe"}};
    svc.Answer("GET", "/files/redirect.exe", toHttp);
    AnswerUpdate(svc.BaseURL() + "/files/redirect.exe", "setup.exe");
    upd->DoUpdateCheck(false);
    // A missing installer.
    AnswerUpdate(svc.BaseURL() + "/files/missing.exe", "setup.exe");
    upd->DoUpdateCheck(false);

    // The messages are not cleared between the three attempts; each adds one.
    EXPECT_EQ(messages, (std::vector<TUpdateMessage>{umUpdateNotFound, umUpdateNotFound, umUpdateNotFound}));
    std::string data;
    ASSERT_TRUE(ReadWholeFile(dir + "/setup.exe", data));
    EXPECT_EQ(data, "previous");
    // No partial or temporary file may remain beside the old one.
    EXPECT_EQ(Files(), std::vector<std::string>{"updates/setup.exe"});

    // A redirect to https is followed.
    messages.clear();
    TScriptedAnswer toHttps;
    toHttps.Status = 302;
    toHttps.Headers = {{"Location", svc.BaseURL() + "/files/setup.exe"}};
    svc.Answer("GET", "/files/moved.exe", toHttps);
    AnswerUpdate(svc.BaseURL() + "/files/moved.exe", "setup.exe");
    upd->DoUpdateCheck(false);
    EXPECT_EQ(messages, std::vector<TUpdateMessage>{umDownloadComplete});
    ASSERT_TRUE(ReadWholeFile(dir + "/setup.exe", data));
    // A successful download replaces the earlier file of the same name.
    EXPECT_EQ(data, installer.Body);
}

TEST_F(UpdateTest, CleanUpdatePathEmptiesTheFolderFirst)
{
    // The nested folder makes sure that the clean-up goes into subfolders.
    std::filesystem::create_directories(dir + "/old/deeper");
    ASSERT_TRUE(WriteFileAtomic(dir + "/old/deeper/a.txt", "a"));
    ASSERT_TRUE(WriteFileAtomic(dir + "/b.exe", "b"));
    // The answer is "no update", so the folder is emptied even when nothing is going to be
    // downloaded.
    AnswerCheck("[Update]\nReturnCode=776\n");
    upd->SetCleanUpdatePath(true);
    upd->DoUpdateCheck(false);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(UpdateTest, EmptyUpdatePathSavesInTheCurrentFolder)
{
    upd->SetUpdatePath("");
    upd->SetAutoDownload(true);
    AnswerUpdate(svc.BaseURL() + "/files/setup.exe", "setup.exe");
    auto cwd = std::filesystem::current_path();
    // The current folder is shared by the whole process. It is changed for the one call and
    // restored before any check can end the test.
    std::filesystem::current_path(dir);
    upd->DoUpdateCheck(false);
    std::filesystem::current_path(cwd);
    // With no update path the name is left bare, without a folder or a separator in front.
    EXPECT_EQ(upd->UpdateFilename(), "setup.exe");
    EXPECT_EQ(messages, std::vector<TUpdateMessage>{umDownloadComplete});
    EXPECT_TRUE(std::filesystem::exists(dir + "/setup.exe"));
}

TEST(UpdateVersion, ReadsTheFixedFileVersion)
{
    zul::test::TTempFolder tmp;
    // A small program image holding a version resource's fixed information:
    // signature, structure version, file version 3.10 / 7.1234.
    std::string pe = "MZ" + std::string(301, '\0');
    const unsigned char fixed[] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x03, 0x00, 0xD2, 0x04, 0x07, 0x00};
    // The information starts at offset 2 + 301 = 303, which is not a multiple of four, so the
    // reader cannot rely on alignment to find it.
    pe.append(reinterpret_cast<const char *>(fixed), sizeof fixed);
    pe += std::string(100, '\0');
    ASSERT_TRUE(WriteFileAtomic(tmp.File("prog.exe"), pe));
    // This file begins like a program but holds no version information.
    ASSERT_TRUE(WriteFileAtomic(tmp.File("plain.exe"), "MZ" + std::string(1000, 'x')));

    TKEZUpdate upd;
    upd.SetVersion(tmp.File("prog.exe"));
    EXPECT_EQ(upd.VersionStr(), "3.10.7.1234");
    for (const char *name : {"plain.exe", "missing.exe"}) {
        upd.SetVersion(TVersion{9, 9, 9, 9});
        upd.SetVersion(tmp.File(name));
        EXPECT_EQ(upd.VersionStr(), "0.0.0.0") << name;
    }
}
