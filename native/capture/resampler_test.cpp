#include "capture/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace olvex::capture {
namespace {

std::vector<float> ramp(size_t n, float start = 0) {
    std::vector<float> x(n);
    std::iota(x.begin(), x.end(), start);
    return x;
}

TEST(ContinuousResampler, AtTheOutputRateBlocksPassUnchanged) {
    ContinuousResampler r(24000.5, 24000);
    auto x = ramp(100);
    EXPECT_EQ(r.process(x), x);
    EXPECT_EQ(r.phase(), 0);
    EXPECT_TRUE(r.process({}).empty());
}

TEST(ContinuousResampler, AtTwiceTheRateTakesEverySecondSmoothedSampleAcrossBlocks) {
    ContinuousResampler r(48000, 24000);
    auto first = r.process(ramp(1023));
    ASSERT_EQ(first.size(), 512u);
    // Smoothing keeps a ramp, except at the block's held ends.
    EXPECT_FLOAT_EQ(first[0], 0.25f);  // left edge is x[0] itself: (0 + 0 + 1) / 4
    EXPECT_FLOAT_EQ(first[1], 2.0f);
    EXPECT_FLOAT_EQ(first[511], 0.25f * 1021 + 0.75f * 1022);  // right edge held
    EXPECT_DOUBLE_EQ(r.phase(), 1.0);
    auto second = r.process(ramp(1024, 1023));
    ASSERT_EQ(second.size(), 512u);
    // Input position 1 of the second block: sample 1024 of the whole ramp.
    EXPECT_FLOAT_EQ(second[0], 1024.0f);
    EXPECT_DOUBLE_EQ(r.phase(), 1.0);
    // The block's first sample is smoothed with the previous block's last one.
    ContinuousResampler s(48000, 24000);
    s.process(ramp(2));
    EXPECT_FLOAT_EQ(s.process(std::vector<float>{8, 8})[0], 0.25f * 1 + 0.75f * 8);
}

TEST(ContinuousResampler, SlightlyFasterInputIsOnlyInterpolated) {
    ContinuousResampler r(25000, 24000);  // within five per cent: no smoothing
    std::vector<float> x{0, 10, 20, 30, 40};
    auto y = r.process(x);
    double ratio = 25000.0 / 24000.0;
    ASSERT_EQ(y.size(), 5u);  // positions 0, 1.04, 2.08, 3.13, 4.17
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(y[k], 10 * k * ratio, 1e-3) << k;
    EXPECT_FLOAT_EQ(y[4], 40);  // the last interval holds the last sample
    EXPECT_NEAR(r.phase(), 5 * ratio - 5, 1e-12);
}

TEST(ContinuousResampler, UpsamplingGivesAboutOneAndAHalfTimesTheSamples) {
    ContinuousResampler r(16000, 24000);
    size_t total = 0;
    for (int block = 0; block < 10; ++block) {
        auto y = r.process(ramp(1000, float(1000 * block)));
        EXPECT_NEAR(double(y.size()), 1500, 1);
        total += y.size();
    }
    EXPECT_NEAR(double(total), 15000, 1);
    // No smoothing: the positions 0, 2/3, 4/3 ... of a ramp are the ramp itself.
    ContinuousResampler u(16000, 24000);
    auto y = u.process(ramp(4));
    ASSERT_GE(y.size(), 6u);  // 0, 2/3, 4/3, 2, 8/3, 10/3 and, by rounding, 4 - epsilon
    EXPECT_NEAR(y[1], 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(y[4], 8.0 / 3.0, 1e-6);
}

TEST(ContinuousResampler, ASineKeepsItsFrequencyAndLevelThroughTheDownsampler) {
    ContinuousResampler r(48000, 24000);
    std::vector<float> out;
    const double f = 1000;
    for (int block = 0; block < 20; ++block) {
        std::vector<float> x(1024);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * float(std::sin(2 * M_PI * f * double(block * 1024 + i) / 48000));
        auto y = r.process(x);
        out.insert(out.end(), y.begin(), y.end());
    }
    // Compare with the sine at 24 kHz, away from the start: the smoothing's gain at 1 kHz is
    // (1 + cos(2 pi f / 48000)) / 2.
    double gain = (1 + std::cos(2 * M_PI * f / 48000)) / 2, worst = 0;
    for (size_t k = 10; k < out.size(); ++k)
        worst = std::max(worst, std::abs(out[k] - 0.5 * gain * std::sin(2 * M_PI * f * k / 24000)));
    EXPECT_LT(worst, 1e-4);
}

}  // namespace
}  // namespace olvex::capture
