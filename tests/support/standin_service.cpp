/*
 * Runs an HTTPS server on a background thread, logs each request it serves and answers from
 * handlers the test registered. Start makes a certificate if none was given, binds a port and
 * waits for the listening loop. From then on the server passes requests to Serve, which records
 * them, looks up a handler, calls it and turns its answer into the HTTP response. The test's
 * thread and the serving threads share the handler tables, the log and the stop flag, all guarded
 * by one lock. Stop ends delayed answers first and then joins the thread, after which Start may be
 * called again.
 */
#include "tests/support/standin_service.h"

#include <httplib.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <strings.h>
#include <thread>
#include <tuple>

namespace zul::test {

namespace {

// Takes the oldest entry of OpenSSL's error queue and drops the rest, so a later failure does not
// report a stale cause. With an empty queue the result is just the given text.
std::string OpenSSLError(const char *what)
{
    std::string msg = what;
    unsigned long e = ERR_get_error();
    if (e) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        msg += ": ";
        msg += buf;
    }
    ERR_clear_error();
    return msg;
}

// The certificate is passed as both issuer and subject because it signs itself. The "hash" value
// is computed from its public key, so X509_set_pubkey must have run before.
bool AddExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so ext is still owned here and is freed whether or not the call
    // worked.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

bool MakeTestCertificate(const std::string &dir, const std::string &stem, TTestCertificate &out, std::string &error)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key) {
        error = OpenSSLError("key generation failed");
        return false;
    }
    X509 *cert = X509_new();
    bool ok = cert != nullptr;
    if (ok) {
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        // With the top bit clear, the number is positive in its eight bytes and needs no leading
        // zero byte in the encoding: 0xFF becomes 0x7F.
        serial[0] &= 0x7F;
        BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
        ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
        BN_free(bn);
    }
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    ok = ok && X509_set_version(cert, 2) == 1;
    // Valid from an hour ago, so a small clock difference does not make it "not yet valid", until
    // 7 * 24 * 3600 = 604800 seconds from now.
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr;
    ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600) != nullptr;
    ok = ok && X509_set_pubkey(cert, key) == 1;
    if (ok) {
        // This pointer belongs to the certificate and must not be freed. Using the same name as
        // issuer makes the certificate self-issued.
        X509_NAME *name = X509_get_subject_name(cert);
        ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0) == 1 &&
             X509_set_issuer_name(cert, name) == 1;
    }
    ok = ok && AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    ok = ok && AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    ok = ok && AddExtension(cert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, hence the test for more than zero.
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    if (!ok)
        error = OpenSSLError("certificate creation failed");

    out.CertFile = dir + "/" + stem + ".crt";
    out.KeyFile = dir + "/" + stem + ".key";
    if (ok) {
        FILE *f = std::fopen(out.CertFile.c_str(), "w");
        ok = f && PEM_write_X509(f, cert) == 1;
        // fclose stands before "&& ok" so that the file is closed even after a failed write. Its
        // own result counts too, since buffered data may fail to reach the disk only then.
        if (f)
            ok = std::fclose(f) == 0 && ok;
        if (ok) {
            f = std::fopen(out.KeyFile.c_str(), "w");
            ok = f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
            if (f)
                ok = std::fclose(f) == 0 && ok;
        }
        if (!ok)
            error = "cannot write the certificate files in " + dir;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

std::string TRecordedRequest::Header(const std::string &name) const
{
    for (const auto &[k, v] : Headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

// Tells a header sent with an empty value from one that is absent; Header returns "" for both.
bool TRecordedRequest::HasHeader(const std::string &name) const
{
    for (const auto &h : Headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

std::string TRecordedRequest::Param(const std::string &name) const
{
    httplib::Params params;
    // This parser lives in httplib's internal namespace, so an upgrade of the library may change
    // it.
    httplib::detail::parse_query_text(Query, params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Lock guards the stop flag, both handler tables, the log and the body limit. Server and Thread
// are touched by Start and Stop alone, without the lock.
struct TStandinService::TImpl {
    std::unique_ptr<httplib::SSLServer> Server;
    std::thread Thread;
    mutable std::mutex Lock;
    std::condition_variable Wake; // ends delayed answers at Stop
    bool Stopping = false;
    std::map<std::pair<std::string, std::string>, TStandinHandler> Exact;
    // A vector keeps the order of adding, and the first match wins: a longer prefix must be added
    // before a shorter one that also covers it.
    std::vector<std::tuple<std::string, std::string, TStandinHandler>> Prefixes;
    std::vector<TRecordedRequest> Log;
    size_t MaxLoggedBody = static_cast<size_t>(-1);

    // May run on several server threads at once. The request is logged before its handler runs, so
    // a test can see it while the answer is still delayed; requests that end in 404 are logged as
    // well.
    void Serve(const httplib::Request &req, httplib::Response &res)
    {
        TRecordedRequest rec;
        rec.Method = req.method;
        rec.Path = req.path;
        // The library's path has no query, so it is cut from the raw target: "/a?x=1&y=2" gives
        // "x=1&y=2".
        size_t q = req.target.find('?');
        if (q != std::string::npos)
            rec.Query = req.target.substr(q + 1);
        for (const auto &[k, v] : req.headers)
            rec.Headers.emplace_back(k, v);
        rec.BodySize = req.body.size();

        // The handler is copied under the lock but called after its release. It may thus call
        // Handle or Requests itself, which would deadlock on this non-recursive mutex otherwise,
        // and replacing it meanwhile does no harm to this call.
        TStandinHandler handler;
        {
            std::lock_guard lock(Lock);
            // With a limit of 4, the body "abcdef" is kept as "abcd" while BodySize stays 6.
            rec.Body = req.body.substr(0, MaxLoggedBody);
            Log.push_back(rec);
            auto it = Exact.find({req.method, req.path});
            if (it != Exact.end()) {
                handler = it->second;
            } else {
                for (const auto &[method, prefix, h] : Prefixes)
                    if (method == req.method && req.path.compare(0, prefix.size(), prefix) == 0) {
                        handler = h;
                        break;
                    }
            }
        }
        TScriptedAnswer answer;
        if (handler) {
            answer = handler(rec);
        } else {
            answer.Status = 404;
            answer.Body = R"({"status":{"code":404,"description":"No handler for this path"}})";
        }
        if (answer.DelayMs > 0) {
            std::unique_lock lock(Lock);
            // The wait gives up the lock, so other requests go on. The predicate ends it early at
            // Stop, also when Stopping was set before the wait began.
            Wake.wait_for(lock, std::chrono::milliseconds(answer.DelayMs), [this] { return Stopping; });
        }
        res.status = answer.Status;
        for (const auto &[k, v] : answer.Headers)
            res.set_header(k, v);
        if (answer.SharedBody) {
            // The lambda's copy of the shared pointer keeps the text alive, because the library
            // fetches the body after Serve has returned.
            auto body = answer.SharedBody;
            res.set_content_provider(body->size(), answer.ContentType,
                                     [body](size_t offset, size_t length, httplib::DataSink &sink) {
                                         return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                                     });
        } else {
            res.set_content(answer.Body, answer.ContentType);
        }
    }
};

TStandinService::TStandinService() : FFolder(std::make_unique<TTempFolder>()), FImpl(std::make_unique<TImpl>()) {}

TStandinService::TStandinService(const TTestCertificate &certificate)
    : FFolder(std::make_unique<TTempFolder>()), FCert(certificate), FImpl(std::make_unique<TImpl>())
{
}

// Stop must run before the members go: destroying a thread that is still joinable would terminate
// the process.
TStandinService::~TStandinService() { Stop(); }

bool TStandinService::Start()
{
    if (FImpl->Server)
        return true;
    if (FFolder->Path().empty()) {
        FLastError = "cannot create a temporary folder";
        return false;
    }
    // The paths stay in FCert, so a restart after Stop presents the same certificate and clients
    // that trust it need no change.
    if (FCert.CertFile.empty() && !MakeTestCertificate(FFolder->Path(), "standin", FCert, FLastError))
        return false;
    auto server = std::make_unique<httplib::SSLServer>(FCert.CertFile.c_str(), FCert.KeyFile.c_str());
    if (!server->is_valid()) {
        FLastError = "the HTTPS server rejected its certificate";
        return false;
    }
    // The raw pointer stays valid because Stop joins the server thread before FImpl is destroyed.
    auto serve = [impl = FImpl.get()](const httplib::Request &req, httplib::Response &res) { impl->Serve(req, res); };
    // Short, so that Stop does not wait long on an idle kept-alive connection.
    server->set_keep_alive_timeout(1);
    // One catch-all per method: the choice by path is made in Serve, which lets handlers change
    // while the server runs.
    server->Get(".*", serve);
    server->Post(".*", serve);
    server->Put(".*", serve);
    server->Delete(".*", serve);
    server->Patch(".*", serve);
    server->Options(".*", serve);
    // Binding here and not in the thread makes the port known, and a failure reportable, before
    // Start returns. A restart may get another port, so BaseURL has to be read again.
    FPort = server->bind_to_any_port("127.0.0.1");
    if (FPort <= 0) {
        FLastError = "cannot bind a port on 127.0.0.1";
        return false;
    }
    httplib::SSLServer *raw = server.get();
    FImpl->Server = std::move(server);
    FImpl->Thread = std::thread([raw] { raw->listen_after_bind(); });
    // Stop only reaches a server whose loop has started: wait for it, however
    // long a loaded machine takes to schedule the thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!raw->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!raw->is_running()) {
        FLastError = "the HTTPS server did not start";
        raw->stop();
    }
    return raw->is_running();
}

void TStandinService::Stop()
{
    if (!FImpl->Server)
        return;
    {
        // The flag is set under the lock so that a delayed answer cannot miss the wake-up between
        // its check and its sleep. The lock is released before the join, since Serve needs it to
        // finish.
        std::lock_guard lock(FImpl->Lock);
        FImpl->Stopping = true;
    }
    FImpl->Wake.notify_all();
    FImpl->Server->stop();
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
    // Only after the join, as the thread works on this object through a raw pointer.
    FImpl->Server.reset();
    std::lock_guard lock(FImpl->Lock);
    // Without this reset, delays would be skipped after the next Start.
    FImpl->Stopping = false;
}

std::string TStandinService::BaseURL() const { return "https://127.0.0.1:" + std::to_string(FPort); }

void TStandinService::Handle(const std::string &method, const std::string &path, TStandinHandler handler)
{
    std::lock_guard lock(FImpl->Lock);
    FImpl->Exact[{method, path}] = std::move(handler);
}

void TStandinService::HandlePrefix(const std::string &method, const std::string &prefix, TStandinHandler handler)
{
    std::lock_guard lock(FImpl->Lock);
    FImpl->Prefixes.emplace_back(method, prefix, std::move(handler));
}

// The handler owns the answer and returns a copy for each request; for large bodies SharedBody
// avoids copying the text.
void TStandinService::Answer(const std::string &method, const std::string &path, TScriptedAnswer answer)
{
    Handle(method, path, [answer = std::move(answer)](const TRecordedRequest &) { return answer; });
}

void TStandinService::AnswerJSON(const std::string &method, const std::string &path, const std::string &json, int status)
{
    TScriptedAnswer a;
    a.Status = status;
    a.Body = json;
    Answer(method, path, std::move(a));
}

// Returns a copy, so a test can walk through it while new requests arrive.
std::vector<TRecordedRequest> TStandinService::Requests() const
{
    std::lock_guard lock(FImpl->Lock);
    return FImpl->Log;
}

size_t TStandinService::RequestCount() const
{
    std::lock_guard lock(FImpl->Lock);
    return FImpl->Log.size();
}

TRecordedRequest TStandinService::LastRequest() const
{
    std::lock_guard lock(FImpl->Lock);
    return FImpl->Log.empty() ? TRecordedRequest() : FImpl->Log.back();
}

void TStandinService::ClearRequests()
{
    std::lock_guard lock(FImpl->Lock);
    FImpl->Log.clear();
}

// Applies to requests that arrive afterwards; entries already logged stay as they are.
void TStandinService::SetMaxLoggedBody(size_t n)
{
    std::lock_guard lock(FImpl->Lock);
    FImpl->MaxLoggedBody = n;
}

} // namespace zul::test
