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

// The compact member names of a JSON object text, in order; empty for
// anything else. For checking the keys of a request body.
std::string KeysOf(const std::string &json);

} // namespace zul::test
