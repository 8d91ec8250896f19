#include "netplay/server.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZData.h"
#include "foundation/base64.h"
#include "foundation/rsamd5.h"

#include <algorithm>
#include <cstring>

namespace zul {

// ---------------------------------------------------------------------------
// Frames

void BeginServerFrame(TKEZBuffer& buf, uint16_t msgId, int64_t clientId)
{
    buf.Clear();
    buf.WriteUInt16(msgId);
    buf.WriteUInt16(0);
    buf.WriteUInt64(static_cast<uint64_t>(clientId));
}

bool SealServerFrame(TKEZBuffer& buf)
{
    const int total = buf.Size() + kServerCRCSize;
    if (buf.Size() < kServerHeaderSize || total > buf.MaxSize() || total > kServerMaxFrameSize)
        return false;
    uint8_t* p = buf.Buffer();
    p[kServerSizeFieldPos] = static_cast<uint8_t>(total);
    p[kServerSizeFieldPos + 1] = static_cast<uint8_t>(total >> 8);
    const uint32_t crc = Crc32(p, buf.Size());
    buf.SetPosition(buf.Size());
    buf.WriteUInt32(crc);
    return true;
}

TServerFrameError CheckServerFrame(const uint8_t* data, size_t count, TServerDataHeader& h)
{
    if (count < static_cast<size_t>(kServerHeaderSize))
        return feShortHeader;
    const size_t size = static_cast<size_t>(data[2] | (data[3] << 8));
    const bool sizeBad = size < static_cast<size_t>(kServerMinFrameSize) ||
                         size > static_cast<size_t>(kServerMaxFrameSize) || size != count;
    bool crcBad = true;
    if (count >= static_cast<size_t>(kServerMinFrameSize)) {
        const uint8_t* t = data + count - kServerCRCSize;
        const uint32_t sent = uint32_t{t[0]} | (uint32_t{t[1]} << 8) | (uint32_t{t[2]} << 16) | (uint32_t{t[3]} << 24);
        crcBad = Crc32(data, count - kServerCRCSize) != sent;
    }
    if (sizeBad && crcBad)
        return feSizeAndCRC;
    if (sizeBad)
        return feSizeMismatch;
    if (crcBad)
        return feCRC;
    h.msgId = static_cast<uint16_t>(data[0] | (data[1] << 8));
    h.size = static_cast<uint16_t>(size);
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i)
        id = (id << 8) | data[4 + i];
    h.clientId = static_cast<int64_t>(id);
    return feNone;
}

void OpenServerFramePayload(TKEZBuffer& buf)
{
    const int size = buf.Size();
    buf.SetSize(static_cast<uint16_t>(size >= kServerMinFrameSize ? size - kServerCRCSize : kServerHeaderSize));
    buf.SetPosition(static_cast<uint16_t>(std::min<int>(kServerHeaderSize, buf.Size())));
}

// ---------------------------------------------------------------------------
// Payloads

void WriteClientTypeMessage(TKEZBuffer& buf, uint8_t softwareId)
{
    buf.WriteUInt8(softwareId);
}

void WriteAudioChatOptions(TKEZBuffer& buf, const TServerAudioChatOptions& options)
{
    buf.WriteBool(options.enabled);
    buf.WriteInt32(options.codec);
    buf.WriteInt32(options.codecQuality);
}

bool ReadAudioChatOptions(TKEZBuffer& buf, TServerAudioChatOptions& options)
{
    options.enabled = buf.ReadUInt8() != 0;
    options.codec = buf.ReadInt32();
    options.codecQuality = buf.ReadInt32();
    return !buf.Failed();
}

void WriteCredentialsMessage(TKEZBuffer& buf, const TServerCredentialsMessage& msg)
{
    buf.WriteAnsiString(msg.networkId);
    buf.WriteAnsiString(msg.credentials);
    WriteAudioChatOptions(buf, msg.audioChatOptions);
    buf.WriteInt32(msg.gameServerId);
    buf.WriteInt16(msg.maxNodes);
}

bool ReadCredentialsMessage(TKEZBuffer& buf, TServerCredentialsMessage& msg)
{
    msg.networkId = buf.ReadAnsiString();
    msg.credentials = buf.ReadAnsiString();
    ReadAudioChatOptions(buf, msg.audioChatOptions);
    msg.gameServerId = buf.ReadInt32();
    msg.maxNodes = buf.ReadInt16();
    return !buf.Failed();
}

void WriteAccessGrantedMessage(TKEZBuffer& buf, uint16_t relayPort, uint32_t clientHost, uint16_t clientPort,
                               const std::string& welcomeText)
{
    buf.WriteUInt16(relayPort);
    buf.Write(&clientHost, 4);
    buf.WriteUInt16(clientPort);
    buf.WriteAnsiString(welcomeText.empty() ? std::string() : Base64Encode(welcomeText));
}

bool ReadAccessGrantedMessage(TKEZBuffer& buf, TServerAccessGrantedMessage& msg)
{
    msg.relayPort = buf.ReadUInt16();
    uint32_t host = 0;
    if (buf.Read(&host, 4))
        msg.clientHost = host;
    msg.clientPort = buf.ReadUInt16();
    msg.welcomeMessage = buf.ReadAnsiString();
    return !buf.Failed();
}

void WriteAudioChatChannelMessage(TKEZBuffer& buf, uint64_t channelId, uint16_t port)
{
    buf.WriteUInt64(channelId);
    buf.WriteUInt16(port);
}

bool ReadAudioChatChannelMessage(TKEZBuffer& buf, TServerAudioChatChannelMessage& msg)
{
    msg.channelId = buf.ReadUInt64();
    msg.port = buf.ReadUInt16();
    return !buf.Failed();
}

// ---------------------------------------------------------------------------
// Credentials

std::string ServerClientOSName(int os)
{
    switch (os) {
    case osWindows:
        return "Windows";
    case osLinux:
        return "Linux";
    case osMacOS:
        return "MacOS";
    default:
        return "";
    }
}

std::string ServerCredentialsKey(const TServerCredentialSettings& settings, const std::string& networkId)
{
    return MD5Hex(settings.Salt + networkId);
}

std::string ServerCredentialsJSON(const TServerCredentials& c)
{
    TKEZData d;
    d.SetStringValue("User", c.User);
    d.SetStringValue("Password", c.Password);
    d.SetStringValue("Name", c.Name);
    d.SetStringValue("Country", c.Country);
    d.SetStringValue("Game", c.Game);
    d.SetIntValue("OS", c.OS);
    d.SetIntValue("UserID", c.UserID);
    return d.AsJSON();
}

std::string EncodeServerCredentials(const TServerCredentials& credentials, const std::string& networkId,
                                    const TServerCredentialSettings& settings)
{
    const std::string hex =
        AESEncryptToHex(ServerCredentialsJSON(credentials), ServerCredentialsKey(settings, networkId), settings.IV);
    return Base64Encode(hex);
}

TServerCredentials DecodeServerCredentials(const std::string& text, const std::string& networkId,
                                           const TServerCredentialSettings& settings)
{
    const std::string json =
        AESDecryptFromHex(Base64Decode(text), ServerCredentialsKey(settings, networkId), settings.IV);
    TKEZData d(json);
    TServerCredentials c;
    c.User = d.GetStringValue("User");
    c.Password = d.GetStringValue("Password");
    c.Name = d.GetStringValue("Name");
    c.Country = d.GetStringValue("Country");
    c.Game = d.GetStringValue("Game");
    c.OS = d.GetIntValue("OS");
    c.UserID = d.GetIntValue("UserID");
    return c;
}

} // namespace zul
