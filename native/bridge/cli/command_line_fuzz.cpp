// Arbitrary word lists through every check of a command line, up to the handler; and every
// failure message through the JSON writer, whose output must always parse back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run.h"
#include "commands/commands.h"
#include "frame/failure.h"
#include "frame/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back().push_back(static_cast<char>(data[i]));
        }
    }
    std::string message;
    try {
        olvex::Command command = olvex::parseCommandLine(words);
        if (auto* app = std::get_if<olvex::command::App>(&command)) {
            olvex::enforceMode(app->app, olvex::isReadOnlyCommand(app->app, app->verb), app->modes);
        }
    } catch (const olvex::Failure& failure) {
        if (failure.code != "usage" && failure.code != "disabled") std::abort();
        message = failure.message;
    }
    std::string text = olvex::toJsonText(olvex::failureDocument("usage", message));
    if (!olvex::parseJson(text)) std::abort();
    return 0;
}
