#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace olvex {

// Records and documents are nlohmann values; its object map keeps keys sorted.
using Json = nlohmann::json;

// Compact one-line JSON: keys in ascending order at every depth, "/" unescaped, non-ASCII as
// UTF-8. Ill-formed UTF-8 in a text becomes U+FFFD, so serialising never fails.
// Whole-valued doubles are written without a fraction (20.0 as 20), others in their shortest
// round-trip form (7.5), as the platform's writer does.
std::string toJsonText(const Json& value);

// Parses standard JSON; absent when the text is not one JSON value.
std::optional<Json> parseJson(std::string_view text);

// Writes the document to the descriptor followed by a line feed written on its own.
void writeJsonLine(int fd, const Json& value);

}  // namespace olvex
