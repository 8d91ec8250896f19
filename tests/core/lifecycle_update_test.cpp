// The update check at start-up and on request.
#include "tests/core/lifecycle_fixture.h"

#include "foundation/KEZGUIUtils.h"
#include "tests/support/gui_pump.h"

using namespace zul;
using namespace zul::test;

class LifeCycleUpdate : public LifeCycleTest {
protected:
    // Scripts the two requests of an update: the check, whose answer points back to this test
    // service, and the download of 5000 bytes. It must be called before the check that should find
    // the update.
    void OfferUpdate()
    {
        TScriptedAnswer a;
        a.ContentType = "text/plain";
        a.Body = UpdateAnswer(777, svc.BaseURL() + "/files/setup.exe", "setup.exe");
        svc.Answer("GET", "/checkForUpdates", a);
        TScriptedAnswer file;
        file.ContentType = "application/octet-stream";
        file.Body = std::string(5000, 'x');
        svc.Answer("GET", "/files/setup.exe", file);
    }
    // Where the client puts the download: its updates folder and the file name given in the
    // check's answer.
    std::string Installer() const { return paths.ProfileDir + "/.zulclient/updates/setup.exe"; }
};

TEST_F(LifeCycleUpdate, AForcedCheckDeletesWhatsNewBeforeItAsks)
{
    MakeClient();
    const std::string whatsNew = ConfDir() + "whatsnew.conf";
    std::ofstream(whatsNew) << R"({"version":"3.1.0.7"})";
    // A check that is not forced must leave the file alone; this also shows that the deletion
    // below comes from the force argument.
    client->DoUpdateCheck(false);
    EXPECT_TRUE(Exists(whatsNew));

    bool goneAtRequest = false;
    svc.Handle("GET", "/checkForUpdates", [&](const TRecordedRequest &r) {
        // The file is looked at while the request is being answered. Looking after DoUpdateCheck
        // could not tell whether it was deleted before or after asking.
        goneAtRequest = !Exists(whatsNew) && r.Param("force") == "1";
        TScriptedAnswer a;
        // With 776 the answer offers nothing, in contrast to the 777 of OfferUpdate, so no
        // download follows.
        a.Body = UpdateAnswer(776);
        return a;
    });
    client->DoUpdateCheck(true);
    EXPECT_TRUE(goneAtRequest);
    EXPECT_TRUE(client->ClientVersionChanged());
    // Outside the start-up "no update" is a message box.
    EXPECT_TRUE(client->R.Has("box: No updates available."));
    const TRecordedRequest r = svc.LastRequest();
    EXPECT_EQ(r.Param("vid"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(r.Param("mj") + r.Param("mr") + r.Param("r") + r.Param("b"), "3107");
}

TEST_F(LifeCycleUpdate, AnUpdateFoundAtStartUpRunsOnlyATrustedInstaller)
{
    struct TCase {
        bool trusted;
        bool startUpEnds;
    };
    // The accepted installer comes first. Its setup.exe is still on disk when the second round
    // begins, so that round also shows that a refusal leaves no file from before.
    for (TCase c : {TCase{true, true}, TCase{false, false}}) {
        SCOPED_TRACE(c.trusted ? "trusted" : "untrusted");
        WriteSettings("[Login]\nPromptOnStartup=0\n");
        OfferUpdate();
        MakeClient();
        // Sets what the recording client answers when it is asked to verify the installer. The
        // download and the verification happen in both rounds; the run depends on this answer.
        client->TrustInstaller = c.trusted;
        client->StartUp();

        EXPECT_TRUE(client->R.Has("splash: Downloading update..."));
        EXPECT_TRUE(client->R.Has("splash: Download complete."));
        EXPECT_TRUE(client->R.Has("verify: setup.exe"));
        EXPECT_EQ(client->R.Has("installer: setup.exe /silent"), c.trusted);
        EXPECT_EQ(client->UpdateAvailable(), c.trusted);
        // A refused installer is not kept.
        EXPECT_EQ(Exists(Installer()), c.trusted);
        // Running the installer ends the start-up before the main window is made. After a refusal
        // the start-up goes on as if there were no update.
        EXPECT_EQ(client->R.Has("main window created"), !c.startUpEnds);
        // The client must be gone before the next round makes another one on the same folders.
        client.reset();
    }
}

TEST_F(LifeCycleUpdate, TheProgressWindowFollowsTheDownload)
{
    struct TFakeProgress : TDownloadProgressView {
        explicit TFakeProgress(TLifeRecord &r) : R(r) {}
        void SetCaption(const std::string &t) override { R.Add("progress caption: " + t); }
        void SetProgressLabel(const std::string &t) override { R.Add("progress label: " + t); }
        void SetRange(int64_t lo, int64_t hi) override { R.Add("progress range: " + std::to_string(lo) + ".." + std::to_string(hi)); }
        // Keeps just the latest position, since the number of calls depends on how the download
        // arrives in pieces. Close then records where it ended.
        void SetPosition(int64_t p) override { Last = p; }
        void Close() override { R.Add("progress closed at " + std::to_string(Last)); }
        TLifeRecord &R;
        int64_t Last = 0;
    };
    // The window is created through a virtual method, so the test needs its own client class and
    // does not use the fixture's client.
    struct TClient : TRecordingClient {
        using TRecordingClient::TRecordingClient;
        std::unique_ptr<TDownloadProgressView> CreateDownloadProgress() override
        {
            return std::make_unique<TFakeProgress>(R);
        }
    };
    OfferUpdate();
    TClient c("", false, Build(), paths);
    c.DoUpdateCheck(false);
    EXPECT_TRUE(c.R.Has("progress caption: Update Available"));
    EXPECT_TRUE(c.R.Has("progress label: Downloading..."));
    // The upper end is the size of the scripted file, 5000 bytes, and the position must have
    // reached it before the window closes.
    EXPECT_TRUE(c.R.Has("progress range: 0..5000"));
    EXPECT_TRUE(c.R.Has("progress closed at 5000"));
}

TEST_F(LifeCycleUpdate, AnUpdateInstalledWhileTheMainWindowIsOpenClosesTheClient)
{
    TestGUIPump pump;
    // The queue must exist before the client that posts to it and outlive it. The inner block and
    // the reset at its end keep that order, also when an ASSERT does not leave early.
    CreateGUIEventQueue();
    {
        WriteSettings("[Login]\nPromptOnStartup=0\n");
        MakeClient();
        client->StartUp();
        ASSERT_NE(client->Main, nullptr);
        // Offered after the start-up has finished; otherwise the start-up's own check would find
        // the update and the main window would never open.
        OfferUpdate();
        client->TrustInstaller = true;
        client->DoUpdateCheck(false);
        EXPECT_TRUE(client->R.Has("installer: setup.exe /silent"));
        // The exit reaches the main window through the event queue, so it need not have happened
        // when DoUpdateCheck returns. Pumping runs the waiting events until it is recorded.
        EXPECT_TRUE(pump.PumpUntil([&] { return client->R.Has("main exit"); }));
        client.reset();
    }
    DestroyGUIEventQueue();
}
