// What the configuration tab decides, apart from its widgets: the edited
// copy of the settings and its life (made when the tab is first shown,
// saved, cancelled, discarded), the checks made before saving and the
// system's texts. The widgets only fill themselves from the copy and write
// their fields into it.
#pragma once

#include "core/clientconfig.h"

#include <memory>
#include <string>

namespace zul {

class TZULClient;

// The texts of the configuration tab.
inline constexpr const char *kConfigLoadingText = "Loading configuration...";
inline constexpr const char *kResettingDataCacheText = "Resetting data cache...";
inline constexpr const char *kP2PPortRangeText = "P2P port must be between %d and %d.";
inline constexpr const char *kDaemonToolsNoteText =
    "DAEMON Tools is used to mount CD disc images.  If you already had DAEMON Tools installed before installing "
    "the ZUL Client, then you will need to configure its path here.";

inline constexpr int kMinP2PPort = 1024;
inline constexpr int kMaxP2PPort = 65535;
inline constexpr int kMinMainWindowWidth = 800;
inline constexpr int kMinMainWindowHeight = 550;

// The folders the client's own settings live in, for a second settings
// object on the same file.
TZULClientConfigPaths ClientConfigPaths(TZULClient &client);

// The whole-number value of a digits-only edit: fallback when it is empty or
// no number (or too large for an int).
int EditNumber(const std::string &text, int fallback);
// The window size "Set" takes from its edit: the number, at least minimum
// (minimum also when it is no number).
int MainWindowSizeFromEdit(const std::string &text, int minimum);
// What the size edits show after a fill: the stored size, at least minimum.
int MainWindowSizeShown(int stored, int minimum);
// The P2P port edit's value when it lies in 1024..65535; otherwise -1 and
// error holds the message.
int ValidateP2PPort(const std::string &text, std::string &error);

// The edited copy of the settings behind the configuration tab.
class TConfigEditor {
public:
    explicit TConfigEditor(TZULClient &client);
    ~TConfigEditor();
    TConfigEditor(const TConfigEditor &) = delete;
    TConfigEditor &operator=(const TConfigEditor &) = delete;

    // Makes and loads the copy (status "Loading configuration..."); the
    // copy makes a voice client of its own only while no game runs (a
    // running launch has the voice client). Nothing when a copy is open.
    void Begin();
    // Ends the loading status line.
    void EndLoading();
    bool Editing() const { return FConfig != nullptr; }
    // The copy; null while none is open.
    TZULClientConfig *Config() const { return FConfig.get(); }
    // The audio chat page belongs on the tab: no game was running when it
    // was last filled. Decided by the fill (see Fill).
    bool AudioChatShown() const { return FAudioChatShown; }
    // A fill starts: decides whether the audio chat page is shown.
    void Fill();

    // Checks the P2P port edit and writes every section, then makes the
    // client reload its settings. A port out of range shows the error box
    // and changes nothing. False when the save did not happen.
    bool Save(const std::string &p2pPortText);
    // Reloads the copy from the file (the stored voice values are applied
    // to its voice client again).
    void Cancel();
    // Frees the copy and the voice client it made.
    void Discard();

    // Resets the client's data cache with the status line shown meanwhile.
    void ResetDataCache();

    TZULClient &Client() { return FClient; }

private:
    void Status(const std::string &text);

    TZULClient &FClient;
    std::unique_ptr<TZULClientConfig> FConfig;
    bool FAudioChatShown = false;
};

} // namespace zul
