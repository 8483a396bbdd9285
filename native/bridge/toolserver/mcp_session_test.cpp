#include "toolserver/mcp_session.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace olvex {
namespace {

using Lines = std::vector<std::string>;

const std::string kParseError =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

class Session : public ::testing::Test {
  protected:
    fake::FakePlatform platform;
    PlatformContext context = platform.context();
    McpSession session{context, DEFAULT_APP_MODES};

    // Every line written in answer to the input lines, in order.
    Lines answer(const Lines& input) {
        Lines out;
        for (const auto& line : input) {
            session.handleLine(line,
                               [&](const Json& message) { out.push_back(toJsonText(message)); });
        }
        return out;
    }
    Lines answer(const std::string& line) { return answer(Lines{line}); }

    std::vector<std::string> listedTools() {
        Lines out = answer(R"({"id":0,"method":"tools/list"})");
        std::vector<std::string> names;
        if (out.size() != 1) return names;
        Json result = Json::parse(out[0]).at("result");
        for (const auto& tool : result.at("tools")) names.push_back(tool.at("name"));
        return names;
    }
};

TEST_F(Session, EchoesANumericIdAsItsClientWroteIt) {
    for (const std::string id :
         {"18446744073709551617", "12345678901234567890123", "-9223372036854775809",
          "18446744073709551615", "-9223372036854775808", "1.0", "2.50", "1e2", "1E-7", "0.1"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(answer(R"({"id":)" + id + R"(,"method":"ping"})"),
                  Lines{R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"});
    }
    // Only the message's own id is kept as text; numbers elsewhere are values.
    EXPECT_EQ(answer(R"({"id":[1.50],"method":"ping"})"),
              Lines{R"({"id":[1.5],"jsonrpc":"2.0","result":{}})"});
}

TEST_F(Session, ALineTooLongToReadIsAParseError) {
    Lines out;
    session.handleUnreadableLine([&](const Json& message) { out.push_back(toJsonText(message)); });
    EXPECT_EQ(out, Lines{kParseError});
}

TEST_F(Session, AnswersEachLineAsTheProtocolSays) {
    struct Case {
        std::string line;
        Lines out;
    } cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80", {}},
        {"[1]", {kParseError}},
        {"[]", {kParseError}},
        {"nope", {kParseError}},
        {R"("text")", {kParseError}},
        {R"({"id":1,"method":"ping")", {kParseError}},
        {R"({"id":1,"method":"ping"} {})", {kParseError}},
        {std::string("{\"id\":1,\"method\":\"ping\"}\0garbage", 32), {kParseError}},
        {std::string("{\"id\":1,\"method\":\"ping\"}\0", 25), {kParseError}},
        {"{\"id\":1,\"method\":\"p\xFFing\"}", {kParseError}},
        {"  {\"id\":1,\"method\":\"ping\"}\r", {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
        {"\xC2\xA0{\"id\":1,\"method\":\"ping\"}\xE2\x80\x83",
         {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}},
        {R"({"method":"ping"})", {}},
        {R"({"method":"tools/call","params":{"name":"mac_notes_create"}})", {}},
        {R"({"id":"a","method":"resources/list"})",
         {R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":"a","jsonrpc":"2.0"})"}},
        {R"({"id":1})",
         {R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"}},
        {R"({"id":1,"method":7})",
         {R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"}},
        {R"({})", {}},
        {R"({"method":null})", {}},
        {R"({"id":null,"method":"ping"})", {R"({"id":null,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":-7,"method":"ping","params":[1]})", {R"({"id":-7,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":2.5,"method":"ping"})", {R"({"id":2.5,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":true,"method":"ping"})", {R"({"id":true,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":[1,{"b":2,"a":"x/y"}],"method":"ping"})",
         {R"({"id":[1,{"a":"x/y","b":2}],"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":{"k":"ü"},"method":"ping"})",
         {R"({"id":{"k":"ü"},"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         {R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":true}},"protocolVersion":"2024-11-05","serverInfo":{"name":"olvex-apple","version":"1"}}})"}},
        {R"({"id":1,"method":"initialize"})",
         {R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":true}},"protocolVersion":"2025-03-26","serverInfo":{"name":"olvex-apple","version":"1"}}})"}},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":20250326}})",
         {R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":true}},"protocolVersion":"2025-03-26","serverInfo":{"name":"olvex-apple","version":"1"}}})"}},
        {R"({"id":3,"method":"tools/call"})",
         {R"({"error":{"code":-32602,"message":"Missing tool name"},"id":3,"jsonrpc":"2.0"})"}},
        {R"({"id":3,"method":"tools/call","params":{"name":["mac_calendar_list_calendars"]}})",
         {R"({"error":{"code":-32602,"message":"Missing tool name"},"id":3,"jsonrpc":"2.0"})"}},
        {R"({"id":4,"method":"tools/call","params":{"name":"mac_notes_search","arguments":{"query":"x"}}})",
         {R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Apple Notes is set to off in Settings > Connections.","type":"text"}],"isError":true}})"}},
        {R"({"id":5,"method":"tools/call","params":{"name":"mac_calendar_search","arguments":{"limit":0}}})",
         {R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"limit is a whole number from 1 to 500.","type":"text"}],"isError":true}})"}},
        {R"({"id":6,"method":"tools/call","params":{"name":"mac_calendar_create_event","arguments":["title"]}})",
         {R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"title is required.","type":"text"}],"isError":true}})"}},
        {R"({"id":7,"method":"tools/call","params":{"name":"nope"}})",
         {R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: nope","type":"text"}],"isError":true}})"}},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.line), c.out) << c.line;
}

TEST_F(Session, RefusesNestingTooDeepToEchoButEchoesReasonableIds) {
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(answer(R"({"id":)" + nested(100000) + R"(,"method":"ping"})"), Lines{kParseError});
    EXPECT_EQ(answer(nested(kMaxJsonNesting + 1)), Lines{kParseError});
    std::string id = nested(kMaxJsonNesting - 1);
    EXPECT_EQ(answer(R"({"id":)" + id + R"(,"method":"ping"})"),
              Lines{R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"});
    // Brackets inside texts are not nesting.
    std::string text = "\"" + std::string(1000, '[') + "\\\"" + "\"";
    EXPECT_EQ(answer(R"({"id":)" + text + R"(,"method":"ping"})").size(), 1u);
    EXPECT_EQ(answer(R"({"id":)" + text + R"(,"method":"ping"})")[0],
              R"({"id":)" + text + R"(,"jsonrpc":"2.0","result":{}})");
}

TEST_F(Session, ModeUpdatesAnnounceTheNewListAndAnswerWithEveryMode) {
    const std::string changed = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";
    EXPECT_EQ(listedTools().size(), 14u);

    EXPECT_EQ(
        answer(R"({"id":2,"method":"olvex/setAppModes","params":{"modes":{"notes":"read"}}})"),
        (Lines{
            changed,
            R"({"id":2,"jsonrpc":"2.0","result":{"modes":{"calendar":"act","contacts":"read","messages":"off","notes":"read","reminders":"act"}}})"}));
    std::vector<std::string> tools = listedTools();
    ASSERT_EQ(tools.size(), 17u);
    EXPECT_EQ(
        (std::vector<std::string>(tools.end() - 3, tools.end())),
        (std::vector<std::string>{"mac_notes_list_folders", "mac_notes_search", "mac_notes_read"}));

    // A bad update changes nothing, answers only a request, and never announces a change.
    EXPECT_EQ(
        answer(R"({"id":3,"method":"olvex/setAppModes","params":{"modes":{"notes":"write"}}})"),
        Lines{
            R"({"error":{"code":-32602,"message":"Mode for notes must be off, read or act."},"id":3,"jsonrpc":"2.0"})"});
    EXPECT_EQ(
        answer(R"({"method":"olvex/setAppModes","params":{"notes":"write","calendar":"off"}})"),
        Lines{});
    EXPECT_EQ(
        answer(R"({"id":4,"method":"olvex/setAppModes","params":{"modes":"x","mail":"act"}})"),
        Lines{
            R"({"error":{"code":-32602,"message":"Unknown app \"mail\" in modes."},"id":4,"jsonrpc":"2.0"})"});
    EXPECT_EQ(session.modes().at("notes"), AppMode::read);
    EXPECT_EQ(session.modes().at("calendar"), AppMode::act);

    // Without an id the update still applies and is still announced; with nothing to change
    // the announcement comes all the same.
    EXPECT_EQ(
        answer(R"({"method":"olvex/setAppModes","params":{" Messages ":"ACT","contacts":"act"}})"),
        Lines{changed});
    EXPECT_EQ(session.modes().at("messages"), AppMode::act);
    EXPECT_EQ(session.modes().at("contacts"), AppMode::read);
    EXPECT_EQ(
        answer(R"({"id":"x","method":"olvex/setAppModes","params":[]})"),
        (Lines{
            changed,
            R"({"id":"x","jsonrpc":"2.0","result":{"modes":{"calendar":"act","contacts":"read","messages":"act","notes":"read","reminders":"act"}}})"}));
    EXPECT_EQ(listedTools().size(), 21u);

    answer(
        R"({"method":"olvex/setAppModes","params":{"modes":{"calendar":"off","reminders":"off","contacts":"off","notes":"off","messages":"off"}}})");
    EXPECT_TRUE(listedTools().empty());
}

// The request's _meta of the current revision, for a method and its other params.
std::string current(int id, const std::string& method, const std::string& params = "",
                    const std::string& version = "2026-07-28") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
           R"(","params":{)" + params + (params.empty() ? "" : ",") +
           R"("_meta":{"io.modelcontextprotocol/protocolVersion":")" + version +
           R"(","io.modelcontextprotocol/clientCapabilities":{}}}})";
}

const std::string kStamp =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"olvex-apple","version":"1"}})";
const std::string kVersions =
    R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])";
const std::string kDiscovered = R"({"id":1,"jsonrpc":"2.0","result":{)" + kStamp +
                                R"(,"cacheScope":"public","capabilities":{"tools":{}},)" +
                                R"("resultType":"complete","supportedVersions":)" + kVersions +
                                R"(,"ttlMs":3600000}})";

TEST_F(Session, DiscoveryNeedsNoHandshake) {
    EXPECT_EQ(answer(current(1, "server/discover")), Lines{kDiscovered});
    // A client probing without _meta learns the same.
    EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})"), Lines{kDiscovered});
}

TEST_F(Session, AVersionItDoesNotSpeakIsRefusedWithTheVersionsItDoes) {
    for (const std::string method : {"tools/list", "tools/call", "server/discover", "nope"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(
            answer(current(7, method, "", "2099-01-01")),
            Lines{
                R"({"error":{"code":-32022,"data":{"requested":"2099-01-01","supported":)" +
                kVersions +
                R"(},"message":"Unsupported protocol version: 2099-01-01"},"id":7,"jsonrpc":"2.0"})"});
    }
    // A notification is never answered, whatever it declares.
    EXPECT_EQ(
        answer(
            R"({"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"1"}}})"),
        Lines{});

    struct Case {
        std::string line;
        std::string message;
    } malformed[] = {
        {R"({"id":2,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":20260728}}})",
         "Invalid _meta: io.modelcontextprotocol/protocolVersion must be a string."},
        {R"({"id":2,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
         "Invalid _meta: io.modelcontextprotocol/clientCapabilities must be an object."},
        {R"({"id":2,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":[]}}})",
         "Invalid _meta: io.modelcontextprotocol/clientCapabilities must be an object."},
    };
    for (const auto& c : malformed) {
        EXPECT_EQ(answer(c.line), Lines{R"({"error":{"code":-32602,"message":")" + c.message +
                                        R"("},"id":2,"jsonrpc":"2.0"})"});
    }
}

TEST_F(Session, EachRequestIsAnsweredByTheRevisionItDeclares) {
    const std::string handshake =
        R"({"jsonrpc":"2.0","id":10,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
    const std::string legacyList = R"({"jsonrpc":"2.0","id":11,"method":"tools/list"})";
    const std::string modernList = current(12, "tools/list");
    // The same stream: modern, then a legacy handshake and list, then modern again.
    Lines out = answer({modernList, handshake, R"({"method":"notifications/initialized"})",
                        legacyList, modernList, R"({"id":13,"method":"ping"})"});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], out[3]) << "what came before on the line changes nothing";
    EXPECT_EQ(
        out[1],
        R"({"id":10,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":true}},"protocolVersion":"2025-06-18","serverInfo":{"name":"olvex-apple","version":"1"}}})");
    EXPECT_EQ(out[4], R"({"id":13,"jsonrpc":"2.0","result":{}})");

    Json legacy = Json::parse(out[2]).at("result");
    Json modern = Json::parse(out[0]).at("result");
    EXPECT_EQ(legacy.size(), 1u) << "the handshake era's list is the tools alone";
    EXPECT_EQ(modern.at("resultType"), "complete");
    EXPECT_EQ(modern.at("ttlMs"), 0);
    EXPECT_EQ(modern.at("cacheScope"), "private");
    EXPECT_EQ(modern.at("_meta"), Json::parse("{" + kStamp + "}").at("_meta"));
    ASSERT_EQ(modern.at("tools").size(), legacy.at("tools").size());
    for (size_t i = 0; i < legacy.at("tools").size(); ++i) {
        Json tool = modern.at("tools")[i];
        EXPECT_TRUE(tool.at("outputSchema").is_object());
        tool.erase("outputSchema");
        EXPECT_EQ(tool, legacy.at("tools")[i]);
    }

    // A handshake-era version named in _meta is served as that era serves it.
    EXPECT_EQ(answer(current(11, "tools/list", "", "2025-11-25")), Lines{out[2]});

    // The revision has neither a handshake nor ping.
    EXPECT_EQ(
        answer(current(14, "initialize")),
        Lines{
            R"({"error":{"code":-32601,"message":"Method not found: initialize"},"id":14,"jsonrpc":"2.0"})"});
    EXPECT_EQ(
        answer(current(15, "ping")),
        Lines{
            R"({"error":{"code":-32601,"message":"Method not found: ping"},"id":15,"jsonrpc":"2.0"})"});
}

TEST_F(Session, CurrentRevisionResultsCarryTheirKindAndTheServer) {
    // A tool failure is still a result.
    EXPECT_EQ(
        answer(current(20, "tools/call", R"("name":"mac_calendar_read_event")")),
        Lines{
            R"({"id":20,"jsonrpc":"2.0","result":{)" + kStamp +
            R"(,"content":[{"text":"event_ref is required.","type":"text"}],"isError":true,"resultType":"complete"}})"});
    Lines called = answer(current(21, "tools/call", R"("name":"mac_calendar_list_calendars")"));
    ASSERT_EQ(called.size(), 1u);
    Json result = Json::parse(called[0]).at("result");
    EXPECT_EQ(result.at("resultType"), "complete");
    EXPECT_EQ(result.at("structuredContent"), Json::parse(R"({"calendars":[]})"));
    EXPECT_EQ(
        answer(current(22, "tools/call")),
        Lines{
            R"({"error":{"code":-32602,"message":"Missing tool name"},"id":22,"jsonrpc":"2.0"})"});

    auto currentTools = [&] {
        Lines out = answer(current(24, "tools/list"));
        return out.size() == 1 ? Json::parse(out[0]).at("result").at("tools").size() : 0u;
    };
    EXPECT_EQ(currentTools(), 14u);
    // The current revision is not told of the change (it has no subscription to tell it on): the
    // answer is the result alone, and the list read again follows the modes.
    EXPECT_EQ(
        answer(current(23, "olvex/setAppModes", R"("modes":{"notes":"read"})")),
        Lines{
            R"({"id":23,"jsonrpc":"2.0","result":{)" + kStamp +
            R"(,"modes":{"calendar":"act","contacts":"read","messages":"off","notes":"read","reminders":"act"},"resultType":"complete"}})"});
    EXPECT_EQ(currentTools(), 17u) << "the list follows the modes";
    // Nor when it sends the update as a notification; the modes still change.
    std::string update = current(25, "olvex/setAppModes", R"("modes":{"notes":"off"})");
    update.erase(update.find(R"("id":25,)"), 8);
    EXPECT_EQ(answer(update), Lines{});
    EXPECT_EQ(currentTools(), 14u);
}

TEST(StructuredContent, IsAlwaysAnObject) {
    Json folders = Json::array({{{"id", "F1"}}});
    EXPECT_EQ(mcpStructuredContent({folders, "folders"}), (Json{{"folders", folders}}));
    EXPECT_EQ(mcpStructuredContent({Json{{"lists", 1}}, "lists"}),
              (Json{{"lists", {{"lists", 1}}}}));
    EXPECT_EQ(mcpStructuredContent({Json{{"notes", Json::array()}, {"more", false}}, std::nullopt}),
              (Json{{"notes", Json::array()}, {"more", false}}));
    EXPECT_EQ(mcpStructuredContent({Json::array({1, 2}), std::nullopt}),
              (Json{{"result", {1, 2}}}));
}

}  // namespace
}  // namespace olvex
