/*
 * Talks to a web service about sessions and accounts and mirrors the results locally. A client
 * method fills a JSON request and passes it to a do method, which runs it under the client's lock
 * through Exchange; the HTTP interface then sends it, reads status and token out of the answer,
 * and the client copies what it needs into the account. Session id, token and keys are kept in the
 * interface and shape the headers of later requests. getSession obtains the session id, login
 * fills in the account and logout wipes the session again. The outcome of a call is kept per
 * thread, so callers read Status on the thread that made the call.
 */
#include "service/jovclient.h"

#include "foundation/KEZUtils.h"
#include "foundation/base64.h"
#include "foundation/rsamd5.h"

#include <fmt/printf.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace zul {

namespace {

// A name from the service reduced to one safe file name inside folder; ""
// when nothing safe is left.
std::string AvatarPath(const std::string &folder, const std::string &name)
{
    return SafeJoinPath(folder, PathTail(name, 0), true);
}

} // namespace

// ---------------------------------------------------------------------------
// TJOVAccount
// ---------------------------------------------------------------------------

TJOVAccount::TJOVAccount() : FCustomData(std::make_unique<TKEZData>()) {}

// Replaces the profile fields only. The account id, password, custom data and avatar fields keep
// their values and are set separately by the client.
void TJOVAccount::Update(const std::string &displayName, const std::string &username, const std::string &email,
                         const std::string &firstName, const std::string &lastName, const std::string &homepage,
                         int countryId, int languageId)
{
    FDisplayName = displayName;
    FUsername = username;
    FEmail = email;
    FFirstName = firstName;
    FLastName = lastName;
    FHomepage = homepage;
    FCountryId = countryId;
    FLanguageId = languageId;
}

// ---------------------------------------------------------------------------
// TJOVHttpInterface
// ---------------------------------------------------------------------------

TJOVHttpInterface::TJOVHttpInterface(const std::string &userAgent, const std::string &site,
                                     const std::string &privateKey, const std::string &appKey, bool encryptData)
    : FHttp(userAgent, true), FPrivateKey(privateKey), FAppKey(appKey), FSite(site), FEncryptData(encryptData)
{
}

// The default status counts as success, since Request and GetFile return code == 0 and otherwise
// set it only on trouble. Without the reset, an earlier failure would make the next good call fail
// too.
void TJOVHttpInterface::ResetStatus() { FStatus = TJOVClientStatus(); }

void TJOVHttpInterface::SetStatus(int code, const std::string &description)
{
    FStatus.code = code;
    FStatus.description = description;
}

void TJOVHttpInterface::SetHeaders()
{
    // Until getSession has stored an id, the application key identifies the caller; afterwards the
    // session id takes its place. The bearer token is independent of this and goes along with
    // either one.
    if (!FSessionID.empty())
        FHttp.SetHeader("jov-sitesessionid", FSessionID);
    else
        FHttp.SetHeader("X-ConsumerKey", Base64EncodeNoLineBreaks(FAppKey));
    // On one line: a wrapped value would end the header early.
    if (!FToken.empty())
        FHttp.SetHeader("Authorization", "Bearer " + Base64EncodeNoLineBreaks(FToken));
}

// Turns the response body into answer and lifts the service's own status and token out of it.
// Request calls it only for a 200 reply with a body.
void TJOVHttpInterface::ParseAnswer(TKEZData &answer)
{
    bool parsed = false;
    try {
        // A false result and an exception are treated alike: both end in status -1 below.
        parsed = answer.SetAsJSON(FHttp.Response());
    } catch (const std::exception &) {
        parsed = false;
    }
    // A parsed text that opens with "{" is an object.
    const std::string &body = FHttp.Response();
    // SetAsJSON may accept other JSON, so the first non-blank character decides: " {...}" passes,
    // "[1]" is refused even though it parsed.
    size_t first = body.find_first_not_of(" \t\r\n");
    if (!parsed || first == std::string::npos || body[first] != '{') {
        // Empties answer so that the caller finds no half-read members after a failure.
        answer.Clear();
        SetStatus(-1, "The service's answer is not a JSON object.");
        return;
    }
    // A 200 reply can still report failure here: a status code of 5 in the body makes Request
    // return false. Without a status member the call counts as successful.
    if (answer.KeyExists("status")) {
        TKEZData *status = answer.GetObjectValue("status");
        FStatus.code = status->GetIntValue("code");
        FStatus.description = status->GetStringValue("description");
        if (status->KeyExists("errors")) {
            TKEZData *errors = status->GetObjectValue("errors");
            // The list is cloned because the status outlives answer, which is often a local of the
            // calling method or Request's own scratch object.
            if (errors->IsArray() && errors->Count() > 0)
                FStatus.errors = std::shared_ptr<TKEZData>(errors->Clone());
        }
    }
    // The service may hand out a new token with any answer. It replaces the old one for the
    // following requests and is removed from answer, so callers see only their data; an answer
    // without a token leaves the current one in force.
    std::string token = answer.GetStringValue("token");
    if (!token.empty()) {
        FToken = token;
        answer.Delete("token");
    }
}

// Every JSON call runs through here: reset the status, set address, body and headers, send, then
// judge the reply. The FHttp object is shared by all calls, so whatever is set for one request
// must be undone or overwritten for the next.
bool TJOVHttpInterface::Request(TVerb verb, const std::string &path, TKEZData *request, TKEZData *answer)
{
    ResetStatus();
    FHttp.SetURL(FSite + path);
    FHttp.SetQuery("");
    if (verb == TVerb::Post || verb == TVerb::Put) {
        FHttp.SetContentType("application/json");
        // Post and Put always carry a JSON object, an empty one when the caller has nothing to
        // send.
        FHttp.SetContent(request ? request->AsJSON() : std::string("{}"));
    }
    SetHeaders();
    int result = -1;
    switch (verb) {
    case TVerb::Get: result = FHttp.Get(); break;
    case TVerb::Post: result = FHttp.Post(); break;
    case TVerb::Put: result = FHttp.Put(); break;
    case TVerb::Delete: result = FHttp.Delete(); break;
    }
    // The body may hold a password, as in login, so it is not left in FHttp after the call.
    if (verb == TVerb::Post || verb == TVerb::Put)
        FHttp.SetContent(std::string());
    // Only 200 is success; even 201 or 204 is stored as the status code and makes the call fail.
    // In that case answer is left as the caller passed it.
    if (result != 200) {
        SetStatus(result, FHttp.LastError());
    } else if (!FHttp.Response().empty()) {
        // Parses even when the caller wants no answer, because the body may still carry an error
        // status or a new token.
        TKEZData scratch;
        ParseAnswer(answer ? *answer : scratch);
    }
    // SetHeaders adds either the session id or the application key, so leftovers from this request
    // could otherwise travel with the next one.
    FHttp.ClearHeaders();
    return FStatus.code == 0;
}

bool TJOVHttpInterface::Get(const std::string &path, TKEZData *answer)
{
    return Request(TVerb::Get, path, nullptr, answer);
}

bool TJOVHttpInterface::Post(const std::string &path, TKEZData *request, TKEZData *answer)
{
    return Request(TVerb::Post, path, request, answer);
}

bool TJOVHttpInterface::Put(const std::string &path, TKEZData *request, TKEZData *answer)
{
    return Request(TVerb::Put, path, request, answer);
}

bool TJOVHttpInterface::Delete(const std::string &path, TKEZData *answer)
{
    return Request(TVerb::Delete, path, nullptr, answer);
}

// Unlike Request it does not pass the response to ParseAnswer, so the HTTP result alone decides
// success and no token is picked up.
bool TJOVHttpInterface::GetFile(const std::string &path, const std::string &filename, TKEZHTTPEvent onBegin,
                                TKEZDocDataEvent onData)
{
    ResetStatus();
    FHttp.SetURL(FSite + path);
    FHttp.SetQuery("");
    FHttp.OnDownloadBegin = std::move(onBegin);
    FHttp.OnDownloadData = std::move(onData);
    SetHeaders();
    int result = FHttp.GetFile(filename);
    if (result != 200)
        SetStatus(result, FHttp.LastError());
    FHttp.ClearHeaders();
    // The callbacks may refer to objects of the caller that end with this call, so they are
    // dropped before returning.
    FHttp.OnDownloadBegin = nullptr;
    FHttp.OnDownloadData = nullptr;
    return FStatus.code == 0;
}

// ---------------------------------------------------------------------------
// TJOVClient
// ---------------------------------------------------------------------------

TJOVClient::TJOVClient(const std::string &site, const std::string &appKey, const std::string &privateKey,
                       bool encryptData, const std::string &clientName)
    : FInterface(std::make_unique<TJOVHttpInterface>(fmt::sprintf("Mozilla/5.0 (compatible;) %s", clientName), site,
                                                     privateKey, appKey, encryptData))
{
}

// Ends the session on the service only if this client is logged in and FLogoutOnFree is set. A
// client made with cloneSession can pass false there, so that its end does not log out the client
// it shares the session with.
TJOVClient::~TJOVClient()
{
    if (FLoggedIn && FLogoutOnFree)
        TJOVClient::logout();
}

// Answers for the calling thread only; a thread that has made no call yet gets the default status.
TJOVClientStatus TJOVClient::Status() const
{
    std::lock_guard lock(FStatusLock);
    auto it = FStatuses.find(std::this_thread::get_id());
    return it == FStatuses.end() ? TJOVClientStatus() : it->second;
}

// Each thread has one entry, overwritten by its next call. FStatusLock is separate from FCS, so a
// status can be read while another thread's request is still running.
void TJOVClient::KeepStatus(const TJOVClientStatus &status)
{
    std::lock_guard lock(FStatusLock);
    FStatuses[std::this_thread::get_id()] = status;
}

// Lets a client method report a local failure, such as an unreadable file, after the exchange
// itself succeeded. It replaces the thread's whole status, including any error list.
void TJOVClient::setStatus(int code, const std::string &description)
{
    TJOVClientStatus s;
    s.code = code;
    s.description = description;
    KeepStatus(s);
}

// Exchange holds FCS for the whole request, so this and the next two getters wait until a running
// request has ended.
std::string TJOVClient::RemoteAddress()
{
    std::lock_guard lock(FCS);
    return FInterface->FRemoteAddress;
}

std::string TJOVClient::AccessToken()
{
    std::lock_guard lock(FCS);
    return FInterface->FAppAccessToken;
}

std::string TJOVClient::UserAgent()
{
    std::lock_guard lock(FCS);
    return FInterface->Http().UserAgent();
}

// Runs one interface call under FCS and keeps its status for the calling thread. The result is
// read before the lock is released; otherwise another thread's request could already have replaced
// it. Methods that hold FCS call this again through the do methods, so FCS must be a lock the same
// thread can take repeatedly.
template <typename F> bool TJOVClient::Exchange(F &&run)
{
    std::lock_guard lock(FCS);
    run();
    KeepStatus(FInterface->Status());
    return FInterface->Status().code == 0;
}

bool TJOVClient::doGet(const std::string &path, TKEZData *data)
{
    return Exchange([&] { FInterface->Get(path, data); });
}

bool TJOVClient::doPost(const std::string &path, TKEZData *request, TKEZData *answer)
{
    return Exchange([&] { FInterface->Post(path, request, answer); });
}

bool TJOVClient::doPut(const std::string &path, TKEZData *request, TKEZData *answer)
{
    return Exchange([&] { FInterface->Put(path, request, answer); });
}

bool TJOVClient::doDelete(const std::string &path, TKEZData *answer)
{
    return Exchange([&] { FInterface->Delete(path, answer); });
}

bool TJOVClient::doGetFile(const std::string &path, const std::string &filename, TKEZHTTPEvent onBegin,
                           TKEZDocDataEvent onData)
{
    // Moving the callbacks out of the captured parameters is fine because Exchange calls run
    // exactly once.
    return Exchange([&] { FInterface->GetFile(path, filename, std::move(onBegin), std::move(onData)); });
}

// The lock spans the request and the storing, so no other request slips in between with the old
// session id. On failure the previous id and FConnected stay as they were.
bool TJOVClient::getSession()
{
    std::lock_guard lock(FCS);
    TKEZData answer;
    if (!doGet("/api/session", &answer))
        return false;
    FInterface->FSessionID = answer.GetStringValue("id");
    FInterface->FRemoteAddress = answer.GetStringValue("RemoteAddress");
    FConnected = true;
    return true;
}

void TJOVClient::cloneSession(TJOVClient *client, bool logoutOnFree)
{
    if (!client)
        return;
    // Cloning a client onto itself has nothing to copy and changes only the logout flag.
    if (client != this) {
        // Takes both locks as one step, so two clients cloning each other at the same time cannot
        // deadlock.
        std::scoped_lock lock(FCS, client->FCS);
        TJOVHttpInterface &from = *client->FInterface;
        FInterface->FSessionID = from.FSessionID;
        FInterface->FRemoteAddress = from.FRemoteAddress;
        FInterface->FSecretKey = from.FSecretKey;
        FInterface->FAppAccessToken = from.FAppAccessToken;
        FConnected = client->FConnected.load();
        FLoggedIn = client->FLoggedIn.load();
        // Only the identity is copied. Email, names, password and avatar stay as they are here
        // until getAccount is called.
        FAccount.FID = client->FAccount.FID;
        FAccount.FDisplayName = client->FAccount.FDisplayName;
        FAccount.FUsername = client->FAccount.FUsername;
    }
    FLogoutOnFree = logoutOnFree;
}

// Shared end of both logins. The caller holds FCS and has already had a successful reply. The
// result is always true, so the token login can return it directly.
bool TJOVClient::StoreLogin(TKEZData &answer)
{
    FLoggedIn = true;
    FInterface->FSecretKey = answer.GetStringValue("secretKey");
    FInterface->FAppAccessToken = answer.GetStringValue("accessToken");
    TKEZData *account = answer.GetObjectValue("account");
    FAccount.FID = account->GetIntValue("id");
    FAccount.FDisplayName = account->GetStringValue("displayName");
    return true;
}

// Sends the credentials to the session address with Put. The account and FLoggedIn change only
// after the service accepts them; a refused login leaves them as they were.
bool TJOVClient::login(const std::string &username, const std::string &password, bool restrictToIP)
{
    std::lock_guard lock(FCS);
    TKEZData request, answer;
    request.SetStringValue("username", username);
    request.SetStringValue("password", password);
    request.SetBoolValue("restrictToIP", restrictToIP);
    if (!doPut("/api/session", &request, &answer))
        return false;
    StoreLogin(answer);
    FAccount.FUsername = username;
    FAccount.FPassword = password;
    return true;
}

// Here the answer supplies the id and display name, but nothing sets FUsername or FPassword, which
// keep their earlier values.
bool TJOVClient::login(const std::string &accessToken, bool restrictToIP)
{
    std::lock_guard lock(FCS);
    TKEZData request, answer;
    request.SetStringValue("accessToken", accessToken);
    request.SetBoolValue("restrictToIP", restrictToIP);
    if (!doPut("/api/session", &request, &answer))
        return false;
    return StoreLogin(answer);
}

bool TJOVClient::logout()
{
    std::lock_guard lock(FCS);
    // Must come before the clearing below, because the headers of this request still need the
    // session id and token. Its result is ignored: the local state is wiped and true returned even
    // if the service cannot be reached, though Status still shows the failure.
    doDelete("/api/session", nullptr);
    FLoggedIn = false;
    // With the id gone, the next request identifies itself by the application key again, as before
    // getSession.
    FInterface->FSessionID.clear();
    FAccount.FID = 0;
    FAccount.FDisplayName.clear();
    FInterface->FToken.clear();
    FInterface->FSecretKey.clear();
    FInterface->FAppAccessToken.clear();
    FConnected = false;
    return true;
}

namespace {

// Must run on the still empty request. The fixed keys are set afterwards, so a custom member named
// "username" cannot displace the real one. An array has no named members to merge and is skipped.
void CopyKeys(TKEZData &request, TKEZData *customData)
{
    // The custom members go first, in their order.
    if (customData && !customData->Empty() && !customData->IsArray())
        request.Assign(*customData);
}

// The account's profile keys, shared by the create and update calls.
void SetProfileKeys(TKEZData &request, const std::string &email, const std::string &firstName,
                    const std::string &lastName, int countryId, int languageId, const std::string &homepage)
{
    // Requests spell these keys in lower case, such as "country_id", whereas getAccount reads the
    // same field as "CountryID"; the two sets of names are not interchangeable.
    request.SetStringValue("email", email);
    request.SetStringValue("firstname", firstName);
    request.SetStringValue("lastname", lastName);
    request.SetIntValue("country_id", countryId);
    request.SetIntValue("language_id", languageId);
    request.SetStringValue("homepage", homepage);
}

} // namespace

// Only sends the request: the local account is not filled and nobody is logged in by it. Both
// passwords go out as given, without being compared here.
bool TJOVClient::createAccount(const std::string &username, const std::string &displayName,
                               const std::string &password, const std::string &passwordConfirm,
                               const std::string &firstName, const std::string &lastName, const std::string &email,
                               int countryId, int languageId, const std::string &homepage, TKEZData *customData)
{
    TKEZData request;
    CopyKeys(request, customData);
    request.SetStringValue("username", username);
    request.SetStringValue("displayname", displayName);
    request.SetStringValue("password", password);
    request.SetStringValue("password_confirm", passwordConfirm);
    SetProfileKeys(request, email, firstName, lastName, countryId, languageId, homepage);
    return doPost("/api/account", &request, nullptr);
}

// Sends the profile and then, if asked, brings the local avatar file into line. The other local
// account fields are not updated; getAccount does that. A false result can also come from the file
// work after the service has already accepted the change, so Status must be consulted to tell the
// cases apart.
bool TJOVClient::updateAccount(const std::string &username, const std::string &displayName,
                               const std::string &firstName, const std::string &lastName, const std::string &email,
                               int countryId, int languageId, const std::string &homepage,
                               const std::string &avatarPath, bool updateAvatar, const std::string &avatarFilename,
                               TKEZData *customData)
{
    std::lock_guard lock(FCS);
    TKEZData request, answer;
    CopyKeys(request, customData);
    request.SetStringValue("username", username);
    request.SetStringValue("displayname", displayName);
    SetProfileKeys(request, email, firstName, lastName, countryId, languageId, homepage);
    request.SetBoolValue("UpdateAvatar", updateAvatar);
    if (updateAvatar && !avatarFilename.empty()) {
        // The picture is read before anything is sent, so an unreadable file leaves the account on
        // the service unchanged.
        try {
            request.SetStringValue("AvatarFile", Base64EncodeFile(avatarFilename));
        } catch (const std::exception &e) {
            setStatus(-1, e.what());
            return false;
        }
    }
    if (!doPut("/api/account", &request, &answer))
        return false;
    if (!updateAvatar)
        return true;

    if (!FAccount.FAvatarFilename.empty()) {
        // The picture being sent may be the current avatar file itself: it is
        // still to be copied, so it stays.
        std::string old = AvatarPath(avatarPath, FAccount.FAvatarFilename);
        std::error_code ec;
        // Compares the files themselves rather than the path texts, so another spelling of the
        // same path is recognised too. If the comparison fails, for instance because the old file
        // is missing, it counts as different.
        if (!old.empty() && !(!avatarFilename.empty() && std::filesystem::equivalent(old, avatarFilename, ec)))
            std::remove(old.c_str());
    }
    std::string target = AvatarPath(avatarPath, answer.GetStringValue("AvatarFilename"));
    // Keeps the bare file name, since the folder is passed in anew on each call. It is empty when
    // the service named no usable file.
    FAccount.FAvatarFilename = target.empty() ? std::string() : PathTail(target, 0);
    // Cleared first, so a failed copy below leaves no hash belonging to the previous picture.
    FAccount.FAvatarHash.clear();
    if (!avatarFilename.empty() && !target.empty()) {
        if (!CopyFileOverwrite(avatarFilename, target)) {
            setStatus(-1, "Cannot copy the avatar picture to \"" + target + "\".");
            return false;
        }
        try {
            FAccount.FAvatarHash = MD5FileHex(target);
        } catch (const std::exception &e) {
            setStatus(-1, e.what());
            return false;
        }
    }
    return true;
}

// Refreshes the local account from the service and writes the avatar picture into avatarPath. If
// the picture cannot be written or hashed the result is false, but the profile fields and custom
// data are already the new ones.
bool TJOVClient::getAccount(const std::string &avatarPath)
{
    std::lock_guard lock(FCS);
    TKEZData answer;
    if (!doGet("/api/account", &answer))
        return false;
    FAccount.Update(answer.GetStringValue("DisplayName"), answer.GetStringValue("UserName"),
                    answer.GetStringValue("Email"), answer.GetStringValue("FirstName"),
                    answer.GetStringValue("LastName"), answer.GetStringValue("Homepage"),
                    answer.GetIntValue("CountryID"), answer.GetIntValue("LanguageID"));
    // Copies the contents into the account's own object, because answer ends with this method.
    FAccount.FCustomData->Assign(*answer.GetObjectValue("CustomData"));
    std::string name = answer.GetStringValue("AvatarFilename");
    std::string target = name.empty() ? std::string() : AvatarPath(avatarPath, name);
    FAccount.FAvatarFilename = target.empty() ? std::string() : PathTail(target, 0);
    FAccount.FAvatarHash.clear();
    if (!target.empty()) {
        try {
            // The file must be complete before it is hashed. An exception from either step leaves
            // FAvatarHash empty and replaces the successful status kept by doGet.
            Base64DecodeToFile(answer.GetStringValue("AvatarFile"), target);
            FAccount.FAvatarHash = MD5FileHex(target);
        } catch (const std::exception &e) {
            setStatus(-1, e.what());
            return false;
        }
    }
    return true;
}

// The stored password follows only once the service has agreed, so after a refusal it still
// matches the account.
bool TJOVClient::changePassword(const std::string &oldPassword, const std::string &newPassword,
                                const std::string &newPassword2)
{
    std::lock_guard lock(FCS);
    TKEZData request;
    request.SetStringValue("OldPassword", oldPassword);
    request.SetStringValue("NewPassword", newPassword);
    request.SetStringValue("NewPassword2", newPassword2);
    if (!doPut("/api/account/changePassword", &request, nullptr))
        return false;
    FAccount.FPassword = newPassword;
    return true;
}

bool TJOVClient::changeGlobalHandle(const std::string &oldHandle, const std::string &newHandle,
                                    const std::string &url)
{
    std::lock_guard lock(FCS);
    TKEZData request, answer;
    request.SetStringValue("OldHandle", oldHandle);
    request.SetStringValue("NewHandle", newHandle);
    // A given url replaces the default path but is still appended to the site address by Request,
    // so it must be a path and not a full address.
    if (!doPut(url.empty() ? "/api/account/changeGlobalHandle" : url, &request, &answer))
        return false;
    // Takes the handle from the answer instead of newHandle, so the account shows what the service
    // actually stored.
    FAccount.FDisplayName = answer.GetStringValue("GlobalHandle");
    return true;
}

} // namespace zul
