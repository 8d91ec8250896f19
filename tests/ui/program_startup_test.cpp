// The program as a user starts it: from its program folder, with the
// deployment's settings (conf/deployment.ini or the environment) pointing at
// a service with a certificate of its own, and with the files the build
// ships beside the program.
#include "ui/clientvcl.h"

#include "core/clientruntime.h"
#include "foundation/AESRoutines.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "platform/fileio.h"
#include "ui/client_init.h"

#include "tests/support/ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/qt_test_app.h"

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace zul;
using namespace zul::test;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The key pair of the shipped deployment file.
const std::string kAppKey = "00112233445566778899aabbccddeeff";
const std::string kPrivateKey = "ffeeddccbbaa99887766554433221100";

const char *const kDeploymentVariables[] = {"ZUL_SITE",        "ZUL_CHAT_HOST",  "ZUL_CHAT_PORT",
                                            "ZUL_UPDATE_SITE", "ZUL_APP_KEY",    "ZUL_PRIVATE_KEY",
                                            "ZUL_CA_FILE",     "ZUL_SYNC_HOST",  "ZUL_SYNC_PORT",
                                            "ZUL_UPDATE_VENDOR_ID", "ZUL_UPDATE_SOFTWARE_ID"};

std::string ReadText(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user's settings: log in as zoe at start-up, the theme question
// already answered.
void WriteUserSettings(const std::string &home)
{
    fs::create_directories(home + "/.zulclient/conf");
    std::ofstream(home + "/.zulclient/conf/zulclient.conf")
        << "[Login]\nAutoLogin=1\nUsername=zoe\nPassword=" << AESEncryptToHex("pw", kAppKey, kPrivateKey)
        << "\n[Interface]\nPromptToSetDefaultTheme=0\n";
}

bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

size_t CountRequests(const TStandinService &svc, const std::string &method, const std::string &path)
{
    size_t n = 0;
    for (const TRecordedRequest &r : svc.Requests())
        n += r.Method == method && r.Path == path;
    return n;
}

// The program binary run as its own process with the environment given
// (and nothing of this process's deployment variables); ended at the end.
class TProgramProcess {
public:
    TProgramProcess(const std::string &program, const std::map<std::string, std::string> &env)
    {
        std::vector<std::string> vars;
        for (char **e = environ; *e; ++e) {
            const std::string var(*e);
            const std::string name = var.substr(0, var.find('='));
            if (name.rfind("ZUL_", 0) != 0 && !env.count(name))
                vars.push_back(var);
        }
        for (const auto &[name, value] : env)
            vars.push_back(name + "=" + value);
        std::vector<char *> envp;
        for (std::string &v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string arg0 = program;
        char *argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&FPid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            FPid = -1;
    }
    ~TProgramProcess()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        if (!WaitFor([this] { return Exited(); }, 5s)) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    bool Started() const { return FPid > 0; }
    bool Exited()
    {
        if (FPid <= 0 || FDone)
            return true;
        FDone = ::waitpid(FPid, nullptr, WNOHANG) == FPid;
        return FDone;
    }

private:
    pid_t FPid = -1;
    bool FDone = false;
};

} // namespace

// The program logs in with the certificate its deployment names, whether the
// deployment file of its folder or the environment names it; nothing else
// tells the program about the certificate.
TEST(ProgramStartUp, TheProgramLogsInTrustingTheCertificateItsDeploymentNames)
{
    TStandinService svc;
    AddZulAPIEndpoints(svc);
    AddLifeCycleEndpoints(svc);
    ASSERT_TRUE(svc.Start()) << svc.LastError();

    for (const bool inDeploymentFile : {true, false}) {
        SCOPED_TRACE(inDeploymentFile ? "conf/deployment.ini" : "ZUL_CA_FILE");
        svc.ClearRequests();
        TTempDir dir("zul-program");
        const std::string home = dir / "home";
        const std::string runtime = dir / "run";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        WriteUserSettings(home);

        std::map<std::string, std::string> env = {
            {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}, {"QT_QPA_PLATFORM", "offscreen"}};
        std::string program = std::string(ZUL_PROGRAM_DIR) + "/zulclient";
        if (inDeploymentFile) {
            // A company's installation: the program folder with its own
            // deployment file.
            const fs::path folder = dir / "program";
            fs::create_directories(folder);
            for (const fs::directory_entry &e : fs::directory_iterator(ZUL_PROGRAM_DIR)) {
                const fs::path to = folder / e.path().filename();
                std::error_code linked;
                if (e.path().filename() == "zulclient")
                    fs::create_hard_link(e.path(), to, linked); // the program is large
                if (e.path().filename() != "zulclient" || linked)
                    fs::copy(e.path(), to, fs::copy_options::recursive);
            }
            std::ofstream(folder / "conf/deployment.ini", std::ios::trunc)
                << "[Deployment]\nSite=" << svc.BaseURL() << "\nUpdateSite=" << svc.BaseURL()
                << "\nChatHost=127.0.0.1\nChatPort=1\nAppKey=" << kAppKey << "\nPrivateKey=" << kPrivateKey
                << "\nCAFile=" << svc.CAFile() << "\n";
            program = (folder / "zulclient").string();
        } else {
            env.insert({{"ZUL_SITE", svc.BaseURL()},
                        {"ZUL_UPDATE_SITE", svc.BaseURL()},
                        {"ZUL_CA_FILE", svc.CAFile()},
                        {"ZUL_CHAT_HOST", "127.0.0.1"},
                        {"ZUL_CHAT_PORT", "1"}});
        }

        TProgramProcess run(program, env);
        ASSERT_TRUE(run.Started()) << program;
        const bool loggedIn = WaitFor(
            [&] { return CountRequests(svc, "GET", "/api/zul/user") > 0 || run.Exited(); }, 30s);
        const std::string log = ReadText(home + "/.zulclient/logs/system.log");
        EXPECT_TRUE(loggedIn && !run.Exited()) << log;
        EXPECT_EQ(CountRequests(svc, "PUT", "/api/session"), 1u) << log;
        EXPECT_NE(log.find("Login successful!"), std::string::npos) << log;
        EXPECT_EQ(log.find("Unable to connect"), std::string::npos) << log;
    }
}

namespace {

class TRecordedTextDialog : public TZULTextDialogView {
public:
    TRecordedTextDialog(TZULTextDialogKind kind, std::vector<std::pair<TZULTextDialogKind, std::string>> &shown)
        : FKind(kind), FShown(shown)
    {
    }
    void SetCaption(const std::string &caption) override { FCaption = caption; }
    void SetLines(const std::vector<std::string> &lines) override { FLines = lines; }
    void Execute() override
    {
        std::string text = FCaption;
        for (const std::string &line : FLines)
            text += "\n" + line;
        FShown.emplace_back(FKind, text);
    }

private:
    TZULTextDialogKind FKind;
    std::vector<std::pair<TZULTextDialogKind, std::string>> &FShown;
    std::string FCaption;
    std::vector<std::string> FLines;
};

// The program's own client with its message boxes and text windows
// recorded instead of shown, and a message loop that ends once the first
// chat connection was made and its What's New window shown.
class TRecordingClient : public TZULClientVCLWin {
public:
    using TZULClientVCLWin::TZULClientVCLWin;
    std::vector<std::string> Boxes;
    std::vector<std::pair<TZULTextDialogKind, std::string>> Texts;
    // Called as the message loop ends, while the client is whole.
    std::function<void(TRecordingClient &)> OnLoopEnd;

    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { Boxes.push_back(msg); }
    void RunMessageLoop() override
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (Texts.empty() && Boxes.empty() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(10ms);
        }
        if (OnLoopEnd)
            OnLoopEnd(*this);
    }

protected:
    bool ConfirmBox(const std::string &text) override
    {
        Boxes.push_back("question: " + text);
        return false;
    }
    std::unique_ptr<TZULTextDialogView> CreateTextDialog(TZULTextDialogKind kind) override
    {
        return std::make_unique<TRecordedTextDialog>(kind, Texts);
    }
};

// The deployment's environment for this process, taken back at the end.
class TDeploymentEnvironment {
public:
    explicit TDeploymentEnvironment(const std::map<std::string, std::string> &vars)
    {
        for (const char *name : kDeploymentVariables) {
            if (const char *v = std::getenv(name))
                FSaved[name] = v;
            ::unsetenv(name);
        }
        for (const auto &[name, value] : vars)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~TDeploymentEnvironment()
    {
        for (const char *name : kDeploymentVariables)
            ::unsetenv(name);
        for (const auto &[name, value] : FSaved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> FSaved;
};

} // namespace

// The first start of a new user from the program folder the build makes:
// login, the managed files, the voice codecs and DOSBox options the folder
// ships, the first chat connection and its What's New window, and not one
// error box on the way.
TEST(ProgramStartUp, AFirstStartFromTheProgramFolderFindsEveryFileItReads)
{
    if (!TNgircd::Available()) {
        if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "ngircd is not installed (scripts/setup installs it)";
        GTEST_SKIP() << "ngircd is not installed; scripts/setup installs it";
    }
    // One certificate for the web API and the chat server, as the local
    // service has: the deployment's CAFile trusts both.
    TTempDir certDir("zul-first-start-cert");
    TTestCertificate cert;
    std::string certError;
    ASSERT_TRUE(MakeTestCertificate(certDir.Path.string(), "service", cert, certError)) << certError;
    TStandinService svc(cert);
    AddZulAPIEndpoints(svc);
    AddLifeCycleEndpoints(svc, "Zoe"); // the chat server takes ASCII nicknames only
    svc.AnswerJSON("GET", "/api/zul/userchatrooms", ZulOk(R"("UserChatRooms":[])"));
    svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(R"("ID":11,"Name":"Main","Games":[])"));
    ASSERT_TRUE(svc.Start()) << svc.LastError();
    TNgircdOptions chatOptions;
    chatOptions.Password = "pw";
    chatOptions.CertFile = cert.CertFile; // the installed deployment file asks for TLS
    chatOptions.KeyFile = cert.KeyFile;
    TNgircd chat(chatOptions);
    ASSERT_TRUE(chat.Start()) << chat.Log();

    TDeploymentEnvironment deployment({{"ZUL_SITE", svc.BaseURL()},
                                       {"ZUL_UPDATE_SITE", svc.BaseURL()},
                                       {"ZUL_CA_FILE", svc.CAFile()},
                                       {"ZUL_CHAT_HOST", "127.0.0.1"},
                                       {"ZUL_CHAT_PORT", std::to_string(chat.Port())}});
    TTempDir dir("zul-first-start");
    WriteUserSettings(dir / "home");

    TZULStartOptions options;
    options.Build = LoadBuildSettings(ZUL_PROGRAM_DIR);
    options.Paths.ProgramDir = ZUL_PROGRAM_DIR;
    options.Paths.ProfileDir = dir / "home";
    options.Paths.ProgramDataDir = dir / "etc";
    options.InstanceName = dir / "instance";
    bool loopEnded = false;
    options.CreateClient = [&](const std::string &protoCmd, bool autoStart, const TZULStartOptions &o) {
        auto client = std::make_unique<TRecordingClient>(protoCmd, autoStart, o.Build, o.Paths);
        client->OnLoopEnd = [&](TRecordingClient &c) {
            loopEnded = true;
            EXPECT_TRUE(c.LoggedIn());
            EXPECT_EQ(c.Boxes, std::vector<std::string>{});
            ASSERT_EQ(c.Texts.size(), 1u);
            EXPECT_EQ(c.Texts[0].first, tdWhatsNew);
            EXPECT_EQ(c.Texts[0].second.rfind("ZUL Client " + c.Version() + "\n- ", 0), 0u) << c.Texts[0].second;

            // Voice rooms need the three Speex codecs with their eleven
            // qualities each.
            TZULAudioChatCodecs &codecs = c.AudioChatCodecs();
            ASSERT_EQ(codecs.Count(), 3);
            for (int i = 0; i < codecs.Count(); ++i) {
                EXPECT_EQ(codecs[i]->Value(), i);
                EXPECT_EQ(codecs[i]->Name().rfind("Speex ", 0), 0u) << codecs[i]->Name();
                ASSERT_EQ(codecs[i]->Qualities().Count(), 11) << codecs[i]->Name();
                EXPECT_EQ(codecs[i]->Qualities()[10]->Value(), 10);
                EXPECT_GT(codecs[i]->Qualities()[10]->Bitrate(), codecs[i]->Qualities()[0]->Bitrate());
            }
            ASSERT_NE(c.DOSBoxSettingsOptions(), nullptr);
            EXPECT_GT(c.DOSBoxSettingsOptions()->GetOptions(TDOSBoxOptionIndex(0))->Count(), 0);
        };
        return std::unique_ptr<TZULClientVCLWin>(std::move(client));
    };

    InstallClientRuntime();
    CreateGUIEventQueue();
    InstallGUIThreadInvoker();
    EXPECT_EQ(TZULClientVCLWin::Start("", false, options), 0);
    DestroyGUIEventQueue();
    WaitForObjectProcThreads();
    RemoveGUIThreadInvoker();
    EXPECT_TRUE(loopEnded);
    const std::string log = ReadText(dir / "home/.zulclient/logs/system.log");
    EXPECT_NE(log.find("Welcome to Zulmara!"), std::string::npos) << log;
}
