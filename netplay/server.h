// The hosted server's TCP login protocol and the hosted server itself.
//
// A frame is a 12-byte header (message id, total length, client id), the
// payload and a CRC-32 trailer over everything before it; integers are
// little-endian, strings single-byte and zero-terminated, frames 16 to 1024
// bytes. The builders below write into a frame buffer; the parsers read a
// received frame and never past its end.
#pragma once

#include "foundation/KEZBuffer.h"

#include <cstdint>
#include <string>

namespace zul {

// ---------------------------------------------------------------------------
// Frames

#pragma pack(push, 1)
struct TServerDataHeader {
    uint16_t msgId;
    uint16_t size;
    int64_t clientId;
};
#pragma pack(pop)
static_assert(sizeof(TServerDataHeader) == 12);

inline constexpr int kServerHeaderSize = 12;
inline constexpr int kServerCRCSize = 4;
inline constexpr int kServerMinFrameSize = kServerHeaderSize + kServerCRCSize;
inline constexpr int kServerMaxFrameSize = 1024;
// The frame buffers' length field sits at this offset.
inline constexpr int kServerSizeFieldPos = 2;
// The software id of this client in message 104.
inline constexpr uint8_t kZULSoftwareId = '$';

// Message ids.
enum TServerMessageId : uint16_t {
    // client to server
    smCredentials = 103,
    smClientType = 104,
    // server to client
    smSendCredentials = 100,
    smAccessGranted = 200,
    smAccessDenied = 201,
    smLoginsRefused = 203,
    smServerFull = 300,
    smAudioChatChannel = 400,
    // both ways
    smKeepAlive = 0xFFFF,
};

// The voice options of message 103: 9 bytes, packed.
struct TServerAudioChatOptions {
    bool enabled = false;
    int32_t codec = 0;
    int32_t codecQuality = 0;
};
inline constexpr int kServerAudioChatOptionsSize = 9;

// Starts a frame: clears the buffer and writes the header (the length is
// filled in when the frame is sealed or sent).
void BeginServerFrame(TKEZBuffer& buf, uint16_t msgId, int64_t clientId);
// Stores the total length (CRC included) at offset 2 and appends the CRC-32:
// the frame as it goes on the wire. False when it does not fit.
bool SealServerFrame(TKEZBuffer& buf);

// Why a received frame was refused.
enum TServerFrameError {
    feNone,
    feShortHeader,  // fewer than 12 bytes
    feSizeMismatch, // length field outside 16..1024 or not the bytes received
    feCRC,          // trailer is not the CRC-32 of the rest
    feSizeAndCRC,
};

// Checks a received frame of count bytes at data: length field and CRC.
// On success h holds the header.
TServerFrameError CheckServerFrame(const uint8_t* data, size_t count, TServerDataHeader& h);
// Makes a received, checked frame readable as payload: Size drops the CRC
// trailer and Position is the first payload byte, so payload reads fail
// (TKEZBuffer::Failed) rather than run into the trailer or past the frame.
void OpenServerFramePayload(TKEZBuffer& buf);

// ---------------------------------------------------------------------------
// Payloads, client to server

struct TServerCredentialsMessage {
    std::string networkId;
    std::string credentials; // the encoded credentials text
    TServerAudioChatOptions audioChatOptions;
    int32_t gameServerId = 0;
    int16_t maxNodes = 0;
};

// 104: the software id byte.
void WriteClientTypeMessage(TKEZBuffer& buf, uint8_t softwareId = kZULSoftwareId);
// 103.
void WriteCredentialsMessage(TKEZBuffer& buf, const TServerCredentialsMessage& msg);
bool ReadCredentialsMessage(TKEZBuffer& buf, TServerCredentialsMessage& msg);
void WriteAudioChatOptions(TKEZBuffer& buf, const TServerAudioChatOptions& options);
bool ReadAudioChatOptions(TKEZBuffer& buf, TServerAudioChatOptions& options);

// ---------------------------------------------------------------------------
// Payloads, server to client

struct TServerAccessGrantedMessage {
    uint16_t relayPort = 0;
    // The client's address as the server sees its TCP connection: the IPv4
    // address in network order and the port number.
    uint32_t clientHost = 0;
    uint16_t clientPort = 0;
    // Base64 of the welcome text; empty without one.
    std::string welcomeMessage;
};

struct TServerAudioChatChannelMessage {
    uint64_t channelId = 0;
    uint16_t port = 0;
};

// 200. The welcome text is given as the plain text and sent Base64-encoded.
void WriteAccessGrantedMessage(TKEZBuffer& buf, uint16_t relayPort, uint32_t clientHost, uint16_t clientPort,
                               const std::string& welcomeText);
bool ReadAccessGrantedMessage(TKEZBuffer& buf, TServerAccessGrantedMessage& msg);
// 400.
void WriteAudioChatChannelMessage(TKEZBuffer& buf, uint64_t channelId, uint16_t port);
bool ReadAudioChatChannelMessage(TKEZBuffer& buf, TServerAudioChatChannelMessage& msg);

// ---------------------------------------------------------------------------
// Credentials

// The values every client and server must share. They are settings so a
// deployment can change them together; the defaults are the ones in use.
struct TServerCredentialSettings {
    std::string UserName = "zulnet";
    std::string Salt = "Q7mK2vX9pL4tR8wZ1cN6bH3jF5dS0gYa";
    std::string IV = "3f9a1c7e5b2d8f4a6c0e9b1d7a3f5c8e";
};

// The operating system codes of the credentials.
enum TServerClientOS { osWindows = 1, osLinux = 2, osMacOS = 3 };
// "Windows", "Linux", "MacOS"; empty for any other code.
std::string ServerClientOSName(int os);

struct TServerCredentials {
    std::string User;
    std::string Password;
    std::string Name;
    std::string Country;
    std::string Game;
    int32_t OS = osWindows;
    int32_t UserID = 0;
};

// The AES key of a network: MD5 hex of the salt followed by the network id.
std::string ServerCredentialsKey(const TServerCredentialSettings& settings, const std::string& networkId);
// The compact JSON of the credentials (keys in protocol order).
std::string ServerCredentialsJSON(const TServerCredentials& credentials);
// JSON, encrypted to hex with the network's key, then Base64 (76-character
// lines broken by CR LF).
std::string EncodeServerCredentials(const TServerCredentials& credentials, const std::string& networkId,
                                    const TServerCredentialSettings& settings);
// The reverse. Text under a wrong key reads as empty fields; text that is not
// hexadecimal after decoding raises std::invalid_argument.
TServerCredentials DecodeServerCredentials(const std::string& text, const std::string& networkId,
                                           const TServerCredentialSettings& settings);

} // namespace zul
