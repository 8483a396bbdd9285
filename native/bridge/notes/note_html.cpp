/*
 * Converts between plain text and note HTML with literal replacements and regular expressions, not
 * a parser. Towards HTML, line ends are first unified to LF, then each line is escaped and wrapped
 * separately. The way back depends on its order: line-ending tags become newlines before the
 * remaining tags are dropped, entities are decoded after that so a decoded "<" is not taken for a
 * tag, and surplus newlines go before the ends are trimmed.
 */
#include "notes/note_html.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace olvex::notes {
namespace {

// Replaces in a single pass and does not search inserted text again: five newlines with
// three-to-two replacement become four, which is why stripHtmlToPlainText repeats that call.
// `find` must not be empty, or the search would never advance.
void replaceAll(std::string& text, std::string_view find, std::string_view with) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + find.size();
    }
    // A match moves `from` past it, so zero means there was none and `text` stays as it is.
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// Compiled once; the patterns are fixed, so a compile failure is a programming error and
// leaves the text untouched rather than failing a read.
const icu::RegexPattern* pattern(const char16_t* source) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* compiled = icu::RegexPattern::compile(icu::UnicodeString(source), 0, status);
    if (U_FAILURE(status)) {
        delete compiled;
        return nullptr;
    }
    return compiled;
}

void replaceMatches(icu::UnicodeString& text, const icu::RegexPattern* compiled,
                    const icu::UnicodeString& replacement) {
    if (!compiled) return;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `text` instead of copying it, so the result is built separately and
    // assigned after matching is done.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status)) return;
    icu::UnicodeString replaced = matcher->replaceAll(replacement, status);
    if (U_SUCCESS(status)) text = replaced;
}

// The platform's white-space-and-newline set: Unicode space separators, line and paragraph
// separators, tab through carriage return, and NEL.
bool isWhiteSpaceOrNewline(UChar32 c) {
    // These are control characters, which the separator categories below do not include.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is sound in UTF-8, as bytes of multi-byte characters are never ASCII. One
    // pass also means that the ampersands it adds are not escaped again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string plainTextToHtml(const std::string& text) {
    std::string normalized = text;
    // Pairs go first; otherwise "a\r\nb" would become two line ends and gain an empty line.
    replaceAll(normalized, "\r\n", "\n");
    replaceAll(normalized, "\r", "\n");
    std::string html;
    size_t start = 0;
    for (;;) {
        const size_t lf = normalized.find('\n', start);
        const std::string line =
            normalized.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        html += line.empty() ? "<div><br></div>" : "<div>" + escapeHtml(line) + "</div>";
        // Tested after the append, so the piece behind the last LF counts as a line: "end\n" gives
        // two elements and empty text gives one.
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return html;
}

std::string stripHtmlToPlainText(const std::string& html) {
    static const icu::RegexPattern* const lineBreak = pattern(u"(?i)<br\\s*/?>");
    static const icu::RegexPattern* const blockEnd = pattern(u"(?i)</(div|p|h[1-6]|li|tr)>");
    // Needs at least one character between the brackets, so "<>" stays, while "a < b > c" loses
    // its middle.
    static const icu::RegexPattern* const anyTag = pattern(u"<[^>]+>");

    icu::UnicodeString text = icu::UnicodeString::fromUTF8(html);
    replaceMatches(text, lineBreak, icu::UnicodeString(u"\n"));
    replaceMatches(text, blockEnd, icu::UnicodeString(u"\n"));
    replaceMatches(text, anyTag, icu::UnicodeString());

    std::string plain;
    text.toUTF8String(plain);
    replaceAll(plain, "&nbsp;", " ");
    // Decoded before the entities below, so "&amp;lt;" becomes "&lt;" and then "<".
    replaceAll(plain, "&amp;", "&");
    replaceAll(plain, "&lt;", "<");
    replaceAll(plain, "&gt;", ">");
    replaceAll(plain, "&quot;", "\"");
    replaceAll(plain, "&#39;", "'");
    replaceAll(plain, "&apos;", "'");
    while (plain.find("\n\n\n") != std::string::npos) replaceAll(plain, "\n\n\n", "\n\n");

    icu::UnicodeString result = icu::UnicodeString::fromUTF8(plain);
    int32_t begin = 0;
    int32_t end = result.length();
    while (begin < end && isWhiteSpaceOrNewline(result.char32At(begin))) {
        // Positions count UTF-16 units, so a character outside the basic plane moves them by two.
        begin += U16_LENGTH(result.char32At(begin));
    }
    while (end > begin && isWhiteSpaceOrNewline(result.char32At(end - 1))) {
        end -= U16_LENGTH(result.char32At(end - 1));
    }
    std::string trimmed;
    result.tempSubStringBetween(begin, end).toUTF8String(trimmed);
    return trimmed;
}

}  // namespace olvex::notes
