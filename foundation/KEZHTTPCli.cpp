/*
 * Runs HTTP requests one at a time over a single libcurl handle. The verb methods all lead to Run,
 * which keeps the state of the exchange in a local TTransfer and points FTransfer at it, lets
 * Prepare load the handle with options, and then performs the request. During that call libcurl
 * reaches the static callbacks, which find the exchange through FTransfer to send the body, take
 * the status text and store the answer in memory or in a temporary file. Run returns the HTTP
 * status, or -1 with the reason in FLastError.
 */
#include "foundation/KEZHTTPCli.h"

#include "foundation/KEZUtils.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

namespace {

std::mutex gDefaultsLock;
std::string gDefaultCAFile;

// libcurl's global set-up must happen once before handles are used; call_once also makes threads
// that construct clients at the same time wait for it.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Space and the characters 9 to 13 (tab to carriage return) count as blank. An empty string is
// blank too, since all_of is true for no characters.
bool IsBlank(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); });
}

// What is cut from both ends of a header value.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

// The name part of a "name=value" line.
std::string_view LineName(const std::string &line)
{
    std::string_view v(line);
    // Without '=' find gives npos, so the whole line is the name.
    return v.substr(0, v.find('='));
}

bool SameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because a string_view need not end in a null, and a mere prefix
    // must not match.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string JoinFields(const std::vector<std::string> &fields)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += '&';
        out += fields[i];
    }
    return out;
}

} // namespace

// The state of one exchange, alive for the duration of Run.
struct TKEZHTTPCli::TTransfer {
    TVerb Verb = TVerb::Get;
    const char *Body = nullptr;
    size_t BodySize = 0;
    // How much of Body libcurl has taken so far; SeekCallback moves it back when the body must be
    // sent again.
    size_t BodyPos = 0;
    int Fd = -1;                // the temporary file of GetFile, or -1
    // Non-empty only while a temporary file exists that Run must still remove.
    std::string TempPath;
    int WriteErrno = 0;
    // Set by BeginDownload, so that OnDownloadBegin fires once per exchange.
    bool Begun = false;
    std::string StatusText;
    std::string Received;       // the answer body of a request into Response
    curl_slist *HeaderList = nullptr;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

void TKEZHTTPCli::SetDefaultCAFile(const std::string &path)
{
    std::lock_guard lock(gDefaultsLock);
    gDefaultCAFile = path;
}

std::string TKEZHTTPCli::DefaultCAFile()
{
    std::lock_guard lock(gDefaultsLock);
    return gDefaultCAFile;
}

TKEZHTTPCli::TKEZHTTPCli(const std::string &userAgent, bool noCookies)
    : FUserAgent(userAgent), FNoCookies(noCookies)
{
    GlobalInit();
    FClient = curl_easy_init();
}

TKEZHTTPCli::~TKEZHTTPCli()
{
    if (FClient)
        curl_easy_cleanup(FClient);
}

// A file set on the object wins even when it is empty; in that case Prepare sets no CURLOPT_CAINFO
// and libcurl's own default applies.
std::string TKEZHTTPCli::CAFile() const { return FOwnCAFile ? FCAFile : DefaultCAFile(); }

void TKEZHTTPCli::SetCAFile(const std::string &v)
{
    FCAFile = v;
    FOwnCAFile = true;
}

int TKEZHTTPCli::Get() { return Run(TVerb::Get, nullptr); }

// A blank name turns the call into a plain Get, with the answer in FResponse.
int TKEZHTTPCli::GetFile(const std::string &Filename)
{
    if (IsBlank(Filename))
        return Get();
    return Run(TVerb::Get, &Filename);
}

int TKEZHTTPCli::Post() { return Run(TVerb::Post, nullptr); }
int TKEZHTTPCli::Put() { return Run(TVerb::Put, nullptr); }
int TKEZHTTPCli::Delete() { return Run(TVerb::Delete, nullptr); }

// Names match without regard to case, and a replaced line keeps its place and spelling: with
// "content-type=a" stored, setting "Content-Type" to "b" gives "content-type=b". An empty value
// removes the line, or adds nothing when there is none.
void TKEZHTTPCli::SetHeader(const std::string &Name, const std::string &Value)
{
    auto it = std::find_if(FHeaders.begin(), FHeaders.end(),
                           [&](const std::string &line) { return SameName(LineName(line), Name); });
    if (it == FHeaders.end()) {
        if (!Value.empty())
            FHeaders.push_back(Name + "=" + Value);
    } else if (Value.empty()) {
        FHeaders.erase(it);
    } else {
        *it = std::string(LineName(*it)) + "=" + Value;
    }
}

void TKEZHTTPCli::ClearHeaders() { FHeaders.clear(); }

// Joins FQuery and the query fields to the URL, using '?' or '&' as the URL requires. "/a?x=1"
// with FQuery "y=2" and the field "z=3" gives "/a?x=1&y=2&z=3"; "/a" would give "/a?y=2&z=3".
std::string TKEZHTTPCli::BuildURL() const
{
    std::string query = FQuery;
    if (!FQueryFields.empty()) {
        if (!query.empty())
            query += '&';
        query += JoinFields(FQueryFields);
    }
    if (FURL.find('?') == std::string::npos)
        return query.empty() ? FURL : FURL + "?" + query;
    if (!FURL.empty() && FURL.back() == '&')
        return FURL + query;
    return query.empty() ? FURL : FURL + "&" + query;
}

// Returns false with FLastError set when the request must not be sent. The header list may be
// partly built by then; Run frees it on either outcome.
bool TKEZHTTPCli::Prepare(TVerb verb, TTransfer &t)
{
    if (!FClient) {
        FLastError = "The HTTP library could not be initialised";
        return false;
    }
    if (!FReferer.empty())
        SetHeader("Referer", FReferer);
    // This goes through SetHeader, so an empty FContentType removes a stored Content-Type line.
    if (verb == TVerb::Post || verb == TVerb::Put)
        SetHeader("Content-Type", FContentType);

    // Drops the options of the previous request but keeps live connections for reuse. Everything
    // the request needs must therefore be set again below.
    curl_easy_reset(FClient);
    CURL *c = FClient;
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.ErrorBuffer);
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // cannot tolerate.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    const char *protocols = FHttpsOnly ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same limit, so with FHttpsOnly a redirect to plain http fails instead of
    // being followed.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, FFollowRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Copied by libcurl; the trusted file is the one in force now.
    const std::string caFile = CAFile();
    if (!caFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeoutMs));
    // The transfer is aborted when it stays below FLowSpeedLimit bytes per second for
    // FLowSpeedTime seconds. No limit on total time is set, so a long download that keeps moving
    // is not cut off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(FLowSpeedLimit));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(FLowSpeedTime));
    curl_easy_setopt(c, CURLOPT_USERAGENT, FUserAgent.c_str());
    if (!FProxyHost.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXY, FProxyHost.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(FProxyPort));
        if (!FProxyUsername.empty() && !FProxyPassword.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, FProxyUsername.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, FProxyPassword.c_str());
        }
    }

    for (const std::string &line : FHeaders) {
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        if (name.empty() || name.find_first_of("\r\n: \t") != std::string::npos) {
            FLastError = "Invalid header name \"" + name + "\"; the request was not sent";
            return false;
        }
        // A line break would end this header and let the rest of the value pass as another one.
        if (value.find_first_of("\r\n") != std::string::npos) {
            FLastError = "The value of header \"" + name + "\" holds a line break; the request was not sent";
            return false;
        }
        t.HeaderList = curl_slist_append(t.HeaderList, (name + ": " + value).c_str());
    }
    // Large bodies go out at once instead of waiting for a "100 Continue".
    t.HeaderList = curl_slist_append(t.HeaderList, "Expect:");
    // libcurl does not copy this list, so it must live until the transfer is over; Run frees it
    // afterwards.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.HeaderList);

    curl_easy_setopt(c, CURLOPT_URL, BuildURL().c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &TKEZHTTPCli::HeaderCallback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TKEZHTTPCli::WriteCallback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);

    if (verb == TVerb::Post || verb == TVerb::Put) {
        // The body is read straight from Content when there are no form
        // fields, so a large body is never copied.
        if (FFormFields.empty()) {
            // Only a pointer is kept, so FContent must not change until Run returns.
            t.Body = FContent.data();
            t.BodySize = FContent.size();
        } else {
            // Content comes first, then the fields: "a=1" with "b=2" and "c=3" is sent as
            // "a=1&b=2&c=3". The joined text sits in a member because t.Body points into it during
            // the transfer.
            FSendContent = FContent;
            if (!FSendContent.empty())
                FSendContent += '&';
            FSendContent += JoinFields(FFormFields);
            t.Body = FSendContent.data();
            t.BodySize = FSendContent.size();
        }
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &TKEZHTTPCli::ReadCallback);
        curl_easy_setopt(c, CURLOPT_READDATA, this);
        // Lets libcurl rewind the body when it has to send it again, for instance after a
        // redirect.
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &TKEZHTTPCli::SeekCallback);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, this);
        if (verb == TVerb::Post) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.BodySize));
        } else {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.BodySize));
        }
    } else if (verb == TVerb::Delete) {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    return true;
}

int TKEZHTTPCli::Run(TVerb verb, const std::string *filename)
{
    TTransfer t;
    t.Verb = verb;
    FTransfer = &t;
    int result = -1;
    // Every return below goes through here. It reads result when called, so failures before the
    // status is stored return -1, and a TempPath still set means an unfinished or unwanted file to
    // delete.
    auto finish = [&] {
        if (t.HeaderList)
            curl_slist_free_all(t.HeaderList);
        if (t.Fd >= 0)
            ::close(t.Fd);
        if (!t.TempPath.empty())
            ::unlink(t.TempPath.c_str());
        FSendContent.clear();
        FSendContent.shrink_to_fit();
        FTransfer = nullptr;
        return result;
    };

    if (!Prepare(verb, t))
        return finish();

    if (filename) {
        // The temporary file lies beside the target, so the later rename stays within one file
        // system and replaces the target in one step. mkstemp writes the final name into TempPath.
        t.TempPath = *filename + ".XXXXXX";
        t.Fd = ::mkstemp(t.TempPath.data());
        if (t.Fd < 0) {
            FLastError = "Cannot create file \"" + *filename + "\": " + std::strerror(errno);
            t.TempPath.clear();
            return finish();
        }
    }

    FBytesReceived = 0;
    CURLcode rc = curl_easy_perform(FClient);
    // Only transport failures end here; an answer such as 404 counts as CURLE_OK. A write error is
    // looked at first because libcurl itself would report it only in general terms.
    if (rc != CURLE_OK) {
        if (t.WriteErrno)
            FLastError = std::string("Cannot write file: ") + std::strerror(t.WriteErrno);
        else if (t.ErrorBuffer[0])
            FLastError = t.ErrorBuffer;
        else
            FLastError = curl_easy_strerror(rc);
        return finish();
    }

    long status = 0;
    curl_easy_getinfo(FClient, CURLINFO_RESPONSE_CODE, &status);
    const char *ct = nullptr;
    curl_easy_getinfo(FClient, CURLINFO_CONTENT_TYPE, &ct);
    std::string contentType = ct ? ct : "";
    // Keeps the media type without parameters: "text/html; charset=utf-8" becomes "text/html".
    contentType = std::string(TrimChars(std::string_view(contentType).substr(0, contentType.find(';')), kHeaderBlanks));

    if (filename) {
        int fd = t.Fd;
        // Cleared before closing so that finish does not close the descriptor a second time. The
        // close comes before the rename because it can still report a failed write.
        t.Fd = -1;
        if (::close(fd) != 0) {
            FLastError = std::string("Cannot write file: ") + std::strerror(errno);
            return finish();
        }
        // Other statuses leave the target untouched and finish deletes the temporary file, yet the
        // status is still returned. The chmod is needed because mkstemp creates files readable by
        // their owner only.
        if (status == 200) {
            ::chmod(t.TempPath.c_str(), 0644);
            if (::rename(t.TempPath.c_str(), filename->c_str()) != 0) {
                FLastError = "Cannot replace file \"" + *filename + "\": " + std::strerror(errno);
                return finish();
            }
            t.TempPath.clear();
        }
    } else {
        FResponse = IsValidUtf8(t.Received) ? std::move(t.Received) : Utf16ToUtf8(Utf8ToUtf16(t.Received));
    }

    // An answer without a body never reaches WriteCallback, so the begin step is made up for here,
    // before OnDownloadEnd.
    if (!t.Begun)
        BeginDownload();
    result = static_cast<int>(status);
    // After a completed exchange FLastError holds the server's status text, such as "Not Found" or
    // "OK", so a non-empty value alone does not mean failure.
    FLastError = t.StatusText;
    FResponseContentType = contentType;
    if (OnDownloadEnd)
        OnDownloadEnd(*this);
    return finish();
}

void TKEZHTTPCli::BeginDownload()
{
    FTransfer->Begun = true;
    // Stays -1 when the server did not announce a length.
    curl_off_t len = -1;
    curl_easy_getinfo(FClient, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    FResponseContentLength = len;
    // The announced length is only a hint for the buffer; the cap of 1 GiB keeps a huge claim from
    // reserving as much memory.
    if (FTransfer->Fd < 0 && len > 0)
        FTransfer->Received.reserve(static_cast<size_t>(std::min<curl_off_t>(len, 1LL << 30)));
    if (OnDownloadBegin)
        OnDownloadBegin(*this);
}

size_t TKEZHTTPCli::WriteCallback(char *ptr, size_t size, size_t nmemb, void *userdata)
{
    auto *self = static_cast<TKEZHTTPCli *>(userdata);
    TTransfer &t = *self->FTransfer;
    size_t n = size * nmemb;
    if (!t.Begun)
        self->BeginDownload();
    if (t.Fd >= 0) {
        size_t done = 0;
        // write may take only part of the block, so the loop continues from where it stopped: 4096
        // of 16384 bytes taken leaves 12288 for the next round.
        while (done < n) {
            ssize_t w = ::write(t.Fd, ptr + done, n - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                t.WriteErrno = errno;
                // Returning fewer bytes than were offered makes libcurl abort the transfer; Run
                // then reports WriteErrno.
                return 0;
            }
            done += static_cast<size_t>(w);
        }
    } else {
        t.Received.append(ptr, n);
    }
    self->FBytesReceived += static_cast<int64_t>(n);
    if (self->OnDownloadData)
        self->OnDownloadData(*self, self->FBytesReceived);
    return n;
}

size_t TKEZHTTPCli::HeaderCallback(char *ptr, size_t size, size_t nmemb, void *userdata)
{
    auto *self = static_cast<TKEZHTTPCli *>(userdata);
    size_t n = size * nmemb;
    std::string_view line(ptr, n);
    // Each answer in a redirect chain has its own status line, so the text of the last one
    // remains.
    if (line.substr(0, 5) == "HTTP/") {
        // "HTTP/1.1 404 Not Found": the text after the code.
        size_t sp = line.find(' ');
        // In the example the spaces are at 8 and 12, so the text starts at 13. A line without a
        // second space gives an empty text.
        size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
        self->FTransfer->StatusText = sp2 == std::string_view::npos ? std::string() : std::string(TrimChars(line.substr(sp2 + 1), kHeaderBlanks));
    }
    return n;
}

size_t TKEZHTTPCli::ReadCallback(char *ptr, size_t size, size_t nmemb, void *userdata)
{
    TTransfer &t = *static_cast<TKEZHTTPCli *>(userdata)->FTransfer;
    // Never reads past the body: 10 bytes through a buffer of 4 go out as 4, 4 and 2, and the next
    // call returns 0, which tells libcurl the body has ended.
    size_t n = std::min(size * nmemb, t.BodySize - t.BodyPos);
    std::memcpy(ptr, t.Body + t.BodyPos, n);
    t.BodyPos += n;
    return n;
}

int TKEZHTTPCli::SeekCallback(void *userdata, int64_t offset, int origin)
{
    TTransfer &t = *static_cast<TKEZHTTPCli *>(userdata)->FTransfer;
    // Only absolute positions are accepted; an offset equal to BodySize is valid and means that
    // nothing is left to send.
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > t.BodySize)
        return CURL_SEEKFUNC_CANTSEEK;
    t.BodyPos = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

} // namespace zul
