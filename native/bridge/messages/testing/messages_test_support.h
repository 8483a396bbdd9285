#pragma once

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/arguments.h"
#include "frame/failure.h"
#include "frame/testing/failure_of.h"
#include "messages/messages_command.h"
#include "messages/testing/chat_db_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/scoped_home.h"

namespace olvex::fixtures {

// `messages VERB ...` straight to the verb's reader, as dispatch calls it once the command
// line's checks have passed (the verb itself is dispatch's to check, and is tested there).
inline Json runMessagesCommand(PlatformContext& context, const std::string& verb,
                               const Arguments& args, const std::optional<AppModes>& modes) {
    if (verb == "chats") return messagesChats(context, args, modes);
    if (verb == "search") return messagesSearch(context, args, modes);
    if (verb == "read") return messagesRead(context, args, modes);
    if (verb == "since") return messagesSince(context, args, modes);
    ADD_FAILURE() << "not a reading verb: " << verb;
    return {};
}

// A scratch profile with a chat.db of the chosen generation, and the messages command run on it
// against fake platform services.
class MessagesStoreTest : public ::testing::TestWithParam<ChatDbGeneration> {
  protected:
    void SetUp() override {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        home_ = scratch_.path();
        platform_.home = home_;
    }

    ChatDbBuilder& store() {
        if (!builder_) builder_ = std::make_unique<ChatDbBuilder>(chatDbPathIn(home_), GetParam());
        return *builder_;
    }
    void closeStore() { builder_.reset(); }
    bool current() const { return GetParam() == ChatDbGeneration::current; }

    Json run(const std::vector<std::string>& words,
             const std::optional<AppModes>& modes = std::nullopt) {
        closeStore();
        std::vector<std::string> line = {"messages"};
        line.insert(line.end(), words.begin(), words.end());
        const Arguments args = Arguments::parse(line);
        PlatformContext context = platform_.context();
        return runMessagesCommand(context, words.at(0), args, modes);
    }

    Failure failure(const std::vector<std::string>& words,
                    const std::optional<AppModes>& modes = std::nullopt) {
        return testing::failureOf([&] { run(words, modes); });
    }

    fake::FakePlatform platform_;
    fake::ScopedHome scratch_;  // this process's own, removed after the test
    std::filesystem::path home_;
    std::unique_ptr<ChatDbBuilder> builder_;
};

inline std::string generationName(const ::testing::TestParamInfo<ChatDbGeneration>& info) {
    return info.param == ChatDbGeneration::current ? "nanoseconds" : "seconds";
}

}  // namespace olvex::fixtures
