// Blocking HTTP and HTTPS client over libcurl. The request lives in plain
// properties (URL, query, body, content type, headers, proxy); each request
// operation runs one exchange on the calling thread and leaves the outcome in
// properties. TLS certificates are always verified.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;

namespace zul {

class TKEZHTTPCli;

// Sender is the client that raises the event.
using TKEZHTTPEvent = std::function<void(TKEZHTTPCli &Sender)>;
// Len: bytes of the answer received so far.
using TKEZDocDataEvent = std::function<void(TKEZHTTPCli &Sender, int64_t Len)>;

// The proxy that requests go through (none while the host is empty), with
// the login it asks for.
class TKEZProxySettings {
public:
    const std::string &ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const std::string &v) { FProxyHost = v; }
    int ProxyPort() const { return FProxyPort; }
    void SetProxyPort(int v) { FProxyPort = v; }
    const std::string &ProxyUsername() const { return FProxyUsername; }
    void SetProxyUsername(const std::string &v) { FProxyUsername = v; }
    const std::string &ProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const std::string &v) { FProxyPassword = v; }
    // Takes the other's proxy, host, port and login.
    void AssignProxy(const TKEZProxySettings &other) { *this = other; }

protected:
    std::string FProxyHost;
    int FProxyPort = 0;
    std::string FProxyUsername;
    std::string FProxyPassword;
};

class TKEZHTTPCli : public TKEZProxySettings {
public:
    explicit TKEZHTTPCli(const std::string &userAgent = "", bool noCookies = true);
    ~TKEZHTTPCli();
    TKEZHTTPCli(const TKEZHTTPCli &) = delete;
    TKEZHTTPCli &operator=(const TKEZHTTPCli &) = delete;

    // The CA certificate file (PEM) that every client without a file of its
    // own trusts; empty means the system's store. It is read when a request
    // is made, so clients made before the program set it from its settings
    // trust it too.
    static void SetDefaultCAFile(const std::string &path);
    static std::string DefaultCAFile();

    // Each returns the HTTP status of the answer, or -1 when the request
    // could not be completed; LastError then holds the reason, otherwise
    // the answer's status text.
    int Get();
    // Streams the answer into a temporary file beside Filename and puts it in
    // place only when the status is 200; on any other outcome an existing
    // file of that name is left as it was. Response is not changed. An empty
    // or blank name behaves as Get.
    int GetFile(const std::string &Filename);
    int Post();
    int Put();
    int Delete();

    // Adds the header, or replaces the value of the one with that name
    // (names compare without regard to case); an empty value removes it.
    void SetHeader(const std::string &Name, const std::string &Value);
    void ClearHeaders();
    // The header lines in order, as "name=value".
    const std::vector<std::string> &Headers() const { return FHeaders; }

    std::vector<std::string> &QueryFields() { return FQueryFields; }
    std::vector<std::string> &FormFields() { return FFormFields; }

    // The URL the next request goes to: URL with Query and the query fields.
    std::string BuildURL() const;

    const std::string &URL() const { return FURL; }
    void SetURL(const std::string &v) { FURL = v; }
    const std::string &Query() const { return FQuery; }
    void SetQuery(const std::string &v) { FQuery = v; }
    const std::string &Content() const { return FContent; }
    void SetContent(std::string v) { FContent = std::move(v); }
    const std::string &ContentType() const { return FContentType; }
    void SetContentType(const std::string &v) { FContentType = v; }
    const std::string &UserAgent() const { return FUserAgent; }
    void SetUserAgent(const std::string &v) { FUserAgent = v; }
    const std::string &Referer() const { return FReferer; }
    void SetReferer(const std::string &v) { FReferer = v; }
    bool FollowRedirects() const { return FFollowRedirects; }
    void SetFollowRedirects(bool v) { FFollowRedirects = v; }


    // The CA file this client's requests trust: its own when one was set,
    // else DefaultCAFile() at the time of asking.
    std::string CAFile() const;
    // Gives the client a file of its own (an empty one: the system's store),
    // whatever the default is or becomes.
    void SetCAFile(const std::string &v);
    // When on, only https is allowed, for the request and its redirects.
    bool HttpsOnly() const { return FHttpsOnly; }
    void SetHttpsOnly(bool v) { FHttpsOnly = v; }
    // Longest wait for a connection, in milliseconds.
    int ConnectTimeoutMs() const { return FConnectTimeoutMs; }
    void SetConnectTimeoutMs(int v) { FConnectTimeoutMs = v; }
    // A transfer slower than LowSpeedLimit bytes per second for LowSpeedTime
    // seconds is given up, so no request hangs forever.
    int LowSpeedLimit() const { return FLowSpeedLimit; }
    void SetLowSpeedLimit(int v) { FLowSpeedLimit = v; }
    int LowSpeedTime() const { return FLowSpeedTime; }
    void SetLowSpeedTime(int v) { FLowSpeedTime = v; }

    const std::string &Response() const { return FResponse; }
    const std::string &ResponseContentType() const { return FResponseContentType; }
    // Length announced by the last answer; -1 when it announced none.
    int64_t ResponseContentLength() const { return FResponseContentLength; }
    int64_t BytesReceived() const { return FBytesReceived; }
    const std::string &LastError() const { return FLastError; }

    // Raised once per request when its answer starts to arrive.
    TKEZHTTPEvent OnDownloadBegin;
    // Raised for each block of the answer with the bytes received so far.
    TKEZDocDataEvent OnDownloadData;
    // Raised when a request completed, whatever its status.
    TKEZHTTPEvent OnDownloadEnd;

private:
    enum class TVerb { Get, Post, Put, Delete };
    struct TTransfer;

    int Run(TVerb verb, const std::string *filename);
    bool Prepare(TVerb verb, TTransfer &t);
    static size_t WriteCallback(char *ptr, size_t size, size_t nmemb, void *userdata);
    static size_t HeaderCallback(char *ptr, size_t size, size_t nmemb, void *userdata);
    static size_t ReadCallback(char *ptr, size_t size, size_t nmemb, void *userdata);
    static int SeekCallback(void *userdata, int64_t offset, int origin);
    void BeginDownload();

    CURL *FClient = nullptr;
    std::vector<std::string> FHeaders;
    std::vector<std::string> FQueryFields;
    std::vector<std::string> FFormFields;
    std::string FURL;
    std::string FQuery;
    std::string FResponse;
    std::string FResponseContentType;
    int64_t FResponseContentLength = 0;
    int64_t FBytesReceived = 0;
    std::string FContent;
    std::string FContentType = "application/x-www-form-urlencoded";
    std::string FUserAgent;
    bool FNoCookies = true;
    bool FFollowRedirects = false;
    std::string FLastError;
    std::string FReferer;
    std::string FSendContent;
    std::string FCAFile;
    bool FOwnCAFile = false;
    bool FHttpsOnly = false;
    int FConnectTimeoutMs = 30000;
    int FLowSpeedLimit = 1;
    int FLowSpeedTime = 60;
    TTransfer *FTransfer = nullptr;
};

} // namespace zul
