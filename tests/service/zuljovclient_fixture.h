// The API client against the stand-in service over HTTPS, with every
// endpoint answering success and a program folder of its own.
#pragma once

#include "service/zuljovclient.h"
#include "tests/support/fake_clientlauncher.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zul::test {

inline const std::string kTestAppKey = "00112233445566778899aabbccddeeff";
inline const std::string kTestPrivateKey = "ffeeddccbbaa99887766554433221100";

class TProbeZULClient : public TZULJOVClient {
public:
    using TZULJOVClient::TZULJOVClient;
    using TZULJOVClient::QueryPath;
};

class ZULClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        client = std::make_unique<TProbeZULClient>(svc.BaseURL(), "3.1.0", kTestAppKey, kTestPrivateKey);
        client->SetProgramDir(dir.Path());
        client->SetLauncherFactory(&launcher);
    }
    void TearDown() override
    {
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // Writes a file under the program folder, making its folders.
    std::string WriteProgramFile(const std::string &relative, const std::string &text)
    {
        std::string path = dir.File(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TKEZData data(text);
        data.SaveJSONToFile(path);
        return path;
    }

    // The method, path and query of the last request, as "PUT /a?b=c".
    std::string LastCall() const
    {
        TRecordedRequest r = svc.LastRequest();
        return r.Method + " " + r.Path + (r.Query.empty() ? "" : "?" + r.Query);
    }

    TStandinService svc;
    TTempFolder dir;
    TFakeClientLauncherFactory launcher;
    std::unique_ptr<TProbeZULClient> client;
};

} // namespace zul::test
