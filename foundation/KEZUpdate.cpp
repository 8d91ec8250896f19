/*
 * Reads a program's version from its file, sends it to the update service and turns the answer
 * into events or a download. DoUpdateCheck drives it all: it sets up the one HTTP client, may
 * empty the update folder, decodes the answer as INI text and may go on to Download, which uses
 * the same client again. The owner sets the version, the identifiers, the host and the event
 * handlers before the call.
 */
#include "foundation/KEZUpdate.h"

#include "foundation/KEZUtils.h"
#include "foundation/base64.h"
#include "platform/ini.h"

#include <fmt/printf.h>

#include <array>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace zul {

namespace {

// Values of ReturnCode in the answer's Update section, which DoUpdateCheck maps to a message or to
// the download branch.
constexpr int kNotSupported = 773;
constexpr int kInvalid = 774;
constexpr int kNoUpdate = 776;
constexpr int kUpdateAvailable = 777;

uint32_t ReadLE32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

TKEZUpdate::TKEZUpdate() : FHTTPCli("", true) {}

void TKEZUpdate::SetUpdatePath(const std::string &v) { FUpdatePath = NormalizePath(v, true); }

std::string TKEZUpdate::VersionStr() const
{
    return fmt::sprintf("%d.%d.%d.%d", FVersion.Major, FVersion.Minor, FVersion.Release, FVersion.Build);
}

void TKEZUpdate::SetVersion(const std::string &Filename)
{
    FVersion = TVersion();
    std::ifstream in(Filename, std::ios::binary);
    char mz[2] = {};
    if (!in.read(mz, 2) || mz[0] != 'M' || mz[1] != 'Z')
        return;
    // The fixed file information of the version resource: its signature and
    // structure version, then the file version's two double words.
    static const unsigned char kSignature[8] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00};
    // The 8 signature bytes and the two 4-byte words read after them.
    constexpr size_t kRecord = 16;
    std::vector<unsigned char> buf;
    std::array<char, 1 << 16> chunk;
    in.seekg(0);
    while (in) {
        in.read(chunk.data(), chunk.size());
        buf.insert(buf.end(), chunk.begin(), chunk.begin() + in.gcount());
        for (size_t i = 0; i + kRecord <= buf.size(); ++i) {
            if (std::memcmp(&buf[i], kSignature, sizeof kSignature) == 0) {
                uint32_t ms = ReadLE32(&buf[i + 8]);
                uint32_t ls = ReadLE32(&buf[i + 12]);
                // Each word packs two numbers, the high half first: 0x00020005 in ms gives major 2
                // and minor 5.
                FVersion.Major = static_cast<int32_t>(ms >> 16);
                FVersion.Minor = static_cast<int32_t>(ms & 0xFFFF);
                FVersion.Release = static_cast<int32_t>(ls >> 16);
                FVersion.Build = static_cast<int32_t>(ls & 0xFFFF);
                return;
            }
        }
        // Keep the tail that may start a record cut by the chunk's end.
        if (buf.size() >= kRecord)
            buf.erase(buf.begin(), buf.end() - static_cast<ptrdiff_t>(kRecord - 1));
    }
}

void TKEZUpdate::Message(TUpdateMessage msg)
{
    if (OnUpdateMessage)
        OnUpdateMessage(*this, msg);
}

void TKEZUpdate::DoUpdateCheck(bool force)
{
    FHTTPCli.SetUserAgent("Mozilla/4.0 (compatible; ICS;) KEZUpdate/" + FUpdaterVersion);
    FHTTPCli.SetFollowRedirects(true);
    FHTTPCli.SetHttpsOnly(true);
    if (FUseProxy) {
        FHTTPCli.AssignProxy(*this);
    } else {
        // The client is kept between checks, so a proxy assigned by an earlier one has to be
        // cleared.
        FHTTPCli.SetProxyHost("");
    }

    // Happens before the request, so the folder is emptied whatever the service answers.
    if (!FUpdatePath.empty() && FCleanUpdatePath)
        ClearFolder(FUpdatePath, false);

    const std::string &host = FBeta ? FBetaUpdateHost : FUpdateHost;
    if (host.empty()) {
        Message(umUpdateNotFound);
        return;
    }
    FHTTPCli.SetQuery("");
    FHTTPCli.SetURL(fmt::sprintf("https://%s/checkForUpdates?vid=%s&sid=%s&mj=%d&mr=%d&r=%d&b=%d&force=%d", host,
                                 FVendorID, FSoftwareID, FVersion.Major, FVersion.Minor, FVersion.Release,
                                 FVersion.Build, force ? 1 : 0));
    if (FHTTPCli.Get() != 200) {
        Message(umUpdateNotFound);
        return;
    }

    TMemIniFile ini;
    // The body is Base64 around INI text; line ends and blanks at its edges are cut off before
    // decoding.
    ini.SetText(Base64Decode(std::string(TrimChars(FHTTPCli.Response(), " \t\r\n"))));
    int code = ini.ReadInteger("Update", "ReturnCode", 0);
    switch (code) {
    case kUpdateAvailable: {
        // The handler is asked only when automatic download is off, and its flag starts as false:
        // without a handler, or if it leaves the flag alone, nothing is downloaded.
        bool download = FAutoDownload;
        if (!download && OnUpdateAvailable)
            OnUpdateAvailable(*this, download);
        if (download)
            Download(ini.ReadString("Update", "URL"), ini.ReadString("Update", "FileName"));
        break;
    }
    case kNotSupported:
        Message(umNotSupported);
        break;
    case kInvalid:
        Message(umInvalid);
        break;
    case kNoUpdate:
        Message(umNoUpdate);
        break;
    default:
        break;
    }
}

void TKEZUpdate::Download(const std::string &url, const std::string &fileName)
{
    // Only the name's last component counts, so the file always lands in
    // the update folder.
    std::string target = SafeJoinPath(FUpdatePath, PathTail(fileName, 0), true);
    if (target.empty() || strncasecmp(url.c_str(), "https://", 8) != 0) {
        Message(umUpdateNotFound);
        return;
    }
    // Set before GetFile, because the begin handler passes this name on while the transfer runs.
    FUpdateFilename = target;
    FHTTPCli.SetURL(url);
    FHTTPCli.OnDownloadBegin = [this](TKEZHTTPCli &cli) {
        if (OnDownloadBegin)
            OnDownloadBegin(*this, FUpdateFilename, cli.ResponseContentLength());
    };
    FHTTPCli.OnDownloadData = [this](TKEZHTTPCli &, int64_t n) {
        if (OnDownloadData)
            OnDownloadData(*this, n);
    };
    int status = FHTTPCli.GetFile(FUpdateFilename);
    // Both lambdas hold this object and belong to this transfer alone; the client's next request,
    // such as another check, must not call them.
    FHTTPCli.OnDownloadBegin = nullptr;
    FHTTPCli.OnDownloadData = nullptr;
    Message(status == 200 ? umDownloadComplete : umUpdateNotFound);
}

} // namespace zul
