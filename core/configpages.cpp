/*
 * Holds the rules of the settings tab: it reads numbers from edits and keeps a second settings
 * object next to the client's own. Begin loads that copy, Save checks the port, writes the copy
 * and has the client update its configuration, Cancel reloads the copy and Discard drops it. Until
 * Begin has made a copy, Save returns false and Cancel does nothing.
 */
#include "core/configpages.h"

#include "core/client.h"
#include "platform/autostart.h"

#include <fmt/printf.h>

#include <charconv>

namespace zul {
namespace {

std::string WithoutSuffix(const std::string &text, const std::string &suffix)
{
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        return text.substr(0, text.size() - suffix.size());
    return text;
}

} // namespace

TZULClientConfigPaths ClientConfigPaths(TZULClient &client)
{
    TZULClientConfigPaths paths;
    // Cuts the client's own locations back to their base folders: a path ending in "conf/" loses
    // just that ending, and one without the expected ending is passed on whole.
    paths.ProfileDir = WithoutSuffix(client.ZULClientPath(), ".zulclient/");
    paths.ProgramDir = WithoutSuffix(client.GetAppConfPath(), "conf/");
    paths.ProgramDataDir = WithoutSuffix(client.Config().InstallConfFileName(), "Kezvanti/ZUL/Client/installconf.ini");
    return paths;
}

int EditNumber(const std::string &text, int fallback)
{
    int value = 0;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12a" stops before the end and "99999999999" overflows an
    // int, so both give fallback.
    if (text.empty() || ec != std::errc() || p != end)
        return fallback;
    return value;
}

int MainWindowSizeFromEdit(const std::string &text, int minimum)
{
    const int value = EditNumber(text, minimum);
    return value < minimum ? minimum : value;
}

int MainWindowSizeShown(int stored, int minimum)
{
    return stored >= minimum ? stored : minimum;
}

int ValidateP2PPort(const std::string &text, std::string &error)
{
    // Unreadable text becomes 0, which lies below kMinP2PPort and so ends in the same range error
    // as 80 would.
    const int port = EditNumber(text, 0);
    if (port < kMinP2PPort || port > kMaxP2PPort) {
        error = fmt::sprintf(kP2PPortRangeText, kMinP2PPort, kMaxP2PPort);
        return -1;
    }
    error.clear();
    return port;
}

TConfigEditor::TConfigEditor(TZULClient &client) : FClient(client) {}

TConfigEditor::~TConfigEditor() = default;

void TConfigEditor::Status(const std::string &text)
{
    FClient.UpdateStatus(text, FClient.MainWindow() ? FClient.MainWindow()->StatusBar() : nullptr);
}

void TConfigEditor::Begin()
{
    if (FConfig)
        return;
    Status(kConfigLoadingText);
    const bool ownVoiceClient = FClient.NumGamesRunning() == 0;
    FConfig = std::make_unique<TZULClientConfig>(nullptr, ownVoiceClient, ClientConfigPaths(FClient));
    FConfig->OnLog = [this](const std::string &msg) { FClient.SystemLog(msg); };
    FConfig->Load(false, nullptr);
}

void TConfigEditor::EndLoading()
{
    Status("");
}

void TConfigEditor::Fill()
{
    FAudioChatShown = FConfig && FConfig->TSClient() && FClient.NumGamesRunning() == 0;
}

bool TConfigEditor::Save(const std::string &p2pPortText)
{
    if (!FConfig)
        return false;
    std::string error;
    const int port = ValidateP2PPort(p2pPortText, error);
    if (port < 0) {
        FClient.ShowMessageDlg(error, mtError);
        return false;
    }
    FConfig->SetP2PPort(port);
    if (!FConfig->Save(false, &FClient.GameConfigTypes())) {
        FClient.ShowMessageDlg(FConfig->LastError(), mtError);
        return false;
    }
    // The start with the desktop session follows the setting: its entry is
    // written when it is on and removed when it is off.
    std::string autostartError;
    // A failure here is only logged: the settings are already written, so Save still goes on to
    // UpdateConfig and returns true.
    if (!SetAutostart(FConfig->StartWithWindows, FClient.ProgramDir() + "zulclient", autostartError))
        FClient.SystemLog(autostartError);
    FClient.UpdateConfig(false);
    return true;
}

void TConfigEditor::Cancel()
{
    if (FConfig)
        FConfig->Load(false, nullptr);
}

void TConfigEditor::Discard()
{
    FConfig.reset();
    FAudioChatShown = false;
}

void TConfigEditor::ResetDataCache()
{
    Status(kResettingDataCacheText);
    FClient.ResetDataCache();
    Status("");
}

} // namespace zul
