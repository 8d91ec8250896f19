// The voice pre-processor on frames made here: what it gives back and when.
#include "platform/voicesdk_audio.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zul::voicesdk {
namespace {

// Silence, a burst of noise in the middle of the fifth frame, silence.
std::vector<std::vector<int16_t>> Frames()
{
    std::vector<std::vector<int16_t>> frames(8, std::vector<int16_t>(kFrame, 0));
    std::mt19937 random(5);
    for (int i = kFrame / 4; i < kFrame * 3 / 4; ++i)
        frames[4][static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int>(random() % 30000) - 15000);
    return frames;
}

// Without noise suppression, gain control and echo cancelling the frame goes
// on as it came, in the same call: not a frame later, as the processing
// itself gives it back.
TEST(VoicePreProcessor, AFrameLeftAloneGoesOnAtOnce)
{
    TPreProcessorValues off;
    off.denoise = off.agc = off.echo = false;
    TPreProcessor pre;
    const auto frames = Frames();
    for (size_t n = 0; n < frames.size(); ++n)
        EXPECT_EQ(pre.Process(frames[n].data(), nullptr, off).pcm, frames[n]) << "frame " << n;
}

} // namespace
} // namespace zul::voicesdk
