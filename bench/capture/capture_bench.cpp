// The work of one device callback: 1024 frames of 48000 Hz stereo floats mixed down to mono
// and resampled to 24000 Hz, then turned into PCM bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "capture/device_input.h"
#include "capture/resampler.h"

namespace {

using namespace olvex::capture;

constexpr size_t kFrames = 1024;

std::vector<float> stereoTone() {
    std::vector<float> frames(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i)
        frames[2 * i] = frames[2 * i + 1] =
            float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 48000));
    return frames;
}

const StreamDescription kFormat{.sampleRate = 48000,
                                .formatFlags = formatFlag::isFloat | formatFlag::isPacked,
                                .bytesPerPacket = 8,
                                .bytesPerFrame = 8,
                                .channelsPerFrame = 2,
                                .bitsPerChannel = 32};

// Items are input frames, so items per second over 48000 is the speed in times real time.
void MixDownAndResample(benchmark::State& state) {
    std::vector<float> frames = stereoTone();
    AudioBuffer buffer{2, uint32_t(frames.size() * sizeof(float)), frames.data()};
    ContinuousResampler resampler(48000, 24000);
    for (auto _ : state) {
        std::vector<float> mono = mixToMono(kFormat, std::span<const AudioBuffer>(&buffer, 1));
        std::vector<float> out = resampler.process(mono);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations() * kFrames) / 48000,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(MixDownAndResample);

void WholeCallbackWithPcm(benchmark::State& state) {
    std::vector<float> frames = stereoTone();
    AudioBuffer buffer{2, uint32_t(frames.size() * sizeof(float)), frames.data()};
    ContinuousResampler resampler(48000, 24000);
    for (auto _ : state) {
        std::vector<float> out =
            resampler.process(mixToMono(kFormat, std::span<const AudioBuffer>(&buffer, 1)));
        std::string bytes = pcmBytes(out);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations() * kFrames) / 48000,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(WholeCallbackWithPcm);

}  // namespace

BENCHMARK_MAIN();
