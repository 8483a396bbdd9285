#include "toolserver/mcp_session.h"

#include <algorithm>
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

constexpr const char* kProtocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr const char* kClientCapabilitiesKey = "io.modelcontextprotocol/clientCapabilities";
constexpr const char* kServerInfoKey = "io.modelcontextprotocol/serverInfo";
constexpr int kUnsupportedProtocolVersion = -32022;

// How long and for whom a client may keep an answer. Discovery never changes while the program
// is the same; the tool list follows the modes, which the host may change at any moment.
constexpr int64_t kDiscoverTtlMs = 3600000;
constexpr int64_t kToolListTtlMs = 0;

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

Json serverInfo() {
    return Json{{"name", "olvex-apple"}, {"version", VERSION}};
}

// What the current revision asks of every result: its kind and the server's identity.
Json currentRevisionResult(Json result) {
    result["resultType"] = "complete";
    result["_meta"] = {{kServerInfoKey, serverInfo()}};
    return result;
}

Json supportedVersionList() {
    Json versions = Json::array();
    for (const std::string& version : mcpSupportedVersions()) versions.push_back(version);
    return versions;
}

}  // namespace

const std::vector<std::string>& mcpSupportedVersions() {
    static const std::vector<std::string> versions = {MCP_CURRENT_REVISION, "2025-11-25",
                                                      "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}

McpDeclaredRevision mcpDeclaredRevision(const Json& params) {
    auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object()) return {};
    auto version = meta->find(kProtocolVersionKey);
    if (version == meta->end()) return {};
    McpDeclaredRevision declared;
    if (!version->is_string()) {
        declared.kind = McpDeclaredRevision::malformed;
        declared.problem =
            std::string("Invalid _meta: ") + kProtocolVersionKey + " must be a string.";
        return declared;
    }
    const std::string& text = version->get_ref<const std::string&>();
    const auto& supported = mcpSupportedVersions();
    if (std::find(supported.begin(), supported.end(), text) == supported.end()) {
        declared.kind = McpDeclaredRevision::unsupported;
        declared.requested = text;
        return declared;
    }
    // A handshake-era version, even when named this way, is served as that era serves it.
    if (text != MCP_CURRENT_REVISION) return {};
    auto capabilities = meta->find(kClientCapabilitiesKey);
    if (capabilities == meta->end() || !capabilities->is_object()) {
        declared.kind = McpDeclaredRevision::malformed;
        declared.problem =
            std::string("Invalid _meta: ") + kClientCapabilitiesKey + " must be an object.";
        return declared;
    }
    declared.kind = McpDeclaredRevision::current;
    return declared;
}

Json mcpDiscoverResult() {
    return currentRevisionResult({{"supportedVersions", supportedVersionList()},
                                  {"capabilities", {{"tools", Json::object()}}},
                                  {"ttlMs", kDiscoverTtlMs},
                                  {"cacheScope", "public"}});
}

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

    if (!id) {
        // Notifications, the client's "initialized" among them, are not answered; the host's
        // mode update still takes effect.
        if (method == "olvex/setAppModes") {
            bool current = mcpDeclaredRevision(params).kind == McpDeclaredRevision::current;
            setAppModes(params, nullptr, current, send);
        }
        return;
    }

    const McpDeclaredRevision declared = mcpDeclaredRevision(params);
    switch (declared.kind) {
        case McpDeclaredRevision::handshakeEra:
            answerHandshakeEra(method, params, *id, send);
            return;
        case McpDeclaredRevision::current:
            answerCurrentRevision(method, params, *id, send);
            return;
        case McpDeclaredRevision::unsupported: {
            Json error = errorMessage(*id, kUnsupportedProtocolVersion,
                                      "Unsupported protocol version: " + declared.requested);
            error["error"]["data"] = {{"supported", supportedVersionList()},
                                      {"requested", declared.requested}};
            send(error);
            return;
        }
        case McpDeclaredRevision::malformed:
            send(errorMessage(*id, -32602, declared.problem));
            return;
    }
}

void McpSession::answerHandshakeEra(const std::string& method, const Json& params, const Json& id,
                                    const Send& send) {
    if (method == "olvex/setAppModes") {
        setAppModes(params, &id, false, send);
    } else if (method == "initialize") {
        auto version = params.find("protocolVersion");
        send(resultMessage(id, {{"protocolVersion", version != params.end() && version->is_string()
                                                        ? *version
                                                        : Json(kDefaultProtocolVersion)},
                                {"capabilities", {{"tools", {{"listChanged", true}}}}},
                                {"serverInfo", serverInfo()}}));
    } else if (method == "ping") {
        send(resultMessage(id, Json::object()));
    } else if (method == "tools/list") {
        sendToolList(resultMessage(id, Json::object()), McpToolListing::withoutOutputSchemas, send);
    } else if (method == "tools/call") {
        callTool(params, id, false, send);
    } else if (method == "server/discover") {
        // Asked before any handshake, by a client that speaks both eras.
        send(resultMessage(id, mcpDiscoverResult()));
    } else {
        send(errorMessage(id, -32601, "Method not found: " + method));
    }
}

void McpSession::answerCurrentRevision(const std::string& method, const Json& params,
                                       const Json& id, const Send& send) {
    if (method == "olvex/setAppModes") {
        setAppModes(params, &id, true, send);
    } else if (method == "server/discover") {
        send(resultMessage(id, mcpDiscoverResult()));
    } else if (method == "tools/list") {
        Json cacheHints = {{"ttlMs", kToolListTtlMs}, {"cacheScope", "private"}};
        sendToolList(resultMessage(id, currentRevisionResult(std::move(cacheHints))),
                     McpToolListing::withOutputSchemas, send);
    } else if (method == "tools/call") {
        callTool(params, id, true, send);
    } else {
        // The revision has no handshake and no ping: those stay the handshake era's.
        send(errorMessage(id, -32601, "Method not found: " + method));
    }
}

void McpSession::setAppModes(const Json& params, const Json* id, bool currentRevision,
                             const Send& send) {
    auto modesMember = params.find("modes");
    const Json& update =
        modesMember != params.end() && modesMember->is_object() ? *modesMember : params;
    try {
        modes_ = applyModesUpdate(update, modes_);
        toolLists_ = {};
    } catch (const Failure& failure) {
        if (id) send(errorMessage(*id, -32602, failure.message));
        return;
    } catch (const std::exception& error) {
        if (id) send(errorMessage(*id, -32602, error.what()));
        return;
    }
    // The handshake era is told that its list changed; the current revision has no channel for
    // unasked notifications (no subscriptions/listen) and reads the list again, as its ttlMs of
    // 0 says.
    if (!currentRevision) {
        send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}});
    }
    if (!id) return;
    Json result = {{"modes", modesDictionary(modes_)}};
    send(resultMessage(*id, currentRevision ? currentRevisionResult(std::move(result)) : result));
}

void McpSession::sendToolList(Json message, McpToolListing listing, const Send& send) {
    // The list changes only with the modes, so it is serialised once for them.
    Json& tools = toolLists_[static_cast<size_t>(listing)];
    if (tools.is_null()) tools = serialisedJson(toJsonText(mcpToolsList(modes_, listing)));
    message["result"]["tools"] = tools;
    send(message);
}

void McpSession::callTool(const Json& params, const Json& id, bool currentRevision,
                          const Send& send) {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        send(errorMessage(id, -32602, "Missing tool name"));
        return;
    }
    Json result = toolResult(name->get<std::string>(), params);
    send(resultMessage(id, currentRevision ? currentRevisionResult(std::move(result)) : result));
}

Json McpSession::toolResult(const std::string& name, const Json& params) {
    static const Json noArguments = Json::object();
    auto argumentsMember = params.find("arguments");
    const Json& arguments = argumentsMember != params.end() && argumentsMember->is_object()
                                ? *argumentsMember
                                : noArguments;
    McpToolOutcome outcome;
    try {
        outcome = runMcpToolCall(context_, name, arguments, modes_);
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
