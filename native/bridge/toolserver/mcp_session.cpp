#include "toolserver/mcp_session.h"

#include <exception>

#include "commands/commands.h"
#include "frame/failure.h"
#include "frame/text.h"
#include "toolserver/message_reader.h"
#include "toolserver/tool_call.h"
#include "toolserver/tool_catalogue.h"

namespace olvex {
namespace {

constexpr const char* kDefaultProtocolVersion = "2025-03-26";
constexpr const char* kUnexpectedError = "An unexpected error occurred.";

Json resultMessage(const Json& id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

Json errorMessage(const Json& id, int code, const std::string& message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

Json toolErrorResult(const std::string& message) {
    return Json{
        {"isError", true},
        {"content", Json::array({{{"type", "text"}, {"text", mcpToolErrorWords(message)}}})}};
}

}  // namespace

Json mcpStructuredContent(McpToolOutcome outcome) {
    if (outcome.wrapKey) return Json{{*outcome.wrapKey, std::move(outcome.value)}};
    if (outcome.value.is_object()) return std::move(outcome.value);
    return Json{{"result", std::move(outcome.value)}};
}

bool nestsDeeperThan(std::string_view json, size_t limit) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

void McpSession::handleLine(std::string_view line, const Send& send) {
    std::string_view text = trimWhitespace(line);
    if (text.empty()) return;
    std::optional<Json> message;
    if (!nestsDeeperThan(text, kMaxJsonNesting)) message = readJsonRpcMessage(text);
    if (!message || !message->is_object()) {
        send(errorMessage(nullptr, -32700, "Parse error"));
        return;
    }
    handleMessage(*message, send);
}

void McpSession::handleUnreadableLine(const Send& send) {
    send(errorMessage(nullptr, -32700, "Parse error"));
}

void McpSession::handleMessage(const Json& message, const Send& send) {
    if (!message.is_object()) {
        send(errorMessage(nullptr, -32700, "Parse error"));
        return;
    }
    static const Json noParams = Json::object();
    auto idMember = message.find("id");
    const Json* id = idMember != message.end() ? &*idMember : nullptr;
    auto paramsMember = message.find("params");
    const Json& params =
        paramsMember != message.end() && paramsMember->is_object() ? *paramsMember : noParams;
    auto methodMember = message.find("method");
    if (methodMember == message.end() || !methodMember->is_string()) {
        if (id) send(errorMessage(*id, -32600, "Invalid Request"));
        return;
    }
    const std::string& method = methodMember->get_ref<const std::string&>();

    if (method == "olvex/setAppModes") {
        setAppModes(params, id, send);
        return;
    }
    if (!id) return;  // notifications, the client's "initialized" among them

    if (method == "initialize") {
        auto version = params.find("protocolVersion");
        send(resultMessage(*id, {{"protocolVersion", version != params.end() && version->is_string()
                                                         ? *version
                                                         : Json(kDefaultProtocolVersion)},
                                 {"capabilities", {{"tools", {{"listChanged", true}}}}},
                                 {"serverInfo", {{"name", "olvex-apple"}, {"version", VERSION}}}}));
    } else if (method == "ping") {
        send(resultMessage(*id, Json::object()));
    } else if (method == "tools/list") {
        send(resultMessage(*id, {{"tools", mcpToolsList(modes_)}}));
    } else if (method == "tools/call") {
        auto name = params.find("name");
        if (name == params.end() || !name->is_string()) {
            send(errorMessage(*id, -32602, "Missing tool name"));
            return;
        }
        send(resultMessage(*id, callTool(params)));
    } else {
        send(errorMessage(*id, -32601, "Method not found: " + method));
    }
}

void McpSession::setAppModes(const Json& params, const Json* id, const Send& send) {
    auto modesMember = params.find("modes");
    const Json& update =
        modesMember != params.end() && modesMember->is_object() ? *modesMember : params;
    try {
        modes_ = applyModesUpdate(update, modes_);
    } catch (const Failure& failure) {
        if (id) send(errorMessage(*id, -32602, failure.message));
        return;
    } catch (const std::exception& error) {
        if (id) send(errorMessage(*id, -32602, error.what()));
        return;
    }
    send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
    if (id) send(resultMessage(*id, {{"modes", modesDictionary(modes_)}}));
}

Json McpSession::callTool(const Json& params) {
    static const Json noArguments = Json::object();
    auto argumentsMember = params.find("arguments");
    const Json& arguments = argumentsMember != params.end() && argumentsMember->is_object()
                                ? *argumentsMember
                                : noArguments;
    McpToolOutcome outcome;
    try {
        outcome = runMcpToolCall(context_, params.at("name").get<std::string>(), arguments, modes_);
    } catch (const Failure& failure) {
        return toolErrorResult(failure.message);
    } catch (const std::exception& error) {
        return toolErrorResult(error.what());
    } catch (...) {
        return toolErrorResult(kUnexpectedError);
    }
    Json structured = mcpStructuredContent(std::move(outcome));
    // The writer repairs ill-formed UTF-8, so the text is always valid UTF-8.
    std::string text = toJsonText(structured);
    return Json{{"content", Json::array({{{"type", "text"}, {"text", std::move(text)}}})},
                {"structuredContent", std::move(structured)}};
}

}  // namespace olvex
