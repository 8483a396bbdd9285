#include "capture/device_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "capture/testing/capture_fixture.h"

namespace olvex::capture {
namespace {

StreamDescription floatFormat(double rate, uint32_t channels, bool planar = false) {
    return StreamDescription{.sampleRate = rate,
                             .formatFlags = formatFlag::isFloat | formatFlag::isPacked |
                                            (planar ? formatFlag::isNonInterleaved : 0u),
                             .bytesPerPacket = planar ? 4 : 4 * channels,
                             .bytesPerFrame = planar ? 4 : 4 * channels,
                             .channelsPerFrame = channels,
                             .bitsPerChannel = 32};
}

StreamDescription int16Format(double rate, uint32_t channels, bool planar = false,
                              uint32_t bits = 16) {
    uint32_t bytes = bits / 8;
    return StreamDescription{.sampleRate = rate,
                             .formatFlags = formatFlag::isSignedInteger | formatFlag::isPacked |
                                            (planar ? formatFlag::isNonInterleaved : 0u),
                             .bytesPerPacket = planar ? bytes : bytes * channels,
                             .bytesPerFrame = planar ? bytes : bytes * channels,
                             .channelsPerFrame = channels,
                             .bitsPerChannel = bits};
}

template <typename T>
AudioBuffer buffer(const std::vector<T>& samples, uint32_t channels) {
    return AudioBuffer{channels, uint32_t(samples.size() * sizeof(T)), samples.data()};
}

TEST(MixToMono, AveragesTheChannelsOfEveryFormat) {
    std::vector<float> stereo{0.5f, -0.5f, 0.25f, 0.75f};
    EXPECT_EQ(mixToMono(floatFormat(48000, 2), std::vector{buffer(stereo, 2)}),
              (std::vector<float>{0.0f, 0.5f}));

    // Three buffers but two channels: only the first two are mixed, each weighted 1/2.
    std::vector<float> a{1, 1}, b{0.5f, -1}, c{9, 9};
    EXPECT_EQ(mixToMono(floatFormat(48000, 2, true),
                        std::vector{buffer(a, 1), buffer(b, 1), buffer(c, 1)}),
              (std::vector<float>{0.75f, 0.0f}));
    // A planar buffer without data adds nothing; one that is short is read as far as it goes.
    std::vector<float> shortOne{1};
    EXPECT_EQ(mixToMono(floatFormat(48000, 2, true),
                        std::vector{buffer(a, 1), AudioBuffer{1, 8, nullptr}}),
              (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(
        mixToMono(floatFormat(48000, 2, true), std::vector{buffer(a, 1), buffer(shortOne, 1)}),
        (std::vector<float>{1.0f, 0.5f}));

    std::vector<int16_t> ints{16384, -16384, 32767, 32767};
    EXPECT_EQ(mixToMono(int16Format(16000, 2), std::vector{buffer(ints, 2)}),
              (std::vector<float>{0.0f, 32767.0f / 32768.0f}));
    std::vector<int16_t> left{16384, -32768}, right{0, -32768};
    EXPECT_EQ(
        mixToMono(int16Format(16000, 2, true), std::vector{buffer(left, 1), buffer(right, 1)}),
        (std::vector<float>{0.25f, -1.0f}));
}

TEST(MixToMono, GivesNothingWithoutAWholeFrameOrForOtherIntegerWidths) {
    std::vector<float> one{0.5f};
    std::vector<int32_t> wide{1 << 20, 1 << 20};
    EXPECT_TRUE(mixToMono(floatFormat(48000, 2), {}).empty());
    EXPECT_TRUE(mixToMono(floatFormat(48000, 2), std::vector{AudioBuffer{2, 64, nullptr}}).empty());
    EXPECT_TRUE(mixToMono(floatFormat(48000, 2), std::vector{buffer(one, 2)}).empty());
    EXPECT_TRUE(mixToMono(int16Format(48000, 1, false, 32), std::vector{buffer(wide, 1)}).empty());
}

TEST(Pcm, SamplesBecomeTruncatedLittleEndian16BitValues) {
    std::vector<float> samples{1.0f, 2.0f, -1.0f, -2.0f, 0.99999f, 0.5f, -0.5f, NAN, 0.0f};
    std::string bytes = pcmBytes(samples);
    ASSERT_EQ(bytes.size(), 2 * samples.size());
    std::vector<int16_t> values(samples.size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    EXPECT_EQ(values,
              (std::vector<int16_t>{32767, 32767, -32767, -32767, 32766, 16383, -16383, 32767, 0}));
}

TEST(DeviceInput, FormatsWithoutChannelsOrThatMakeNoFormatAreRefused) {
    fake::FakeAudioHardware audio;
    audio.deviceTable[1].inputFormat = floatFormat(48000, 1);
    audio.deviceTable[2].inputFormat = floatFormat(48000, 0);
    audio.deviceTable[3].inputFormat = floatFormat(0, 1);
    audio.deviceTable[4] = {};
    EXPECT_TRUE(DeviceInput::inputFormat(audio, 1));
    for (AudioObjectID id : {2u, 3u, 4u, 5u})
        EXPECT_FALSE(DeviceInput::inputFormat(audio, id)) << id;
}

TEST(DeviceInput, StreamsResampledBlocksFromStartUntilStop) {
    fake::FakeAudioHardware audio;
    auto input = DeviceInput::make(audio, "olvex.veska.mic");
    std::vector<size_t> blocks;
    input->setOnSamples([&](std::span<const float> s) { blocks.push_back(s.size()); });
    ASSERT_TRUE(input->start(7, floatFormat(48000, 1)));
    EXPECT_EQ(audio.bufferFrameSizes[7], 1024u);
    std::vector<float> samples(1024, 0.25f);
    audio.deliver(7, {buffer(samples, 1)});
    audio.deliver(7, {AudioBuffer{1, 2, samples.data()}});  // less than one frame: nothing
    EXPECT_EQ(blocks, (std::vector<size_t>{512}));

    // A second start stops the first and makes a fresh resampler.
    std::vector<float> odd(1023, 0.25f);
    audio.deliver(7, {buffer(odd, 1)});
    ASSERT_TRUE(input->start(8, floatFormat(48000, 1)));
    audio.deliver(8, {buffer(samples, 1)});
    EXPECT_EQ(blocks, (std::vector<size_t>{512, 512, 512}));
    input->stop();
    input->stop();
    audio.deliver(8, {buffer(samples, 1)});
    EXPECT_EQ(blocks.size(), 3u);
    EXPECT_EQ(audio.takeCalls(),
              (std::vector<std::string>{"createIOProc 7", "start 7", "stop 7", "destroyIOProc 7",
                                        "createIOProc 8", "start 8", "stop 8", "destroyIOProc 8"}));
}

TEST(DeviceInput, AFailedStartEndsStopped) {
    fake::FakeAudioHardware audio;
    auto input = DeviceInput::make(audio, "olvex.veska.mic");
    audio.startStatus = status::unspecified;
    EXPECT_FALSE(input->start(7, floatFormat(48000, 1)));
    EXPECT_EQ(input->device(), 0u);
    EXPECT_EQ(audio.takeCalls(),
              (std::vector<std::string>{"createIOProc 7", "start 7", "stop 7", "destroyIOProc 7"}));
    audio.startStatus = status::ok;
    audio.createIOProcStatus = status::unspecified;
    EXPECT_FALSE(input->start(7, floatFormat(48000, 1)));
    EXPECT_EQ(audio.takeCalls(), (std::vector<std::string>{"createIOProc 7"}));
}

}  // namespace
}  // namespace olvex::capture
