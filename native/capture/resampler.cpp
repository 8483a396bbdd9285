#include "capture/resampler.h"

#include <algorithm>
#include <cmath>

namespace olvex::capture {

ContinuousResampler::ContinuousResampler(double inputRate, double outputRate)
    : inputRate_(std::max(inputRate, 1.0)),
      outputRate_(std::max(outputRate, 1.0)),
      ratio_(inputRate_ / outputRate_) {}

std::vector<float> ContinuousResampler::process(std::span<const float> x) {
    const size_t n = x.size();
    if (n == 0) return {};
    if (std::abs(inputRate_ - outputRate_) < 1.0) return {x.begin(), x.end()};

    std::span<const float> y = x;
    if (inputRate_ > outputRate_ * 1.05) {
        smoothed_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            float left = i > 0 ? x[i - 1] : (hasPrev_ ? prevRaw_ : x[0]);
            float right = i + 1 < n ? x[i + 1] : x[n - 1];
            smoothed_[i] = (0.25f * left + 0.5f * x[i]) + 0.25f * right;
        }
        y = smoothed_;
    }
    prevRaw_ = x[n - 1];

    std::vector<float> out;
    out.reserve(size_t(double(n) / ratio_) + 2);
    double p = phase_;
    const double end = double(n);
    while (p < end) {
        size_t i = size_t(p);
        float a = y[i];
        float b = i + 1 < n ? y[i + 1] : y[n - 1];
        float t = float(p - double(i));
        out.push_back(a + (b - a) * t);
        p += ratio_;
    }
    phase_ = p - end;
    prevFiltered_ = y[n - 1];
    hasPrev_ = true;
    return out;
}

}  // namespace olvex::capture
