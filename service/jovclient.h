// Client side of the service's web-service framework: the request layer that
// identifies the application and the session in the headers and reads the
// answer envelope (a status object, the payload and an optional token), the
// session client with the framework's session and account calls, and the
// logged-in account. The service API clients derive from TJOVClient and make
// every call through its protected request operations.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZHTTPCli.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace zul {

// The outcome of a call.
struct TJOVClientStatus {
    // 0 success; the HTTP status when the answer was not 200; -1 for a local
    // failure; otherwise the service's own code.
    int code = 0;
    std::string description;
    // A copy of the answer's status errors array when it had elements, else null.
    std::shared_ptr<TKEZData> errors;
};

class TJOVAccount {
public:
    TJOVAccount();
    TJOVAccount(const TJOVAccount &) = delete;
    TJOVAccount &operator=(const TJOVAccount &) = delete;

    int ID() const { return FID; }
    const std::string &DisplayName() const { return FDisplayName; }
    const std::string &Username() const { return FUsername; }
    const std::string &Password() const { return FPassword; }
    const std::string &Email() const { return FEmail; }
    const std::string &FirstName() const { return FFirstName; }
    const std::string &LastName() const { return FLastName; }
    const std::string &Homepage() const { return FHomepage; }
    int CountryID() const { return FCountryId; }
    int LanguageID() const { return FLanguageId; }
    // One file name, relative to the caller's avatar folder.
    const std::string &AvatarFilename() const { return FAvatarFilename; }
    // MD5 of the local avatar file, lower-case hexadecimal.
    const std::string &AvatarHash() const { return FAvatarHash; }
    TKEZData &customData() { return *FCustomData; }

    // Sets the fields locally; calls nothing.
    void Update(const std::string &displayName, const std::string &username, const std::string &email,
                const std::string &firstName, const std::string &lastName, const std::string &homepage, int countryId,
                int languageId);

private:
    friend class TJOVClient;
    int FID = 0;
    std::string FDisplayName;
    std::string FUsername;
    std::string FPassword;
    std::string FEmail;
    std::string FFirstName;
    std::string FLastName;
    std::string FHomepage;
    int FCountryId = 0;
    int FLanguageId = 0;
    std::string FAvatarFilename;
    std::string FAvatarHash;
    std::unique_ptr<TKEZData> FCustomData;
};

// The request layer. Not thread-safe: TJOVClient serialises its use.
class TJOVHttpInterface {
public:
    TJOVHttpInterface(const std::string &userAgent, const std::string &site, const std::string &privateKey,
                      const std::string &appKey, bool encryptData);
    TJOVHttpInterface(const TJOVHttpInterface &) = delete;
    TJOVHttpInterface &operator=(const TJOVHttpInterface &) = delete;

    // One exchange each; the answer's payload goes into answer (dropped when
    // null). True when the status code is 0 afterwards.
    bool Get(const std::string &path, TKEZData *answer);
    bool Post(const std::string &path, TKEZData *request, TKEZData *answer);
    bool Put(const std::string &path, TKEZData *request, TKEZData *answer);
    bool Delete(const std::string &path, TKEZData *answer);
    // GET into a file, which is only put in place by a 200 answer.
    bool GetFile(const std::string &path, const std::string &filename, TKEZHTTPEvent onBegin, TKEZDocDataEvent onData);

    const TJOVClientStatus &Status() const { return FStatus; }
    void SetStatus(int code, const std::string &description);

    TKEZHTTPCli &Http() { return FHttp; }
    const std::string &Site() const { return FSite; }

private:
    friend class TJOVClient;
    enum class TVerb { Get, Post, Put, Delete };
    bool Request(TVerb verb, const std::string &path, TKEZData *request, TKEZData *answer);
    void ResetStatus();
    void SetHeaders();
    void ParseAnswer(TKEZData &answer);

    TKEZHTTPCli FHttp;
    TJOVClientStatus FStatus;
    std::string FPrivateKey;
    std::string FAppKey;
    std::string FToken;          // bearer token: the last non-empty "token" of an answer
    std::string FSecretKey;
    std::string FAppAccessToken;
    std::string FSite;
    std::string FSessionID;
    std::string FRemoteAddress;
    bool FEncryptData = false;
};

class TJOVClient {
public:
    // site: scheme and host, no trailing slash. appKey and privateKey: the
    // program's key pair (settings of the deployment). clientName goes into
    // the user agent "Mozilla/5.0 (compatible;) <clientName>".
    TJOVClient(const std::string &site, const std::string &appKey, const std::string &privateKey, bool encryptData,
               const std::string &clientName);
    // Logs out first when logged in, unless made by cloneSession without
    // logoutOnFree.
    virtual ~TJOVClient();
    TJOVClient(const TJOVClient &) = delete;
    TJOVClient &operator=(const TJOVClient &) = delete;

    TJOVAccount &Account() { return FAccount; }
    bool LoggedIn() const { return FLoggedIn; }
    bool Connected() const { return FConnected; }
    // The outcome of the calling thread's own last call on this object.
    TJOVClientStatus Status() const;
    std::string RemoteAddress();
    std::string AccessToken();
    std::string UserAgent();

    // GET /api/session: the first call of every run.
    bool getSession();
    // Shares another client's session (not its bearer token nor the account
    // password). A null client changes nothing.
    void cloneSession(TJOVClient *client, bool logoutOnFree);
    bool login(const std::string &username, const std::string &password, bool restrictToIP);
    bool login(const std::string &accessToken, bool restrictToIP);
    // Ends the session locally whatever the service answers; always true.
    virtual bool logout();
    bool createAccount(const std::string &username, const std::string &displayName, const std::string &password,
                       const std::string &passwordConfirm, const std::string &firstName, const std::string &lastName,
                       const std::string &email, int countryId, int languageId, const std::string &homepage,
                       TKEZData *customData);
    // avatarPath: the caller's avatar folder; avatarFilename: the local
    // picture to send (with updateAvatar).
    bool updateAccount(const std::string &username, const std::string &displayName, const std::string &firstName,
                       const std::string &lastName, const std::string &email, int countryId, int languageId,
                       const std::string &homepage, const std::string &avatarPath, bool updateAvatar,
                       const std::string &avatarFilename, TKEZData *customData);
    bool getAccount(const std::string &avatarPath);
    bool changePassword(const std::string &oldPassword, const std::string &newPassword, const std::string &newPassword2);
    // url: the path to use; "/api/account/changeGlobalHandle" when empty.
    bool changeGlobalHandle(const std::string &oldHandle, const std::string &newHandle, const std::string &url);

protected:
    // The request operations every call goes through. Each holds FCS for the
    // whole exchange and returns true exactly when the status code is 0.
    // path is appended to the site and may carry a query.
    bool doGet(const std::string &path, TKEZData *data);
    bool doPost(const std::string &path, TKEZData *request, TKEZData *answer);
    bool doPut(const std::string &path, TKEZData *request, TKEZData *answer);
    bool doDelete(const std::string &path, TKEZData *answer);
    bool doGetFile(const std::string &path, const std::string &filename, TKEZHTTPEvent onBegin,
                   TKEZDocDataEvent onData);
    // Sets the calling thread's status without a request (code -1 for local failures).
    void setStatus(int code, const std::string &description);

    // Held for the whole of each exchange; re-entrant.
    std::recursive_mutex FCS;

private:
    template <typename F> bool Exchange(F &&run);
    void KeepStatus(const TJOVClientStatus &status);
    bool StoreLogin(TKEZData &answer);

    std::unique_ptr<TJOVHttpInterface> FInterface;
    TJOVAccount FAccount;
    std::atomic<bool> FLoggedIn{false};
    std::atomic<bool> FConnected{false};
    bool FLogoutOnFree = true;
    mutable std::mutex FStatusLock;
    std::unordered_map<std::thread::id, TJOVClientStatus> FStatuses;
};

} // namespace zul
