#include "toolserver/mcp_session.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace olvex {
namespace {

using Lines = std::vector<std::string>;

const std::string kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

class Session : public ::testing::Test {
protected:
    fake::FakePlatform platform;
    PlatformContext context = platform.context();
    McpSession session{context, DEFAULT_APP_MODES};

    // Every line written in answer to the input lines, in order.
    Lines answer(const Lines& input) {
        Lines out;
        for (const auto& line : input) {
            session.handleLine(line, [&](const Json& message) { out.push_back(toJsonText(message)); });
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
        {"\xC2\xA0{\"id\":1,\"method\":\"ping\"}\xE2\x80\x83", {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {}},
        {R"({"method":"ping"})", {}},
        {R"({"method":"tools/call","params":{"name":"mac_notes_create"}})", {}},
        {R"({"id":"a","method":"resources/list"})",
         {R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":"a","jsonrpc":"2.0"})"}},
        {R"({"id":1})", {R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"}},
        {R"({"id":1,"method":7})", {R"({"error":{"code":-32600,"message":"Invalid Request"},"id":1,"jsonrpc":"2.0"})"}},
        {R"({})", {}},
        {R"({"method":null})", {}},
        {R"({"id":null,"method":"ping"})", {R"({"id":null,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":-7,"method":"ping","params":[1]})", {R"({"id":-7,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":2.5,"method":"ping"})", {R"({"id":2.5,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":true,"method":"ping"})", {R"({"id":true,"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":[1,{"b":2,"a":"x/y"}],"method":"ping"})",
         {R"({"id":[1,{"a":"x/y","b":2}],"jsonrpc":"2.0","result":{}})"}},
        {R"({"id":{"k":"ü"},"method":"ping"})", {R"({"id":{"k":"ü"},"jsonrpc":"2.0","result":{}})"}},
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

    EXPECT_EQ(answer(R"({"id":2,"method":"olvex/setAppModes","params":{"modes":{"notes":"read"}}})"),
              (Lines{changed, R"({"id":2,"jsonrpc":"2.0","result":{"modes":{"calendar":"act","contacts":"read","messages":"off","notes":"read","reminders":"act"}}})"}));
    std::vector<std::string> tools = listedTools();
    ASSERT_EQ(tools.size(), 17u);
    EXPECT_EQ((std::vector<std::string>(tools.end() - 3, tools.end())),
              (std::vector<std::string>{"mac_notes_list_folders", "mac_notes_search", "mac_notes_read"}));

    // A bad update changes nothing, answers only a request, and never announces a change.
    EXPECT_EQ(answer(R"({"id":3,"method":"olvex/setAppModes","params":{"modes":{"notes":"write"}}})"),
              Lines{R"({"error":{"code":-32602,"message":"Mode for notes must be off, read or act."},"id":3,"jsonrpc":"2.0"})"});
    EXPECT_EQ(answer(R"({"method":"olvex/setAppModes","params":{"notes":"write","calendar":"off"}})"), Lines{});
    EXPECT_EQ(answer(R"({"id":4,"method":"olvex/setAppModes","params":{"modes":"x","mail":"act"}})"),
              Lines{R"({"error":{"code":-32602,"message":"Unknown app \"mail\" in modes."},"id":4,"jsonrpc":"2.0"})"});
    EXPECT_EQ(session.modes().at("notes"), AppMode::read);
    EXPECT_EQ(session.modes().at("calendar"), AppMode::act);

    // Without an id the update still applies and is still announced; with nothing to change
    // the announcement comes all the same.
    EXPECT_EQ(answer(R"({"method":"olvex/setAppModes","params":{" Messages ":"ACT","contacts":"act"}})"),
              Lines{changed});
    EXPECT_EQ(session.modes().at("messages"), AppMode::act);
    EXPECT_EQ(session.modes().at("contacts"), AppMode::read);
    EXPECT_EQ(answer(R"({"id":"x","method":"olvex/setAppModes","params":[]})"),
              (Lines{changed, R"({"id":"x","jsonrpc":"2.0","result":{"modes":{"calendar":"act","contacts":"read","messages":"act","notes":"read","reminders":"act"}}})"}));
    EXPECT_EQ(listedTools().size(), 21u);

    answer(R"({"method":"olvex/setAppModes","params":{"modes":{"calendar":"off","reminders":"off","contacts":"off","notes":"off","messages":"off"}}})");
    EXPECT_TRUE(listedTools().empty());
}

TEST(StructuredContent, IsAlwaysAnObject) {
    Json folders = Json::array({{{"id", "F1"}}});
    EXPECT_EQ(mcpStructuredContent({folders, "folders"}), (Json{{"folders", folders}}));
    EXPECT_EQ(mcpStructuredContent({Json{{"lists", 1}}, "lists"}), (Json{{"lists", {{"lists", 1}}}}));
    EXPECT_EQ(mcpStructuredContent({Json{{"notes", Json::array()}, {"more", false}}, std::nullopt}),
              (Json{{"notes", Json::array()}, {"more", false}}));
    EXPECT_EQ(mcpStructuredContent({Json::array({1, 2}), std::nullopt}), (Json{{"result", {1, 2}}}));
}

}  // namespace
}  // namespace olvex
