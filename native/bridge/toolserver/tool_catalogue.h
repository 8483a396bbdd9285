#pragma once

#include <string>
#include <utility>
#include <vector>

#include "access/modes.h"
#include "frame/json.h"

namespace olvex {

// How tool descriptions name a time: the three forms parseMoment accepts.
inline constexpr const char* MCP_WHEN =
    "a day (2026-11-18), a time in this Mac's time zone (2026-11-18T09:30) or a time with an "
    "offset (2026-11-18T09:30:00+01:00)";

// One tool of the server: the command it stands for, whether that only reads (as the command
// table says), and the definition the tool list sends.
struct McpToolEntry {
    std::string name;
    std::string app;
    std::string verb;
    bool readOnly = false;
    Json definition;
};

// One argument of a tool: its name and its JSON Schema.
using McpProperty = std::pair<std::string, Json>;

// The parts a tool entry is made from; the defaults are those of most tools.
struct McpToolParts {
    std::string name;
    std::string app;
    std::string verb;
    std::string title;
    std::string description;
    std::vector<McpProperty> properties{};
    std::vector<std::string> required{};
    bool destructive = false;
    bool idempotent = true;
    bool openWorld = false;
};

McpToolEntry mcpToolEntry(const McpToolParts& parts);

// The five common argument shapes.
Json mcpTextSchema(const std::string& description);
Json mcpIntegerSchema(int64_t minimum, int64_t maximum, const std::string& description);
Json mcpSwitchSchema(const std::string& description);
Json mcpTextListSchema(const std::string& description);
// A repeat rule; the description reads "Makes the <subject> repeat: ...".
Json mcpRepeatSchema(const std::string& subject);

// Every tool, in the order the tool list shows them; built anew on each call.
std::vector<McpToolEntry> allMcpTools();

// The same catalogue, built once for the life of the process.
const std::vector<McpToolEntry>& mcpCatalogue();

// The definitions of the tools the modes allow, in catalogue order.
std::vector<Json> mcpToolsList(const AppModes& modes);

}  // namespace olvex
