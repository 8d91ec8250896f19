// The voice libraries: a client library (sound devices, the voice
// pre-processor, connections to voice servers, channels and the clients in
// them) and a server library (virtual servers with their channels).
//
// This is a small library of our own with the calls the voice wrappers make.
// Servers and clients speak a datagram protocol over UDP: a client first
// proves its address with a cookie the server hands out (the server keeps
// nothing for a stranger and never answers with more than it was sent),
// then connects with proofs of the passwords, never the passwords. Voice
// travels as Speex frames (narrowband, wideband or ultra-wideband, as the
// channel says) of 20 ms, which the server forwards to the other clients of
// the sender's channel.
//
// Sound devices are those of the sound server (mode "PulseAudio", which
// PipeWire serves too): capture runs through speexdsp's pre-processor
// (noise suppression, echo cancelling, gain control, voice activation),
// playback mixes the other clients through a jitter buffer each, the own
// voice in local test mode and wave files. A "null" mode with one silent
// device each is there for machines without a sound server; what its
// microphone hears is given by voicesdk_SetCaptureSpeaking.
//
// Conventions:
// - Every call answers an error code, ERROR_ok (0) on success; texts for the
//   codes come from ts3client_getErrorMessage / ts3server_getGlobalErrorMessage.
// - Texts, lists and arrays handed out are allocated by the library and must
//   be given back with ts3client_freeMemory / ts3server_freeMemory.
// - Callbacks run on the library's own thread, never inside a call of the
//   caller's, and never while the library holds a lock of its own, so they
//   may call the library again.
// - The client library is initialised once per user: each successful
//   ts3client_initClientLib must be matched by one ts3client_destroyClientLib,
//   and the last one stops every connection and closes every device. The
//   server library counts its users the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zul {

using anyID = uint16_t;

// ---------------------------------------------------------------------------
// Error codes shared by both libraries.
enum : unsigned int {
    ERROR_ok = 0x0000,
    ERROR_undefined = 0x0001,
    ERROR_not_implemented = 0x0002,
    ERROR_lib_not_initialized = 0x0003,
    ERROR_parameter_invalid = 0x0004,
    ERROR_called_on_library_thread = 0x0005,

    ERROR_client_invalid_id = 0x0200,
    ERROR_client_nickname_invalid = 0x0201,

    ERROR_channel_invalid_id = 0x0300,
    ERROR_channel_name_inuse = 0x0301,
    ERROR_channel_not_empty = 0x0302,
    ERROR_channel_invalid_password = 0x0303,
    ERROR_channel_limit_reached = 0x0304,
    ERROR_channel_is_default = 0x0305,

    ERROR_server_invalid_id = 0x0400,
    ERROR_server_invalid_password = 0x0401,
    ERROR_server_maxclients_reached = 0x0402,
    ERROR_server_bind_failed = 0x0403,
    ERROR_server_invalid_keypair = 0x0404,
    ERROR_server_invalid_address = 0x0405,

    ERROR_connection_handler_invalid = 0x0700,
    ERROR_not_connected = 0x0701,
    ERROR_already_connected = 0x0702,
    ERROR_connection_failed = 0x0703,
    ERROR_connection_lost = 0x0704,
    ERROR_host_not_found = 0x0705,
    ERROR_identity_invalid = 0x0706,

    ERROR_sound_invalid_mode = 0x0900,
    ERROR_sound_invalid_device = 0x0901,
    ERROR_sound_device_not_open = 0x0902,
    ERROR_sound_file_not_found = 0x0903,
    ERROR_sound_invalid_wave = 0x0904,
    ERROR_sound_unknown_config = 0x0905,
    ERROR_sound_invalid_value = 0x0906,
};

// Connection states reported by onConnectStatusChangeEvent.
enum : int {
    STATUS_DISCONNECTED = 0,
    STATUS_CONNECTING = 1,
    STATUS_CONNECTED = 2,
    STATUS_CONNECTION_ESTABLISHING = 3,
    STATUS_CONNECTION_ESTABLISHED = 4,
};

// Talk states reported by onTalkStatusChangeEvent.
enum : int { STATUS_NOT_TALKING = 0, STATUS_TALKING = 1, STATUS_TALKING_WHILE_DISABLED = 2 };

// Visibility of a client move.
enum : int { ENTER_VISIBILITY = 0, RETAIN_VISIBILITY = 1, LEAVE_VISIBILITY = 2 };

// Variables.
enum : size_t {
    CLIENT_NICKNAME = 1,          // client variable, text
    CLIENT_INPUT_MUTED = 5,       // own client, 0 or 1
    CLIENT_INPUT_DEACTIVATED = 10 // own client, 0 or 1 (the push-to-talk gate)
};
enum : int {
    CHANNEL_NAME = 0,
    CHANNEL_PASSWORD = 3,
    CHANNEL_CODEC = 4,
    CHANNEL_CODEC_QUALITY = 5,
    CHANNEL_FLAG_SEMI_PERMANENT = 10,
};
enum : int { VIRTUALSERVER_WELCOMEMESSAGE = 2, VIRTUALSERVER_PASSWORD = 6 };

// Codecs a channel can carry.
enum : int { CODEC_SPEEX_NARROWBAND = 0, CODEC_SPEEX_WIDEBAND = 1, CODEC_SPEEX_ULTRAWIDEBAND = 2 };

// Log types: LogType_USERLOGGING hands the server library's log lines to
// onUserLoggingMessageEvent. The other types are accepted and ignored.
enum : int { LogType_NONE = 0x00, LogType_FILE = 0x01, LogType_CONSOLE = 0x02, LogType_USERLOGGING = 0x04 };

// Log levels of the server library's log lines.
enum TLogLevel : int {
    LogLevel_CRITICAL = 0,
    LogLevel_ERROR = 1,
    LogLevel_WARNING = 2,
    LogLevel_DEBUG = 3,
    LogLevel_INFO = 4,
    LogLevel_DEVEL = 5,
};

// ---------------------------------------------------------------------------
// Client library.

// The client library's callbacks: 43 entries, of which these four are
// called; every other entry must be null.
struct ClientUIFunctions {
    void (*onConnectStatusChangeEvent)(uint64_t serverConnectionHandlerID, int newStatus, unsigned int errorNumber);
    void *reserved1[8];
    void (*onClientMoveEvent)(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t oldChannelID,
                              uint64_t newChannelID, int visibility, const char *moveMessage);
    void (*onClientMoveSubscriptionEvent)(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t oldChannelID,
                                          uint64_t newChannelID, int visibility);
    void *reserved11[11];
    void (*onTalkStatusChangeEvent)(uint64_t serverConnectionHandlerID, int status, int isReceivedWhisper,
                                    anyID clientID);
    void *reserved23[20];
};
static_assert(sizeof(ClientUIFunctions) == 43 * sizeof(void *));

unsigned int ts3client_initClientLib(const ClientUIFunctions *functionPointers, const void *functionRarePointers,
                                     int usedLogTypes, const char *logFileFolder, const char *resourcesFolder);
unsigned int ts3client_destroyClientLib();
unsigned int ts3client_getClientLibVersion(char **result);
unsigned int ts3client_getErrorMessage(unsigned int errorCode, char **error);
unsigned int ts3client_freeMemory(void *pointer);

unsigned int ts3client_spawnNewServerConnectionHandler(int port, uint64_t *result);
unsigned int ts3client_createIdentity(char **result);
// defaultChannelArray: channel names from the top, ended by an empty text.
unsigned int ts3client_startConnection(uint64_t serverConnectionHandlerID, const char *identity, const char *ip,
                                       unsigned int port, const char *nickname, const char **defaultChannelArray,
                                       const char *defaultChannelPassword, const char *serverPassword);
unsigned int ts3client_stopConnection(uint64_t serverConnectionHandlerID, const char *quitMessage);
unsigned int ts3client_requestClientMove(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t newChannelID,
                                         const char *password, const char *returnCode);
unsigned int ts3client_getClientID(uint64_t serverConnectionHandlerID, anyID *result);
// A zero-terminated array of client ids.
unsigned int ts3client_getChannelClientList(uint64_t serverConnectionHandlerID, uint64_t channelID, anyID **result);
unsigned int ts3client_getClientVariableAsString(uint64_t serverConnectionHandlerID, anyID clientID, size_t flag,
                                                 char **result);
unsigned int ts3client_getChannelVariableAsInt(uint64_t serverConnectionHandlerID, uint64_t channelID, size_t flag,
                                               int *result);
// clientIDArray is ended by a zero id.
unsigned int ts3client_requestMuteClients(uint64_t serverConnectionHandlerID, const anyID *clientIDArray,
                                          const char *returnCode);
unsigned int ts3client_requestUnmuteClients(uint64_t serverConnectionHandlerID, const anyID *clientIDArray,
                                            const char *returnCode);

// Mode lists are null-terminated arrays of texts; device lists are
// null-terminated arrays of {name, id} pairs (each pair an array of two
// texts); a default device is one such pair.
unsigned int ts3client_getCaptureModeList(char ***result);
unsigned int ts3client_getPlaybackModeList(char ***result);
unsigned int ts3client_getDefaultCaptureMode(char **result);
unsigned int ts3client_getDefaultPlayBackMode(char **result);
unsigned int ts3client_getCaptureDeviceList(const char *modeID, char ****result);
unsigned int ts3client_getPlaybackDeviceList(const char *modeID, char ****result);
unsigned int ts3client_getDefaultCaptureDevice(const char *modeID, char ***result);
unsigned int ts3client_getDefaultPlaybackDevice(const char *modeID, char ***result);
unsigned int ts3client_getCurrentCaptureMode(uint64_t serverConnectionHandlerID, char **result);
unsigned int ts3client_getCurrentPlayBackMode(uint64_t serverConnectionHandlerID, char **result);
// The id of the open device.
unsigned int ts3client_getCurrentCaptureDeviceName(uint64_t serverConnectionHandlerID, char **result, int *isDefault);
unsigned int ts3client_getCurrentPlaybackDeviceName(uint64_t serverConnectionHandlerID, char **result, int *isDefault);
// Empty mode and device texts mean the default mode and its default device.
unsigned int ts3client_openCaptureDevice(uint64_t serverConnectionHandlerID, const char *modeID,
                                         const char *captureDevice);
unsigned int ts3client_openPlaybackDevice(uint64_t serverConnectionHandlerID, const char *modeID,
                                          const char *playbackDevice);
unsigned int ts3client_closeCaptureDevice(uint64_t serverConnectionHandlerID);
unsigned int ts3client_closePlaybackDevice(uint64_t serverConnectionHandlerID);
// Checks the file (RIFF/WAVE, PCM) and plays it through the open playback
// device.
unsigned int ts3client_playWaveFile(uint64_t serverConnectionHandlerID, const char *path);
// Needs an open capture device to switch on.
unsigned int ts3client_setLocalTestMode(uint64_t serverConnectionHandlerID, int status);

// Pre-processor values: "denoise", "vad", "voiceactivation_level",
// "vad_extrabuffersize", "agc", "agc_level", "agc_max_gain",
// "echo_canceling". Playback values: "volume_modifier", "volume_factor_wave".
unsigned int ts3client_setPreProcessorConfigValue(uint64_t serverConnectionHandlerID, const char *ident,
                                                  const char *value);
unsigned int ts3client_getPreProcessorConfigValue(uint64_t serverConnectionHandlerID, const char *ident,
                                                  char **result);
unsigned int ts3client_setPlaybackConfigValue(uint64_t serverConnectionHandlerID, const char *ident,
                                              const char *value);
unsigned int ts3client_getPlaybackConfigValueAsFloat(uint64_t serverConnectionHandlerID, const char *ident,
                                                     float *result);

// Own client's variables (CLIENT_INPUT_MUTED, CLIENT_INPUT_DEACTIVATED): a
// set takes effect with the next flush.
unsigned int ts3client_getClientSelfVariableAsInt(uint64_t serverConnectionHandlerID, size_t flag, int *result);
unsigned int ts3client_setClientSelfVariableAsInt(uint64_t serverConnectionHandlerID, size_t flag, int value);
unsigned int ts3client_flushClientSelfUpdates(uint64_t serverConnectionHandlerID, const char *returnCode);

// In the null mode: what the handler's microphone hears, a voice (true) or
// silence. With the
// capture device open, connected or in local test mode, this gives the talk
// status callbacks of the own client (STATUS_TALKING_WHILE_DISABLED while
// the input is deactivated or muted) and, connected, tells the clients in
// the same channel.
unsigned int voicesdk_SetCaptureSpeaking(uint64_t serverConnectionHandlerID, bool speaking);
// How many wave files the handler has played so far.
unsigned int voicesdk_GetPlayedWaveCount(uint64_t serverConnectionHandlerID, int *result);

// ---------------------------------------------------------------------------
// Server library.

// The server library's callbacks: 15 entries, of which these two are called;
// every other entry must be null.
struct ServerLibFunctions {
    void *reserved0[11];
    void (*onUserLoggingMessageEvent)(const char *logMessage, int logLevel, const char *logChannel, uint64_t logID,
                                      const char *logTime, const char *completeLogString);
    void (*onAccountingErrorEvent)(uint64_t serverID, unsigned int errorCode);
    void *reserved13[2];
};
static_assert(sizeof(ServerLibFunctions) == 15 * sizeof(void *));

unsigned int ts3server_initServerLib(const ServerLibFunctions *functionPointers, int usedLogTypes,
                                     const char *logFileFolder);
unsigned int ts3server_destroyServerLib();
unsigned int ts3server_getServerLibVersion(char **result);
unsigned int ts3server_getGlobalErrorMessage(unsigned int errorCode, char **result);
unsigned int ts3server_freeMemory(void *pointer);
unsigned int ts3server_setLogVerbosity(int logVerbosity);

// serverKeyPair: empty or null makes a new pair (read it back with
// ts3server_getVirtualServerKeyPair). The server listens on UDP
// serverIp:serverPort at once; its default channel has the id 1.
// serverMaxClients: 1 to 256.
unsigned int ts3server_createVirtualServer(unsigned int serverPort, const char *serverIp, const char *serverName,
                                           const char *serverKeyPair, unsigned int serverMaxClients,
                                           uint64_t *result);
unsigned int ts3server_getVirtualServerKeyPair(uint64_t serverID, char **result);
// The UDP port a virtual server listens on: the one it was made with, or the
// one the system chose when that was 0.
unsigned int ts3server_getVirtualServerPort(uint64_t serverID, unsigned int *result);
unsigned int ts3server_stopVirtualServer(uint64_t serverID);
// A zero-terminated array of the running virtual servers' ids.
unsigned int ts3server_getVirtualServerList(uint64_t **result);

// Channel variables are staged: on channel 0 for a channel being made
// (ts3server_flushChannelCreation makes it), on a channel's own id for a
// change (ts3server_flushChannelVariable applies it).
unsigned int ts3server_setChannelVariableAsString(uint64_t serverID, uint64_t channelID, int flag, const char *value);
unsigned int ts3server_setChannelVariableAsInt(uint64_t serverID, uint64_t channelID, int flag, int value);
unsigned int ts3server_flushChannelCreation(uint64_t serverID, uint64_t channelParentID, uint64_t *result);
unsigned int ts3server_flushChannelVariable(uint64_t serverID, uint64_t channelID);
// With force, the clients in the channel go to the default channel first.
unsigned int ts3server_channelDelete(uint64_t serverID, uint64_t channelID, int force);
unsigned int ts3server_setVirtualServerVariableAsString(uint64_t serverID, int flag, const char *value);
unsigned int ts3server_flushVirtualServerVariable(uint64_t serverID);

} // namespace zul
