// Asks the update service whether a newer build of a program exists and,
// when one does and the owner agrees, downloads its installer into the update
// folder. Both requests go over https only. Nothing here starts the
// downloaded file: the owner checks and runs it.
#pragma once

#include "foundation/KEZHTTPCli.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zul {

struct TVersion {
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Release = 0;
    int32_t Build = 0;
};

enum TUpdateMessage { umInvalid, umNotSupported, umNoUpdate, umDownloadComplete, umUpdateNotFound };

// Only the normal mode is built; the manifest mode is never selected.
enum TUpdateMode { umNormal, umManifest };

class TKEZUpdate;

using TUpdateAvailableEvent = std::function<void(TKEZUpdate &Sender, bool &Download)>;
using TUpdateMessageEvent = std::function<void(TKEZUpdate &Sender, TUpdateMessage Msg)>;
// FileSize: the length the download announced, -1 when it announced none.
using TUpdateDownloadBeginEvent = std::function<void(TKEZUpdate &Sender, const std::string &FileName, int64_t FileSize)>;
using TUpdateDownloadDataEvent = std::function<void(TKEZUpdate &Sender, int64_t RcvdCount)>;

class TKEZUpdate : public TKEZProxySettings {
public:
    TKEZUpdate();
    TKEZUpdate(const TKEZUpdate &) = delete;
    TKEZUpdate &operator=(const TKEZUpdate &) = delete;

    void SetVersion(const TVersion &Ver) { FVersion = Ver; }
    // The fixed file version of a Windows program's version resource; 0.0.0.0
    // for a file without one (or one that cannot be read).
    void SetVersion(const std::string &Filename);
    const TVersion &Version() const { return FVersion; }
    // "major.minor.release.build".
    std::string VersionStr() const;

    // Runs the check on the calling thread; the outcome arrives through the events.
    void DoUpdateCheck(bool force);

    // Host names (with an optional ":port") of the update service and its
    // beta service; build settings the owner passes in.
    const std::string &UpdateHost() const { return FUpdateHost; }
    void SetUpdateHost(const std::string &v) { FUpdateHost = v; }
    const std::string &BetaUpdateHost() const { return FBetaUpdateHost; }
    void SetBetaUpdateHost(const std::string &v) { FBetaUpdateHost = v; }

    const std::string &SoftwareID() const { return FSoftwareID; }
    void SetSoftwareID(const std::string &v) { FSoftwareID = v; }
    const std::string &VendorID() const { return FVendorID; }
    void SetVendorID(const std::string &v) { FVendorID = v; }
    // The download folder; kept with a trailing "/".
    const std::string &UpdatePath() const { return FUpdatePath; }
    void SetUpdatePath(const std::string &v);
    bool CleanUpdatePath() const { return FCleanUpdatePath; }
    void SetCleanUpdatePath(bool v) { FCleanUpdatePath = v; }
    bool Beta() const { return FBeta; }
    void SetBeta(bool v) { FBeta = v; }
    bool AutoDownload() const { return FAutoDownload; }
    void SetAutoDownload(bool v) { FAutoDownload = v; }
    bool UseProxy() const { return FUseProxy; }
    void SetUseProxy(bool v) { FUseProxy = v; }
    TUpdateMode UpdateMode() const { return FUpdateMode; }
    void SetUpdateMode(TUpdateMode v) { FUpdateMode = v; }
    const std::string &UpdaterVersion() const { return FUpdaterVersion; }
    // Where the last download was saved.
    const std::string &UpdateFilename() const { return FUpdateFilename; }

    TUpdateAvailableEvent OnUpdateAvailable;
    TUpdateMessageEvent OnUpdateMessage;
    TUpdateDownloadBeginEvent OnDownloadBegin;
    TUpdateDownloadDataEvent OnDownloadData;

private:
    void Message(TUpdateMessage msg);
    void Download(const std::string &url, const std::string &fileName);

    std::string FSoftwareID;
    std::string FVendorID;
    std::string FUpdatePath;
    bool FCleanUpdatePath = false;
    bool FBeta = false;
    bool FAutoDownload = false;
    bool FUseProxy = false;
    std::string FUpdaterVersion = "2.0.0.50";
    TVersion FVersion;
    std::string FUpdateFilename;
    TKEZHTTPCli FHTTPCli;
    TUpdateMode FUpdateMode = umNormal;
    std::string FUpdateHost;
    std::string FBetaUpdateHost;
};

} // namespace zul
