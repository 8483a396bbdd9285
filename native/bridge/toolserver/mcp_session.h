#pragma once

#include <functional>
#include <string_view>

#include "access/modes.h"
#include "frame/json.h"
#include "platform/context.h"
#include "toolserver/tool_call.h"

namespace olvex {

// The tool server without its transport: it takes one input line at a time and hands every
// message it answers with to `send`, in order, before it returns. Its only state is the modes.
class McpSession {
public:
    using Send = std::function<void(const Json&)>;

    McpSession(PlatformContext& context, AppModes initialModes)
        : context_(context), modes_(std::move(initialModes)) {}

    void handleLine(std::string_view line, const Send& send);
    // A line that could not be read whole (longer than the reader keeps): a parse error.
    void handleUnreadableLine(const Send& send);
    // One decoded message (any JSON value; only objects are messages).
    void handleMessage(const Json& message, const Send& send);

    const AppModes& modes() const { return modes_; }

private:
    void setAppModes(const Json& params, const Json* id, const Send& send);
    Json callTool(const Json& params);

    PlatformContext& context_;
    AppModes modes_;
};

// What a successful tool call shows as its structured content: the value under its wrap key,
// the value itself when it is an object, otherwise the value under "result".
Json mcpStructuredContent(McpToolOutcome outcome);

// Whether arrays and objects nest deeper than `limit` anywhere in the JSON text. Such input is
// refused before it is parsed, so echoing an id back can never exhaust the stack.
bool nestsDeeperThan(std::string_view json, size_t limit);

inline constexpr size_t kMaxJsonNesting = 512;

}  // namespace olvex
