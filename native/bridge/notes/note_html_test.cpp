/*
 * Fixes the exact output of the three HTML conversions with tables of input and expected text.
 * Each direction is tested by itself, with the input printed when a row fails.
 */
#include "notes/note_html.h"

#include <gtest/gtest.h>

namespace olvex::notes {
namespace {

TEST(EscapeHtml, EscapesTheFiveSpecialCharactersAmpersandFirst) {
    EXPECT_EQ(escapeHtml("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
    // Escaping is not idempotent: text that already looks like an entity is escaped once more, so
    // it shows as typed.
    EXPECT_EQ(escapeHtml("&amp;"), "&amp;amp;");
    EXPECT_EQ(escapeHtml("Café"), "Café");
}

TEST(PlainTextToHtml, OneElementPerLine) {
    // The first three rows hold the same lines with LF, CRLF and CR and must give the same markup.
    // A line of spaces is not empty, so it keeps its text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\n\nb", "<div>a</div><div><br></div><div>b</div>"},
        {"a\r\n\r\nb", "<div>a</div><div><br></div><div>b</div>"},
        {"a\r\rb", "<div>a</div><div><br></div><div>b</div>"},
        {"", "<div><br></div>"},
        {"end\n", "<div>end</div><div><br></div>"},
        {"  ", "<div>  </div>"},
        {"Tom & <Jerry>", "<div>Tom &amp; &lt;Jerry&gt;</div>"},
    };
    for (const auto& [text, html] : cases) EXPECT_EQ(plainTextToHtml(text), html) << text;
}

TEST(StripHtmlToPlainText, TurnsNotesMarkupBackIntoText) {
    // An empty div yields two newlines, one from the break and one from the closing tag, so three
    // of them make six, cut to two. Unknown entities and a "<" that is never closed stay as
    // written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<div>a</div><div><br></div><div>b</div>", "a\n\nb"},
        {"<P>one</P><DIV>two</DIV>three<BR>four", "one\ntwo\nthree\nfour"},
        {"<span>run</span><span>on</span>", "runon"},
        {"a<br>b<br/>c<br />d", "a\nb\nc\nd"},
        {"<h1>Title</h1><ul><li>x</li><li>y</li></ul>", "Title\nx\ny"},
        {"<table><tr><td>1</td></tr><tr><td>2</td></tr></table>", "1\n2"},
        {"a<div><br></div><div><br></div><div><br></div>b", "a\n\nb"},
        {"&amp;lt;", "<"},
        {"&nbsp;&quot;q&quot; &#39;s&apos;", "\"q\" 's'"},
        {"&AMP; &#160; &eacute;", "&AMP; &#160; &eacute;"},
        {"  \t<div>\xC2\xA0 padded \xE2\x80\x83</div>\n", "padded"},
        {"a < b", "a < b"},
        {"a < b > c", "a  c"},
        {"", ""},
    };
    for (const auto& [html, text] : cases) EXPECT_EQ(stripHtmlToPlainText(html), text) << html;
}

}  // namespace
}  // namespace olvex::notes
