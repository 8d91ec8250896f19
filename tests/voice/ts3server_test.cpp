// The voice server: its key pair kept in the settings file, addresses,
// the list of running virtual servers, Stop, and the accounting-error event.
#include "tests/voice/voice_fixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace zul::test {
namespace {

// Reads in binary so that a comparison covers the exact bytes and notices any rewriting of the
// file.
std::string ReadAll(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the pair the running server uses, as the library gives it, or an empty text on failure.
// Callers compare it with a stored pair known not to be empty, so a failure cannot pass as a
// match.
std::string RunningKeyPair(const TTS3VirtualServer &vs)
{
    char *pair = nullptr;
    if (ts3server_getVirtualServerKeyPair(vs.ServerID(), &pair) != ERROR_ok)
        return "";
    std::string s = pair;
    ts3server_freeMemory(pair);
    return s;
}

TEST_F(TVoiceRig, TheKeyPairIsMadeOnceAndKeptInTheSettingsFile)
{
    StartServer();
    TMemIniFile conf(ConfFile());
    const std::string stored = conf.ReadString("AudioChat", "KeyPair");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored, RunningKeyPair(*VS));
    struct stat st{};
    ASSERT_EQ(::stat(ConfFile().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the key pair is not for other users";
    for (const std::string &line : Log.Events())
        EXPECT_EQ(line.find(stored.substr(6)), std::string::npos) << "logged: " << line;
    // VS points to a virtual server of Server, so it is cleared along with it.
    Server.reset();
    VS = nullptr;

    // Other settings in the file stay; the second run uses the stored pair
    // and writes nothing.
    {
        // The block ends the file object's life before the file's bytes are read for the
        // comparison.
        TIniFile ini(ConfFile());
        ini.WriteString("General", "StartMinimized", "1");
    }
    const std::string before = ReadAll(ConfFile());
    StartServer();
    EXPECT_EQ(RunningKeyPair(*VS), stored);
    EXPECT_EQ(ReadAll(ConfFile()), before);
}

TEST_F(TVoiceRig, ADamagedKeyPairStopsTheServerWithAnError)
{
    {
        TIniFile ini(ConfFile());
        ini.WriteString("AudioChat", "KeyPair", "not a key pair");
    }
    TTS3Server server(new TIniFile(ConfFile()), "", {}, true);
    ASSERT_TRUE(server.Initialize());
    try {
        // Initialize does not look at the stored pair; the error comes when a virtual server is
        // made.
        server.CreateVirtualServer(FreeUdpPort(), "127.0.0.1", "x", "AudioChat", 32);
        // FAIL returns from the test and throws nothing, so the catch below cannot hide it.
        FAIL() << "no exception";
    } catch (const EVoiceServerError &e) {
        EXPECT_STREQ(e.what(), "Error creating virtual server: invalid key pair (#1028)");
    }
    // The failed attempt leaves no entry in the list, and the damaged text stays in the file
    // instead of being replaced by a new pair.
    EXPECT_TRUE(server.VirtualServers().empty());
    EXPECT_EQ(TMemIniFile(ConfFile()).ReadString("AudioChat", "KeyPair"), "not a key pair");
}

TEST_F(TVoiceRig, ShortAddressesMeanEveryLocalAddress)
{
    TTS3Server server(new TMemIniFile(), "", {}, true);
    ASSERT_TRUE(server.Initialize()) << server.LastError();
    EXPECT_FALSE(server.Version().empty());
    EXPECT_TRUE(server.ServerList().empty());

    for (const char *address : {"", "1.2.3"}) {
        TTS3VirtualServer *vs = server.CreateVirtualServer(FreeUdpPort(), address, "x", "AudioChat", 32);
        EXPECT_EQ(vs->ServerIP(), "0.0.0.0") << address;
        EXPECT_TRUE(vs->Created());
    }
    // Indexes start at 0 in order of creation. One past the end or a negative index gives null,
    // not an exception.
    EXPECT_EQ(server.GetVirtualServer(1)->ServerIndex(), 1u);
    EXPECT_EQ(server.GetVirtualServer(2), nullptr);
    EXPECT_EQ(server.GetVirtualServer(-1), nullptr);
    EXPECT_EQ(server.ServerList(), (std::vector<std::string>{std::to_string(server.GetVirtualServer(0)->ServerID()),
                                                             std::to_string(server.GetVirtualServer(1)->ServerID())}));
    // 1.2.3.4 is taken as it is; this machine has no such address.
    try {
        server.CreateVirtualServer(FreeUdpPort(), "1.2.3.4", "x", "AudioChat", 32);
        FAIL() << "bound to 1.2.3.4";
    } catch (const EVoiceServerError &e) {
        EXPECT_STREQ(e.what(), "Error creating virtual server: unable to bind the server port (#1027)");
    }
}

// A profile without a voice port: the system picks one, and the port the
// server reports (the one the relay announces to the players) is the one
// clients reach it on.
TEST_F(TVoiceRig, PortZeroListensOnAChosenPortAndReportsIt)
{
    Server = std::make_unique<TTS3Server>(new TIniFile(ConfFile()), "", std::vector<int>{}, true);
    ASSERT_TRUE(Server->Initialize()) << Server->LastError();
    // Port 0 leaves the choice to the system.
    VS = Server->CreateVirtualServer(0, "127.0.0.1", "x", "AudioChat", 32);
    ASSERT_TRUE(VS && VS->Created());
    // Must be the port really bound, not the 0 that was asked for; the connection below proves
    // that it can be reached.
    Port = static_cast<int>(VS->ServerPort());
    ASSERT_NE(Port, 0);
    auto c = MakeClient("a");
    ConnectAndWait(*c, "a");
}

TEST_F(TVoiceRig, AFailedStopChangesNothing)
{
    StartServer();
    const uint64_t id = VS->ServerID();
    // Goes straight to the library, so VS still believes that it is running.
    ASSERT_EQ(ts3server_stopVirtualServer(id), ERROR_ok);  // stopped behind its back
    // The library no longer knows the id, so Stop fails and VS keeps its id and its created state.
    // ServerList is already empty, so it does not follow what VS believes.
    EXPECT_FALSE(VS->Stop());
    EXPECT_EQ(VS->ServerID(), id);
    EXPECT_TRUE(VS->Created());
    EXPECT_TRUE(Server->ServerList().empty());
}

TEST_F(TVoiceRig, AccountingErrorsNameTheirVirtualServerOrNone)
{
    StartServer();
    std::vector<std::string> seen;
    Server->OnAccountingErrorEvent = [&](TTS3Server *, TTS3VirtualServer *vs, uint64_t id, uint32_t code,
                                         const std::string &msg) {
        seen.push_back((vs ? "server " : "none ") + std::to_string(id) + " " + std::to_string(code) + " " + msg);
    };
    TS3ServerAccountingErrorCallback(VS->ServerID(), ERROR_server_maxclients_reached);
    // No virtual server has this id. The event still fires with the id and the text, but with a
    // null server, so a handler must check the pointer.
    TS3ServerAccountingErrorCallback(VS->ServerID() + 100, ERROR_undefined);
    TS3ServerAccountingErrorCallback(VS->ServerID(), 0xFFFF);  // no text: nothing
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "server " + std::to_string(VS->ServerID()) + " 1026 server is full",
                        "none " + std::to_string(VS->ServerID() + 100) + " 1 undefined error"}));
}

} // namespace
} // namespace zul::test
