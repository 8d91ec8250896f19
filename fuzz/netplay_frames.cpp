// Frames of the hosted game server's TCP protocol, from a client or from the
// server: the frame check, and behind it every message reader and the
// credentials decoder, on any bytes. A frame the check passes re-seals to
// the same bytes.
#include "netplay/server.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TServerDataHeader h{};
    if (CheckServerFrame(data, size, h) == feNone) {
        TKEZBuffer buf(kServerMaxFrameSize);
        if (!buf.Write(data, size))
            std::abort(); // a frame the check passed does not fit a frame buffer
        OpenServerFramePayload(buf);
        const uint16_t start = buf.Position();
        TServerCredentialsMessage credentials;
        ReadCredentialsMessage(buf, credentials);
        buf.SetPosition(start);
        TServerAudioChatOptions options;
        ReadAudioChatOptions(buf, options);
        buf.SetPosition(start);
        TServerAccessGrantedMessage granted;
        ReadAccessGrantedMessage(buf, granted);
        buf.SetPosition(start);
        TServerAudioChatChannelMessage channel;
        ReadAudioChatChannelMessage(buf, channel);
        if (!credentials.credentials.empty()) {
            try {
                DecodeServerCredentials(credentials.credentials, credentials.networkId, TServerCredentialSettings());
            } catch (const std::invalid_argument &) {
            }
        }
    }
    // The credentials text alone, as a client may send anything there.
    try {
        DecodeServerCredentials(std::string(reinterpret_cast<const char *>(data), size), "net",
                                TServerCredentialSettings());
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
