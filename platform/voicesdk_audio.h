// The sound side of the voice client library: the machine's sound server
// (PulseAudio, which PipeWire serves too) with its capture and playback
// devices, the voice pre-processor (noise suppression, echo cancelling,
// automatic gain, voice activation), the three Speex codecs and the
// playback mixer with a jitter buffer for each talking client.
// Not for use outside platform/voicesdk*.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul::voicesdk {

// The mode name of the sound server.
inline constexpr char kPulseMode[] = "PulseAudio";

// Everything runs at one rate with 20 ms frames; the narrowband and
// wideband codecs are resampled to and from it.
inline constexpr int kRate = 32000;
inline constexpr int kFrame = kRate / 50;

struct TSoundDevice {
    std::string id, name;
};

// The sound server's devices (capture: its sources, monitors included;
// playback: its sinks) and its default device id. False when no sound
// server answers; no server is ever started for it.
bool ListSoundDevices(bool capture, std::vector<TSoundDevice> &devices, std::string &defaultId);
bool SoundServerReachable();

// The pre-processor's values, as the wrapper sets them.
struct TPreProcessorValues {
    bool denoise = true, vad = true, agc = true, echo = false;
    int vadLevel = -10;        // dB, -50..50
    int vadExtraFrames = 2;    // frames of voice kept after the voice stops
    int agcLevel = 16000;      // target amplitude
    int agcMaxGain = 30;       // dB
};

// What one captured frame gave.
struct TCapturedFrame {
    std::vector<int16_t> pcm;  // processed, kFrame samples
    bool voice = false;        // voice activation says voice (with its extra frames)
};

// A Speex encoder or decoder for one codec (0 narrowband, 1 wideband,
// 2 ultra-wideband), fed and giving kFrame samples at kRate.
class TSpeexEncoder {
public:
    TSpeexEncoder(int codec, int quality);
    ~TSpeexEncoder();
    TSpeexEncoder(const TSpeexEncoder &) = delete;
    TSpeexEncoder &operator=(const TSpeexEncoder &) = delete;
    int Codec() const { return FCodec; }
    int Quality() const { return FQuality; }
    std::vector<uint8_t> Encode(const int16_t *pcm);

private:
    int FCodec, FQuality, FCodecFrame = 0;
    void *FState = nullptr;
    void *FBits = nullptr;
    void *FResampler = nullptr;
};

class TSpeexDecoder {
public:
    explicit TSpeexDecoder(int codec);
    ~TSpeexDecoder();
    TSpeexDecoder(const TSpeexDecoder &) = delete;
    TSpeexDecoder &operator=(const TSpeexDecoder &) = delete;
    int Codec() const { return FCodec; }
    // data null: a lost frame, concealed.
    void Decode(const uint8_t *data, size_t size, int16_t *pcm);

private:
    int FCodec, FCodecFrame = 0;
    void *FState = nullptr;
    void *FBits = nullptr;
    void *FResampler = nullptr;
};

// One open device's thread. Capture calls onFrame with every processed
// frame; playback asks the mixer for every frame it writes. Opening fails
// when the sound server refuses the stream.
class TSoundStream {
public:
    ~TSoundStream();
    static std::unique_ptr<TSoundStream> OpenCapture(const std::string &device,
                                                     std::function<void(const int16_t *)> onFrame, int &error);
    static std::unique_ptr<TSoundStream> OpenPlayback(const std::string &device,
                                                      std::function<void(int16_t *)> fill, int &error);

private:
    TSoundStream() = default;
    void Run();
    void *FStream = nullptr;
    bool FCapture = false;
    std::function<void(const int16_t *)> FOnFrame;
    std::function<void(int16_t *)> FFill;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The pre-processor of one handler's capture; used by the capture thread.
class TPreProcessor {
public:
    TPreProcessor();
    ~TPreProcessor();
    TPreProcessor(const TPreProcessor &) = delete;
    TPreProcessor &operator=(const TPreProcessor &) = delete;
    // Applies changed values, then processes one frame; echoRef is the
    // frame last played (null when nothing plays).
    TCapturedFrame Process(const int16_t *in, const int16_t *echoRef, const TPreProcessorValues &values);

private:
    void Apply(const TPreProcessorValues &values);
    void *FState = nullptr;
    void *FEcho = nullptr;
    TPreProcessorValues FValues;
    bool FApplied = false;
    int FHangover = 0;
};

// The playback mixer of one handler: the other clients' voice through
// their jitter buffers, the own voice in local test mode and wave files.
class TMixer {
public:
    TMixer();
    ~TMixer();
    TMixer(const TMixer &) = delete;
    TMixer &operator=(const TMixer &) = delete;

    void PushVoice(uint16_t client, uint32_t seq, int codec, const uint8_t *data, size_t size);
    void PushLocal(const int16_t *pcm);
    void PushWave(std::vector<int16_t> pcm);
    void DropClient(uint16_t client);
    void SetVoiceGainDb(double db);
    void SetWaveGainDb(double db);
    // One frame for the playback device; the same frame is kept as the echo
    // canceller's reference.
    void Fill(int16_t *out);
    // The frame last played, for the echo canceller; false before any.
    bool LastPlayed(int16_t *out);

private:
    struct TSource;
    std::mutex FLock;
    std::map<uint16_t, std::unique_ptr<TSource>> FSources;
    std::vector<int16_t> FLocal, FWave, FLast;
    double FVoiceGain = 1.0, FWaveGain = 1.0;
};

// The frames the mixers of all handlers have concealed since the library
// was loaded: a talker's next frame had not come (late or lost) when its
// turn to play came.
uint64_t ConcealedFrames();

// A wave file (PCM, 8 to 32 bits, any rate and channel count) as mono
// samples at kRate; false when it cannot be read.
bool ReadWaveFile(const std::string &path, std::vector<int16_t> &pcm);

} // namespace zul::voicesdk
