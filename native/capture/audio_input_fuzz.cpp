// Device callbacks bring any bytes in any stream description; the command line is any words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/command_line.h"
#include "capture/device_input.h"
#include "capture/resampler.h"

namespace {

template <typename T>
T take(const uint8_t*& data, size_t& size) {
    T value{};
    size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace olvex::capture;
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    (void)parseCommandLine(words);

    StreamDescription format{.sampleRate = double(take<uint32_t>(data, size) % 400000),
                             .formatFlags = take<uint32_t>(data, size),
                             .bytesPerFrame = take<uint8_t>(data, size),
                             .channelsPerFrame = take<uint8_t>(data, size),
                             .bitsPerChannel = take<uint8_t>(data, size)};
    // The rest is cut into up to four buffers, each claiming its own size.
    std::vector<std::vector<uint8_t>> storage;
    std::vector<AudioBuffer> buffers;
    for (int i = 0; i < 4 && size > 0; ++i) {
        size_t length = take<uint16_t>(data, size) % (size + 1);
        storage.emplace_back(data, data + length);
        data += length;
        size -= length;
        buffers.push_back(AudioBuffer{1, uint32_t(length), storage.back().data()});
    }
    std::vector<float> mono = mixToMono(format, buffers);
    ContinuousResampler resampler(format.sampleRate, 24000);
    std::vector<float> out = resampler.process(mono);
    out = resampler.process(mono);
    (void)pcmBytes(out);
    return 0;
}
