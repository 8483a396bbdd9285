#pragma once

#include <string>

namespace olvex::notes {

// The five HTML-special characters as entities, the ampersand first.
std::string escapeHtml(const std::string& text);
// Plain text as the Notes app's line elements: one div per line, an empty line as a break.
std::string plainTextToHtml(const std::string& text);
// Notes HTML as plain text: line-ending tags become line breaks, other tags go, a few entities
// are decoded, at most one empty line between paragraphs, no surrounding white space.
std::string stripHtmlToPlainText(const std::string& html);

}  // namespace olvex::notes
