// A voice server on 127.0.0.1 and voice clients whose events are written
// into one event log as "<client>:<event>" lines.
#pragma once

#include "platform/ini.h"
#include "tests/support/free_udp_port.h"
#include "tests/support/eventlog.h"
#include "tests/support/temp_dir.h"
#include "voice/ts3client.h"
#include "voice/ts3server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zul::test {

// The log is declared before the server and so destroyed after it, which matters because the
// server's callback writes into it. A test calls StartServer first, since clients connect to the
// port chosen there.
class TVoiceRig : public ::testing::Test {
protected:
    TTempFolder Dir;
    TEventLog Log;
    std::unique_ptr<TTS3Server> Server;
    TTS3VirtualServer *VS = nullptr;
    int Port = 0;

    std::string ConfFile() const { return Dir.File("zulclient.conf"); }

    // A voice server with one virtual server on a free port of 127.0.0.1.
    void StartServer()
    {
        Server = std::make_unique<TTS3Server>(new TIniFile(ConfFile()), "", std::vector<int>{LogType_USERLOGGING},
                                              true);
        // Set before Initialize, so messages logged during start-up are caught too.
        Server->OnUserLoggingMessageEvent = [this](TTS3Server *, const std::string &msg, TLogLevel, const std::string &,
                                                   uint64_t, const std::string &, const std::string &) {
            Log.Add("server:" + msg);
        };
        ASSERT_TRUE(Server->Initialize()) << Server->LastError();
        // A port that was free when asked for can be taken before the server binds it, so up to
        // five attempts are made, each with a new port. If all of them fail, VS stays null and the
        // assertion below reports it.
        for (int attempt = 0; attempt < 5 && !VS; ++attempt) {
            Port = FreeUdpPort();
            try {
                VS = Server->CreateVirtualServer(Port, "127.0.0.1", "ZULLocalAudioChatServer-test", "AudioChat", 32);
            } catch (const EVoiceServerError &) {
                VS = nullptr;  // the port was taken meanwhile
            }
        }
        ASSERT_TRUE(VS && VS->Created());
    }

    std::unique_ptr<TTS3Client> MakeClient(const std::string &name)
    {
        auto c = std::make_unique<TTS3Client>(name, "", std::vector<int>{}, "");
        // Each handler keeps its own copy of this helper, with the client's name and a pointer to
        // the fixture. A client must therefore not outlive the fixture.
        auto add = [this, name](const std::string &what) { Log.Add(name + ":" + what); };
        c->OnConnecting = [add](TTS3Client *) { add("connecting"); };
        c->OnConnected = [add](TTS3Client *) { add("connected"); };
        c->OnConnectionEstablishing = [add](TTS3Client *) { add("establishing"); };
        c->OnConnectionEstablished = [add](TTS3Client *) { add("established"); };
        c->OnDisconnected = [add](TTS3Client *) { add("disconnected"); };
        c->OnMove = [add](TTS3Client *, anyID, uint64_t from, uint64_t to, int visibility, const std::string &,
                          const std::string &who) {
            // Gives lines such as "Alice:move Bob 0->1 vis0": the client that reports, then the
            // one that moved. Tests compare the whole text, so changing the format breaks them.
            add("move " + who + " " + std::to_string(from) + "->" + std::to_string(to) + " vis" +
                std::to_string(visibility));
        };
        c->OnTalkStatusChange = [add](TTS3Client *, int status, int, anyID, const std::string &who) {
            add("talk " + who + " " + std::to_string(status));
        };
        // EXPECT is used because ASSERT needs a function returning void; the client is returned
        // even when this fails.
        EXPECT_TRUE(c->Initialize()) << c->LastError();
        return c;
    }

    // Connects and waits until the connection is established.
    void ConnectAndWait(TTS3Client &c, const std::string &name, const std::string &channel = "")
    {
        // The server password is passed empty, so this only suits a server without one.
        ASSERT_TRUE(c.Connect("127.0.0.1", Port, "", channel, "")) << c.LastError();
        ASSERT_TRUE(Log.WaitForEvent(name + ":established")) << Dump();
    }

    // Streamed into failed assertions, and built only when one fails.
    std::string Dump() const
    {
        std::string s;
        for (const std::string &e : Log.Events())
            s += e + "\n";
        return s;
    }
};

} // namespace zul::test
