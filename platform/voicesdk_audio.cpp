// The voice client library's sound: the sound server, the pre-processor,
// the codecs and the playback mixer.
#include "platform/voicesdk_audio.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <speex/speex.h>
#include <speex/speex_echo.h>
#include <speex/speex_jitter.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

namespace zul::voicesdk {
namespace {

// Both codec constructors clamp their codec to 0 to 2 first, so the fall-through to ultra-wideband
// only ever sees codec 2 there. The mode picked here must match the rate from RateOf.
const SpeexMode *ModeOf(int codec)
{
    return speex_lib_get_mode(codec == 0 ? SPEEX_MODEID_NB : codec == 1 ? SPEEX_MODEID_WB : SPEEX_MODEID_UWB);
}

// The resamplers are built from these rates while the frame size comes from the mode. A 20 ms
// frame is 160, 320 or 640 samples at them.
int RateOf(int codec) { return codec == 0 ? 8000 : codec == 1 ? 16000 : 32000; }

// Saturates instead of wrapping round, so a sum of 40000 becomes 32767. A fraction is cut off
// towards zero.
int16_t Clip(double v)
{
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Resamples with a speexdsp resampler (null: the rates are equal).
void Resample(void *resampler, const int16_t *in, uint32_t inLen, int16_t *out, uint32_t outLen)
{
    if (!resampler) {
        std::memcpy(out, in, std::min(inLen, outLen) * sizeof(int16_t));
        return;
    }
    // Both counts go in as the space available and come back as the samples read and written. The
    // resampler keeps history between calls, so each running stream needs one of its own.
    spx_uint32_t i = inLen, o = outLen;
    speex_resampler_process_int(static_cast<SpeexResamplerState *>(resampler), 0, in, &i, out, &o);
    // A resampler may give fewer samples than asked for, for instance while its filter fills. The
    // rest becomes silence so that callers can use the whole buffer.
    if (o < outLen)
        std::fill(out + o, out + outLen, 0);
}

void *NewResampler(int from, int to)
{
    // Null is how equal rates are told to Resample, which then copies, and to FreeResampler, which
    // does nothing.
    if (from == to)
        return nullptr;
    int err = 0;
    return speex_resampler_init(1, static_cast<spx_uint32_t>(from), static_cast<spx_uint32_t>(to), 4, &err);
}

void FreeResampler(void *r)
{
    if (r)
        speex_resampler_destroy(static_cast<SpeexResamplerState *>(r));
}

// ---------------------------------------------------------------------------
// Sound server queries, on a main loop of their own that lives for one
// query. No server is started for them.

struct TQuery {
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Set by the state callback and watched by RunUntil, which stops early once failed is set.
    bool ready = false, failed = false;
    // Answers still awaited: each reply callback takes one off at its end, and the wait is over at
    // zero.
    int pending = 0;
    bool capture = false;
    std::vector<TSoundDevice> *devices = nullptr;
    std::string *defaultId = nullptr;

    TQuery()
    {
        loop = pa_mainloop_new();
        if (!loop)
            return;
        context = pa_context_new(pa_mainloop_get_api(loop), "Zulmara voice");
        if (!context)
            return;
        // PulseAudio takes a plain function pointer, so the lambda captures nothing and gets the
        // object through the user data. It runs on the querying thread, so the flags need no lock.
        pa_context_set_state_callback(
            context,
            [](pa_context *c, void *self) {
                auto *q = static_cast<TQuery *>(self);
                switch (pa_context_get_state(c)) {
                case PA_CONTEXT_READY: q->ready = true; break;
                case PA_CONTEXT_FAILED:
                case PA_CONTEXT_TERMINATED: q->failed = true; break;
                default: break;
                }
            },
            this);
        // This only starts connecting. Whether it worked shows later through the state callback,
        // while RunUntil turns the loop.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            failed = true;
    }
    ~TQuery()
    {
        // The context works through the loop's API, so it has to be released before the loop is
        // freed.
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }
    // Runs the loop until done() or two seconds have passed.
    bool RunUntil(const std::function<bool()> &done)
    {
        if (!loop || !context)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!failed && !done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // The poll waits at most 20000 microseconds (20 ms), so the two-second limit is
            // checked even when the server sends nothing.
            if (pa_mainloop_prepare(loop, 20000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return !failed;
    }
    bool Connect()
    {
        return RunUntil([this] { return ready; });
    }
};

// One source or sink of the list (the two kinds share these fields).
template <class TInfo> void AddDevice(pa_context *, const TInfo *info, int eol, void *self)
{
    auto *q = static_cast<TQuery *>(self);
    // The closing call of a list carries no device, so info must not be touched. It only counts
    // the list as answered.
    if (eol) {
        --q->pending;
        return;
    }
    // The name is the key by which PulseAudio opens a device; the description is for people and
    // may be missing.
    q->devices->push_back({info->name, info->description ? info->description : info->name});
}

// One reply holds both defaults, and the capture flag picks the one wanted. A server without a
// default gives an empty id.
void ServerInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto *q = static_cast<TQuery *>(self);
    const char *name = q->capture ? info->default_source_name : info->default_sink_name;
    *q->defaultId = name ? name : "";
    --q->pending;
}

pa_sample_spec SampleFormat()
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16LE;
    format.rate = kRate;
    format.channels = 1;
    return format;
}

} // namespace

// Makes a full connection and drops it again. This can block the caller for up to two seconds when
// a server does not answer.
bool SoundServerReachable()
{
    TQuery q;
    return q.Connect();
}

bool ListSoundDevices(bool capture, std::vector<TSoundDevice> &devices, std::string &defaultId)
{
    // Cleared before connecting, so an unreachable server leaves both results empty. After a later
    // failure they may hold part of the answer.
    devices.clear();
    defaultId.clear();
    TQuery q;
    if (!q.Connect())
        return false;
    q.capture = capture;
    q.devices = &devices;
    q.defaultId = &defaultId;
    // One for the list and one for the server info. The replies arrive only while the loop runs,
    // so setting this before the requests is early enough.
    q.pending = 2;
    pa_operation *list = capture ? pa_context_get_source_info_list(q.context, AddDevice<pa_source_info>, &q)
                                 : pa_context_get_sink_info_list(q.context, AddDevice<pa_sink_info>, &q);
    pa_operation *info = pa_context_get_server_info(q.context, ServerInfo, &q);
    // If either request could not be made, its reply would never come and pending would not reach
    // zero, so the wait is skipped.
    const bool ok = list && info && q.RunUntil([&q] { return q.pending <= 0; });
    if (list)
        pa_operation_unref(list);
    if (info)
        pa_operation_unref(info);
    return ok;
}

// ---------------------------------------------------------------------------
// Streams.

TSoundStream::~TSoundStream()
{
    // The order matters: Run uses the stream until it returns, so the thread is joined before the
    // stream is freed. The join also waits for a callback in progress. The stream must therefore
    // not be destroyed from its own callback, nor while holding a lock that the callback needs.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FStream)
        pa_simple_free(static_cast<pa_simple *>(FStream));
}

namespace {

// A stream of the voice's sample format to or from the device (the server's
// default when empty); nullptr, with error set, when the server is not there
// or refuses.
pa_simple *OpenSimple(pa_stream_direction_t direction, const std::string &device, const char *name,
                      const pa_buffer_attr &attr, int &error)
{
    error = 0;
    // pa_simple_new has no time limit of its own, so the short query comes first and bounds the
    // wait for a server that is not there.
    if (!SoundServerReachable()) {
        error = PA_ERR_CONNECTIONREFUSED;
        return nullptr;
    }
    const pa_sample_spec format = SampleFormat();
    return pa_simple_new(nullptr, "Zulmara", direction, device.empty() ? nullptr : device.c_str(), name, &format,
                         nullptr, &attr, &error);
}

} // namespace

std::unique_ptr<TSoundStream> TSoundStream::OpenCapture(const std::string &device,
                                                        std::function<void(const int16_t *)> onFrame, int &error)
{
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // The fragment size is in bytes, hence the sample size in the product.
    attr.fragsize = kFrame * sizeof(int16_t) / 4;  // 5 ms: a frame is read as soon as it is whole
    pa_simple *s = OpenSimple(PA_STREAM_RECORD, device, "voice capture", attr, error);
    if (!s)
        return nullptr;
    std::unique_ptr<TSoundStream> stream(new TSoundStream);
    stream->FStream = s;
    stream->FCapture = true;
    stream->FOnFrame = std::move(onFrame);
    // The thread starts last because Run reads the fields set above. It keeps the raw pointer,
    // which stays valid when the unique_ptr is moved. The frame callback runs on this thread.
    stream->FThread = std::thread([p = stream.get()] { p->Run(); });
    return stream;
}

std::unique_ptr<TSoundStream> TSoundStream::OpenPlayback(const std::string &device,
                                                         std::function<void(int16_t *)> fill, int &error)
{
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kFrame * sizeof(int16_t);  // 20 ms in the server: one frame ahead
    // The value -1 leaves the choice to the server, which starts playing once the target length
    // has been filled.
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = kFrame * sizeof(int16_t) / 4;
    pa_simple *s = OpenSimple(PA_STREAM_PLAYBACK, device, "voice playback", attr, error);
    if (!s)
        return nullptr;
    std::unique_ptr<TSoundStream> stream(new TSoundStream);
    stream->FStream = s;
    stream->FFill = std::move(fill);
    stream->FThread = std::thread([p = stream.get()] { p->Run(); });
    return stream;
}

// The blocking read or write sets the pace, so the loop needs no timer. FStop is looked at once
// per frame. A read or write error ends the thread for good; the stream is not reopened here.
void TSoundStream::Run()
{
    auto *s = static_cast<pa_simple *>(FStream);
    std::vector<int16_t> frame(kFrame);
    while (!FStop) {
        int error = 0;
        if (FCapture) {
            if (pa_simple_read(s, frame.data(), frame.size() * sizeof(int16_t), &error) < 0)
                break;
            FOnFrame(frame.data());
        } else {
            // The callback must fill the whole frame, because the buffer is reused and would
            // otherwise still hold older sound.
            FFill(frame.data());
            if (pa_simple_write(s, frame.data(), frame.size() * sizeof(int16_t), &error) < 0)
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Codecs.

TSpeexEncoder::TSpeexEncoder(int codec, int quality) : FCodec(std::clamp(codec, 0, 2)), FQuality(std::clamp(quality, 0, 10))
{
    FState = speex_encoder_init(ModeOf(FCodec));
    speex_encoder_ctl(FState, SPEEX_SET_QUALITY, &FQuality);
    // The frame size is in samples at the codec's rate, not at kRate; Encode sizes its resampled
    // input by it.
    speex_encoder_ctl(FState, SPEEX_GET_FRAME_SIZE, &FCodecFrame);
    auto *bits = new SpeexBits;
    speex_bits_init(bits);
    FBits = bits;
    FResampler = NewResampler(kRate, RateOf(FCodec));
}

TSpeexEncoder::~TSpeexEncoder()
{
    speex_encoder_destroy(FState);
    speex_bits_destroy(static_cast<SpeexBits *>(FBits));
    // speex_bits_destroy frees only the buffer inside; the struct itself came from new.
    delete static_cast<SpeexBits *>(FBits);
    FreeResampler(FResampler);
}

// Takes exactly kFrame samples at kRate. The resampler and the encoder both carry history, so one
// object serves one stream, with its frames in order.
std::vector<uint8_t> TSpeexEncoder::Encode(const int16_t *pcm)
{
    std::vector<int16_t> in(static_cast<size_t>(FCodecFrame));
    Resample(FResampler, pcm, kFrame, in.data(), static_cast<uint32_t>(FCodecFrame));
    auto *bits = static_cast<SpeexBits *>(FBits);
    // Without the reset the bits of earlier frames would be sent again in front of this one.
    speex_bits_reset(bits);
    speex_encode_int(FState, in.data(), bits);
    // The bit count is rounded up to whole bytes for the buffer, then the size is set to what was
    // really written.
    std::vector<uint8_t> out(static_cast<size_t>(speex_bits_nbytes(bits)));
    out.resize(static_cast<size_t>(speex_bits_write(bits, reinterpret_cast<char *>(out.data()),
                                                    static_cast<int>(out.size()))));
    return out;
}

TSpeexDecoder::TSpeexDecoder(int codec) : FCodec(std::clamp(codec, 0, 2))
{
    FState = speex_decoder_init(ModeOf(FCodec));
    int enhance = 1;
    speex_decoder_ctl(FState, SPEEX_SET_ENH, &enhance);
    speex_decoder_ctl(FState, SPEEX_GET_FRAME_SIZE, &FCodecFrame);
    auto *bits = new SpeexBits;
    speex_bits_init(bits);
    FBits = bits;
    FResampler = NewResampler(RateOf(FCodec), kRate);
}

TSpeexDecoder::~TSpeexDecoder()
{
    speex_decoder_destroy(FState);
    speex_bits_destroy(static_cast<SpeexBits *>(FBits));
    delete static_cast<SpeexBits *>(FBits);
    FreeResampler(FResampler);
}

// Writes kFrame samples whatever the input. Null data stands for a lost frame. The state runs on
// from frame to frame, so each talker needs a decoder of their own.
void TSpeexDecoder::Decode(const uint8_t *data, size_t size, int16_t *pcm)
{
    std::vector<int16_t> out(static_cast<size_t>(FCodecFrame));
    auto *bits = static_cast<SpeexBits *>(FBits);
    int rc;
    if (data) {
        speex_bits_read_from(bits, reinterpret_cast<const char *>(data), static_cast<int>(size));
        rc = speex_decode_int(FState, bits, out.data());
    } else {
        // Without bits, Speex extrapolates the frame from what it decoded before.
        rc = speex_decode_int(FState, nullptr, out.data());
    }
    // A frame that cannot be decoded is played as silence rather than as whatever the buffer
    // holds.
    if (rc != 0)
        std::fill(out.begin(), out.end(), 0);
    Resample(FResampler, out.data(), static_cast<uint32_t>(FCodecFrame), pcm, kFrame);
}

// ---------------------------------------------------------------------------
// Pre-processor.

TPreProcessor::TPreProcessor()
{
    FState = speex_preprocess_state_init(kFrame, kRate);
}

TPreProcessor::~TPreProcessor()
{
    speex_preprocess_state_destroy(static_cast<SpeexPreprocessState *>(FState));
    if (FEcho)
        speex_echo_state_destroy(static_cast<SpeexEchoState *>(FEcho));
}

void TPreProcessor::Apply(const TPreProcessorValues &v)
{
    auto *st = static_cast<SpeexPreprocessState *>(FState);
    int denoise = v.denoise, agc = v.agc;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &denoise);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &agc);
    spx_int32_t target = std::clamp(v.agcLevel, 1, 32768);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_TARGET, &target);
    spx_int32_t maxGain = std::clamp(v.agcMaxGain, 0, 30);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maxGain);
    // Made on first use and kept when echo cancelling is switched off, so switching it on again
    // goes on with the filter already adapted. The tail of ten frames covers 200 ms of echo.
    if (v.echo && !FEcho) {
        FEcho = speex_echo_state_init(kFrame, kFrame * 10);
        int rate = kRate;
        speex_echo_ctl(static_cast<SpeexEchoState *>(FEcho), SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    void *echo = v.echo ? FEcho : nullptr;
    // This request takes the state pointer itself, not the address of a variable as the others do.
    // Null detaches the echo state.
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    FValues = v;
    FApplied = true;
}

TCapturedFrame TPreProcessor::Process(const int16_t *in, const int16_t *echoRef, const TPreProcessorValues &values)
{
    const TPreProcessorValues &v = values;
    // Only the values handed to speexdsp are compared. The detection level and the extra frames
    // are read afresh for each frame below and need no Apply.
    if (!FApplied || v.denoise != FValues.denoise || v.agc != FValues.agc || v.echo != FValues.echo ||
        v.agcLevel != FValues.agcLevel || v.agcMaxGain != FValues.agcMaxGain)
        Apply(v);
    FValues = v;
    TCapturedFrame out;
    out.pcm.assign(in, in + kFrame);
    // The level is taken before the gain control: what the microphone heard.
    double energy = 0;
    for (int i = 0; i < kFrame; ++i)
        energy += double(in[i]) * in[i];
    const double rms = std::sqrt(energy / kFrame);
    // A steady 3276.8 is a tenth of full scale and gives -20 dB. Pure silence gets -120, since its
    // logarithm would be minus infinity.
    const double dbfs = rms > 0 ? 20 * std::log10(rms / 32768.0) : -120.0;
    // Without a reference of what was played, the frame goes on uncancelled.
    if (v.echo && FEcho && echoRef) {
        std::vector<int16_t> cancelled(kFrame);
        speex_echo_cancellation(static_cast<SpeexEchoState *>(FEcho), in, echoRef, cancelled.data());
        out.pcm = std::move(cancelled);
    }
    // The voice decision is always made, so a closed gate can still tell
    // "talking while disabled": the pre-processor's speech probability, with
    // a lower bar to go on speaking than to start.
    // The pre-processor gives each frame back one frame (20 ms) late: it
    // works on overlapping windows. When it is to change nothing (no noise
    // suppression, gain control or echo cancelling) it only judges the
    // frame, which goes on as it came, a frame sooner.
    auto *st = static_cast<SpeexPreprocessState *>(FState);
    if (v.denoise || v.agc || (v.echo && FEcho)) {
        speex_preprocess_run(st, out.pcm.data());
    } else {
        // speex_preprocess_run changes its buffer in place, so a copy is judged and the outgoing
        // frame stays untouched.
        std::vector<int16_t> judged = out.pcm;
        speex_preprocess_run(st, judged.data());
    }
    spx_int32_t probability = 0;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_GET_PROB, &probability);
    // The probability is in percent: 35 starts speech, and 20 is enough while the hangover still
    // runs.
    const bool speexVoice = probability >= (FHangover > 0 ? 20 : 35);
    // The detection level -50..50 maps to -90..10 dB of full scale.
    const bool loud = dbfs > double(std::clamp(v.vadLevel, -50, 50)) - 40.0;
    // With two extra frames a voiced frame sets 3. The next two quiet frames leave 2 and 1 and
    // still pass as voice; the third reaches 0 and closes the gate.
    if (speexVoice && loud)
        FHangover = std::clamp(v.vadExtraFrames, 0, 8) + 1;
    else if (FHangover > 0)
        --FHangover;
    out.voice = FHangover > 0;
    return out;
}

// ---------------------------------------------------------------------------
// Mixer.

namespace {
// Shared by all mixers, each of which holds only its own lock, hence atomic.
std::atomic<uint64_t> concealedFrames{0};
}

uint64_t ConcealedFrames() { return concealedFrames; }

struct TMixer::TSource {
    JitterBuffer *jitter = nullptr;
    std::unique_ptr<TSpeexDecoder> decoder;
    // Frames missed in a row, set back to zero by each frame that arrives.
    int missing = 0;
    // Set with the first decoded frame, so that nothing is concealed before a talker has been
    // heard.
    bool started = false;
    TSource() { jitter = jitter_buffer_init(kFrame); }
    ~TSource() { jitter_buffer_destroy(jitter); }
};

// Defined here because destroying the sources needs the complete TSource, which only this file
// has.
TMixer::TMixer() = default;
TMixer::~TMixer() = default;

void TMixer::PushVoice(uint16_t client, uint32_t seq, int codec, const uint8_t *data, size_t size)
{
    // The limit of 1000 bytes keeps every stored packet within the 1024-byte buffer that Fill
    // reads into. A refused packet does not create a source.
    if (size == 0 || size > 1000 || codec < 0 || codec > 2)
        return;
    std::lock_guard lock(FLock);
    auto &source = FSources[client];
    if (!source)
        source = std::make_unique<TSource>();
    JitterBufferPacket p{};
    // The jitter buffer has no destroy callback, so it copies the bytes; the caller's data need
    // not outlive this call, and the const_cast writes nothing.
    p.data = reinterpret_cast<char *>(const_cast<uint8_t *>(data));
    p.len = static_cast<spx_uint32_t>(size);
    // Timestamps count samples, so frame 7 starts at 7 * kFrame. This lets the buffer put late
    // packets back in order and notice gaps.
    p.timestamp = seq * static_cast<spx_uint32_t>(kFrame);
    p.span = kFrame;
    p.sequence = static_cast<spx_uint16_t>(seq);
    // The codec travels with its packet, so Fill can change decoder at the very frame where the
    // channel's codec changed.
    p.user_data = static_cast<spx_uint32_t>(codec);
    jitter_buffer_put(source->jitter, &p);
}

void TMixer::PushLocal(const int16_t *pcm)
{
    std::lock_guard lock(FLock);
    // At most a few frames wait: more means playback has stalled.
    if (FLocal.size() > kFrame * 4)
        FLocal.erase(FLocal.begin(), FLocal.begin() + kFrame);
    FLocal.insert(FLocal.end(), pcm, pcm + kFrame);
}

void TMixer::PushWave(std::vector<int16_t> pcm)
{
    std::lock_guard lock(FLock);
    // Appended behind what still waits, so wave files play one after another instead of on top of
    // each other.
    FWave.insert(FWave.end(), pcm.begin(), pcm.end());
}

void TMixer::DropClient(uint16_t client)
{
    std::lock_guard lock(FLock);
    // The jitter buffer and decoder go too, so a later client with the same id starts without the
    // old one's history.
    FSources.erase(client);
}

void TMixer::SetVoiceGainDb(double db)
{
    std::lock_guard lock(FLock);
    // Decibels become an amplitude factor: 20 dB is 10, -20 dB is 0.1.
    FVoiceGain = std::pow(10.0, std::clamp(db, -30.0, 30.0) / 20.0);
}

void TMixer::SetWaveGainDb(double db)
{
    std::lock_guard lock(FLock);
    // The floor is lower than for voices: at -120 dB the factor is 0.000001, which takes even a
    // full-scale sample to zero after clipping.
    FWaveGain = std::pow(10.0, std::clamp(db, -120.0, 30.0) / 20.0);
}

// Writes one whole frame, silence if nobody speaks. The lock is held throughout, so pushes from
// other threads wait until the frame is mixed.
void TMixer::Fill(int16_t *out)
{
    // Summed as double so that several loud voices are clipped once at the end, not after each
    // addition.
    std::vector<double> mix(kFrame, 0.0);
    std::vector<int16_t> pcm(kFrame);
    std::lock_guard lock(FLock);
    char data[1024];
    for (auto &[client, source] : FSources) {
        JitterBufferPacket p{};
        p.data = data;
        p.len = sizeof data;
        spx_int32_t offset = 0;
        const int rc = jitter_buffer_get(source->jitter, &p, kFrame, &offset);
        // Each get needs its tick, which moves the buffer's clock on by one frame even when
        // nothing arrived.
        jitter_buffer_tick(source->jitter);
        if (rc == JITTER_BUFFER_OK) {
            const int codec = static_cast<int>(p.user_data);
            // A decoder understands only its own mode, so a changed codec gets a new one, without
            // history.
            if (!source->decoder || source->decoder->Codec() != codec)
                source->decoder = std::make_unique<TSpeexDecoder>(codec);
            source->decoder->Decode(reinterpret_cast<const uint8_t *>(data), p.len, pcm.data());
            source->missing = 0;
            source->started = true;
        } else if (source->started && source->decoder && ++source->missing <= 2) {
            // A lost frame or two inside speech is concealed; after that the
            // talker has stopped.
            source->decoder->Decode(nullptr, 0, pcm.data());
            ++concealedFrames;
        } else {
            // The source stays in the list, silent, and is heard again with its next packet.
            continue;
        }
        for (int i = 0; i < kFrame; ++i)
            mix[i] += pcm[i] * FVoiceGain;
    }
    const size_t local = std::min<size_t>(FLocal.size(), kFrame);
    for (size_t i = 0; i < local; ++i)
        mix[i] += FLocal[i] * FVoiceGain;
    FLocal.erase(FLocal.begin(), FLocal.begin() + static_cast<long>(local));
    const size_t wave = std::min<size_t>(FWave.size(), kFrame);
    for (size_t i = 0; i < wave; ++i)
        mix[i] += FWave[i] * FWaveGain;
    FWave.erase(FWave.begin(), FWave.begin() + static_cast<long>(wave));
    for (int i = 0; i < kFrame; ++i)
        out[i] = Clip(mix[i]);
    // Kept after gain and clipping, so this is exactly what goes to playback.
    FLast.assign(out, out + kFrame);
}

bool TMixer::LastPlayed(int16_t *out)
{
    std::lock_guard lock(FLock);
    // Nothing has been mixed yet; out is left untouched.
    if (FLast.size() != kFrame)
        return false;
    std::copy(FLast.begin(), FLast.end(), out);
    return true;
}

// ---------------------------------------------------------------------------
// Wave files.

bool ReadWaveFile(const std::string &path, std::vector<int16_t> &pcm)
{
    pcm.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Neither reader checks bounds; the size checks below must come before each use.
    auto le16 = [&](size_t p) { return uint16_t(file[p] | file[p + 1] << 8); };
    auto le32 = [&](size_t p) {
        return uint32_t(file[p]) | uint32_t(file[p + 1]) << 8 | uint32_t(file[p + 2]) << 16 |
               uint32_t(file[p + 3]) << 24;
    };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const uint32_t len = le32(pos + 4);
        const size_t body = pos + 8;
        // The loop condition keeps body within the file, so the subtraction cannot wrap. A chunk
        // claiming more than is left makes the whole file invalid.
        if (len > file.size() - body)
            return false;
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0 && len >= 16) {
            // Format tag 1 is plain PCM; every other tag is refused.
            if (le16(body) != 1)
                return false;
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
        } else if (std::memcmp(file.data() + pos, "data", 4) == 0) {
            // A data chunk ahead of the format chunk fails here too, since channels is still 0.
            // Past this check the divisions below cannot be by zero.
            if (channels < 1 || channels > 8 || bits < 8 || bits > 32 || bits % 8 || rate < 8000 || rate > 192000)
                return false;
            const size_t bytes = static_cast<size_t>(bits / 8);
            // An incomplete last frame is dropped: 1003 bytes of 16-bit stereo give 250 frames and
            // leave 3 bytes.
            const size_t frames = len / (bytes * static_cast<size_t>(channels));
            std::vector<int16_t> mono(frames);
            for (size_t f = 0; f < frames; ++f) {
                double sum = 0;
                for (int ch = 0; ch < channels; ++ch) {
                    const size_t p = body + (f * static_cast<size_t>(channels) + static_cast<size_t>(ch)) * bytes;
                    int32_t s;
                    if (bytes == 1)
                        s = (int32_t(file[p]) - 128) << 8;
                    else  // the top two bytes of a little-endian sample
                        s = int16_t(file[p + bytes - 2] | file[p + bytes - 1] << 8);
                    sum += s;
                }
                // The channels are averaged, not added, so a mono mix is no louder than its
                // source.
                mono[f] = Clip(sum / channels);
            }
            void *r = NewResampler(static_cast<int>(rate), kRate);
            // Multiplied before dividing to keep the precision. At equal rates this is just the
            // frame count, which suits the plain copy in Resample.
            const size_t outLen = frames * kRate / rate;
            pcm.resize(outLen);
            Resample(r, mono.data(), static_cast<uint32_t>(frames), pcm.data(), static_cast<uint32_t>(outLen));
            FreeResampler(r);
            // Only the first data chunk is played.
            return true;
        }
        // Chunks start at even offsets: one of 5 bytes is followed by a padding byte that its
        // length does not count.
        pos = body + len + (len & 1);
    }
    return false;
}

} // namespace zul::voicesdk
