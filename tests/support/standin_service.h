// A stand-in for the service's web API: an HTTPS server on 127.0.0.1 with a
// certificate made for the run, scripted answers per method and path, and a
// log of every request it received.
//
//   zul::test::TStandinService svc;
//   ASSERT_TRUE(svc.Start()) << svc.LastError();
//   svc.AnswerJSON("GET", "/api/session", R"({"status":{"code":0},"id":"s1"})");
//   svc.Handle("PUT", "/api/session", [](const zul::test::TRecordedRequest &r) { ... });
//   client.SetCAFile(svc.CAFile()); client.SetURL(svc.BaseURL() + "/api/session");
#pragma once

#include "tests/support/temp_dir.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zul::test {

// A self-signed certificate (also its own CA) for 127.0.0.1 and localhost.
struct TTestCertificate {
    std::string CertFile; // PEM
    std::string KeyFile;  // PEM, unencrypted
};

// Makes a fresh key and certificate as dir/stem.crt and dir/stem.key.
// False (with the reason in error) when OpenSSL fails or a file cannot be written.
bool MakeTestCertificate(const std::string &dir, const std::string &stem, TTestCertificate &out, std::string &error);

struct TRecordedRequest {
    std::string Method;
    std::string Path;  // decoded, without the query
    std::string Query; // the raw text after "?", as sent
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;  // cut to the log limit (see SetMaxLoggedBody), for handlers too
    size_t BodySize = 0; // the whole body's size

    // The first header of that name (any case); "" when absent.
    std::string Header(const std::string &name) const;
    bool HasHeader(const std::string &name) const;
    // A query parameter, decoded; "" when absent.
    std::string Param(const std::string &name) const;
};

struct TScriptedAnswer {
    int Status = 200;
    std::string Body;
    std::string ContentType = "application/json";
    std::vector<std::pair<std::string, std::string>> Headers;
    // Served in place of Body when set, without copying it per request.
    std::shared_ptr<const std::string> SharedBody;
    // Waits this long before answering.
    int DelayMs = 0;
};

using TStandinHandler = std::function<TScriptedAnswer(const TRecordedRequest &)>;

class TStandinService {
public:
    // certificate: the one to serve; by default a fresh one is made.
    TStandinService();
    explicit TStandinService(const TTestCertificate &certificate);
    ~TStandinService();
    TStandinService(const TStandinService &) = delete;
    TStandinService &operator=(const TStandinService &) = delete;

    // Listens on a free port of 127.0.0.1. False with LastError on failure.
    bool Start();
    void Stop();
    const std::string &LastError() const { return FLastError; }

    int Port() const { return FPort; }
    // "https://127.0.0.1:<port>", no trailing slash.
    std::string BaseURL() const;
    // The certificate the server presents; a client that trusts it reaches it.
    std::string CAFile() const { return FCert.CertFile; }
    // A scratch folder living as long as the service.
    const TTempFolder &Folder() const { return *FFolder; }

    // Handlers may be added or replaced at any time, also while running.
    // An exact path wins over a prefix ("/api/zul/gameroom/" for every room);
    // prefixes are tried in the order added; a request nothing handles gets
    // 404 with a JSON body.
    void Handle(const std::string &method, const std::string &path, TStandinHandler handler);
    void HandlePrefix(const std::string &method, const std::string &prefix, TStandinHandler handler);
    void Answer(const std::string &method, const std::string &path, TScriptedAnswer answer);
    void AnswerJSON(const std::string &method, const std::string &path, const std::string &json, int status = 200);

    std::vector<TRecordedRequest> Requests() const;
    size_t RequestCount() const;
    // The last request; an empty record when none arrived.
    TRecordedRequest LastRequest() const;
    void ClearRequests();
    // Bodies longer than this are logged cut (BodySize keeps the size).
    void SetMaxLoggedBody(size_t n);

private:
    struct TImpl;
    std::unique_ptr<TTempFolder> FFolder;
    TTestCertificate FCert;
    std::string FLastError;
    int FPort = 0;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace zul::test
