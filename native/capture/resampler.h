#pragma once

#include <span>
#include <vector>

namespace olvex::capture {

// A streaming sample-rate converter: linear interpolation, with a three-tap smoothing filter
// when downsampling by more than five per cent. The position and the edge samples carry from
// block to block, so consecutive blocks come out as one seamless stream.
class ContinuousResampler {
  public:
    ContinuousResampler(double inputRate, double outputRate);

    std::vector<float> process(std::span<const float> x);

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }
    double phase() const { return phase_; }

  private:
    double inputRate_;
    double outputRate_;
    double ratio_;
    double phase_ = 0;   // position of the next output sample, in input samples of the next block
    float prevRaw_ = 0;  // last input sample of the previous block
    float prevFiltered_ = 0;  // last smoothed sample of the previous block
    bool hasPrev_ = false;
    std::vector<float> smoothed_;  // reused between blocks
};

}  // namespace olvex::capture
