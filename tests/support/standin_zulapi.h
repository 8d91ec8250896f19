// Answers of the service's own API ("/api/zul/...") for the stand-in
// service: the envelope of a success and of a refusal, and sample documents
// shaped as the service sends them.
//
//   svc.AnswerJSON("GET", "/api/zul/countries", zul::test::ZulOk(R"("Countries":[...])"));
//   svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", zul::test::ZulFail(2063, "Room not available"));
#pragma once

#include "tests/support/standin_service.h"

#include <string>
#include <string_view>

namespace zul::test {

// {"status":{"code":0,"description":""}} with the payload members after it
// (members: JSON object members without the braces, may be empty).
std::string ZulOk(std::string_view members = {});
// {"status":{"code":code,"description":description}}: a refusal with HTTP 200.
std::string ZulFail(int code, std::string_view description);

// Registers a success answer for every endpoint of the service API that
// the client calls, each shaped as the service answers it, with small sample
// payloads (see the .cpp). Tests replace single answers with AnswerJSON.
void AddZulAPIEndpoints(TStandinService &svc);

// --- Session, account, data files and update check ------------------------
// The session and account calls of a login (account 7, display name "Zoë",
// user "zoe" with password "pw"; other credentials are refused with 1001
// "Invalid username or password."), the user, the managed data lists
// (games, servers, countries, languages, with "nothing newer") and an update
// check that finds no update. displayName replaces "Zoë" (the chat server
// of the stand-in program takes only ASCII nicknames).
void AddLifeCycleEndpoints(TStandinService &svc, const std::string &displayName = "Zo\u00eb");
// The update service's answer: Base64 of an [Update] section.
std::string UpdateAnswer(int returnCode, const std::string &url = "", const std::string &fileName = "");
// --------------------------------------------------------------------------

// --- Account page ----------------------------------------------------------
// The account calls of the account tab: PUT "/api/account" (accepted; an
// "email" of "taken@example.com" is refused with 1050 and two errors) and
// PUT "/api/account/changePassword" (accepted when "OldPassword" is "pw",
// else refused with 1051 "Old password is incorrect.").
void AddAccountPageEndpoints(TStandinService &svc);
// --------------------------------------------------------------------------

// The compact member names of a JSON object text, in order; empty for
// anything else. For checking the keys of a request body.
std::string KeysOf(const std::string &json);

} // namespace zul::test
