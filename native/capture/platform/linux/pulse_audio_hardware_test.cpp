#include "capture/platform/linux/pulse_audio_hardware.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace olvex::capture {
namespace {

TEST(PulseAudioTransport, ComesFromTheBusAndTheFormFactor) {
    struct Case {
        const char* bus;
        const char* formFactor;
        uint32_t transport;
    } cases[] = {
        {"bluetooth", "headset", transport::bluetooth},
        {"bluetooth", "internal", transport::bluetooth},
        {"pci", "", transport::builtIn},
        {"platform", "", transport::builtIn},
        {"", "internal", transport::builtIn},
        {"usb", "microphone", transport::usb},
        {"", "", transport::virtualDevice},
        {"firewire", "", transport::virtualDevice},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transportFromProperties(c.bus, c.formFactor), c.transport)
            << c.bus << "/" << c.formFactor;
}

TEST(PulseAudioHardware, WithoutAServerEveryCallFailsAtOnce) {
    setenv("PULSE_SERVER", "unix:/nonexistent/olvex-veska-test", 1);
    PulseAudioHardware audio;
    EXPECT_FALSE(audio.defaultInputDevice());
    EXPECT_FALSE(audio.defaultOutputDevice());
    EXPECT_FALSE(audio.devices());
    AudioObjectID tap = 0;
    EXPECT_EQ(audio.createProcessTap({}, tap), status::notRunning);
    EXPECT_EQ(tap, 0u);
    unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace olvex::capture
