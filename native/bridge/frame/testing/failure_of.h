#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frame/failure.h"

namespace olvex::testing {

// The Failure that `run` throws, or {"(none)", "(no failure)"} when it throws none, so that a
// table of expected messages can also hold the calls that must pass.
inline Failure failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Failure& failure) {
        return failure;
    }
    return {"(none)", "(no failure)"};
}

// The message of the "usage" failure that `run` throws, or "(no failure)".
inline std::string usageMessage(const std::function<void()>& run) {
    Failure failure = failureOf(run);
    if (failure.code != "(none)") {
        EXPECT_EQ(failure.code, "usage") << failure.message;
    }
    return failure.message;
}

}  // namespace olvex::testing
