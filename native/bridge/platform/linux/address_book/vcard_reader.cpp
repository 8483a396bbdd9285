#include "platform/linux/address_book/vcard_reader.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "frame/text.h"

namespace olvex::platform {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return result;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Bytes in a named character set as UTF-8; an unknown set is read as Windows-1252, which
// every Latin-1 export also is.
std::string toUtf8(std::string_view bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::string result(bytes.size() * 3 + 1, '\0');
    auto convert = [&](const char* from) {
        status = U_ZERO_ERROR;
        const int32_t written =
            ucnv_convert("UTF-8", from, result.data(), static_cast<int32_t>(result.size()),
                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        return U_SUCCESS(status) ? written : -1;
    };
    int32_t written = charset.empty() ? -1 : convert(charset.c_str());
    if (written < 0) written = convert("windows-1252");
    if (written < 0) return std::string(bytes);
    result.resize(static_cast<size_t>(written));
    return result;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string decodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else if (text[i] == '=' && i + 1 == text.size()) {
            // a soft line break left at the very end
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits "name;param;param" (the part before the value) into the property's name and
// parameters. Quoted parameter values may hold ";", ":" and ",". False for a line without a
// name, and for a property `keep` passes over (whose parameters are then not read).
bool parseHead(std::string_view head, VCardProperty& property, const VCardPropertyFilter& keep) {
    size_t at = 0;
    auto nextPiece = [&]() {
        const size_t start = at;
        bool quoted = false;
        while (at < head.size() && (quoted || head[at] != ';')) {
            if (head[at] == '"') quoted = !quoted;
            ++at;
        }
        std::string_view piece = head.substr(start, at - start);
        if (at < head.size()) ++at;  // the ';'
        return piece;
    };
    std::string_view name = trimmed(nextPiece());
    if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
        property.group = std::string(name.substr(0, dot));
        name.remove_prefix(dot + 1);
    }
    if (name.empty()) return false;
    property.name = upper(name);
    if (keep && !keep(property.name, !property.group.empty())) return false;
    while (at < head.size()) {
        std::string_view piece = trimmed(nextPiece());
        if (piece.empty()) continue;
        VCardParameter parameter;
        std::string_view values;
        if (const size_t equals = piece.find('='); equals != std::string_view::npos) {
            parameter.name = upper(trimmed(piece.substr(0, equals)));
            values = piece.substr(equals + 1);
        } else {
            parameter.name = "TYPE";  // vCard 2.1: TEL;CELL;VOICE
            values = piece;
        }
        // Commas separate values also inside quotes: vCard 4.0 writes TYPE="work,voice".
        std::string current;
        for (char c : values) {
            if (c == '"') {
                continue;
            } else if (c == ',') {
                if (!current.empty()) parameter.values.push_back(std::move(current));
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty() || parameter.values.empty())
            parameter.values.push_back(std::move(current));
        property.parameters.push_back(std::move(parameter));
    }
    return true;
}

// The position of the ':' that ends the name and parameters, outside quotes.
size_t headEnd(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

bool headSaysQuotedPrintable(std::string_view line) {
    const size_t end = headEnd(line);
    std::string_view head = line.substr(0, end == std::string_view::npos ? line.size() : end);
    constexpr std::string_view kQp = "QUOTED-PRINTABLE";
    for (size_t i = 0; i + kQp.size() <= head.size(); ++i) {
        if (equalsIgnoringCase(head.substr(i, kQp.size()), kQp)) return true;
    }
    return false;
}

std::optional<VCardProperty> parseLine(std::string_view line, const VCardPropertyFilter& keep) {
    const size_t end = headEnd(line);
    if (end == std::string_view::npos) return std::nullopt;
    VCardProperty property;
    if (!parseHead(line.substr(0, end), property, keep)) return std::nullopt;
    std::string_view raw = line.substr(end + 1);
    const std::string encoding = upper(property.parameter("ENCODING"));
    std::string bytes = encoding == "QUOTED-PRINTABLE" || encoding == "QP"
                            ? decodeQuotedPrintable(raw)
                            : std::string(raw);
    const std::string charset = property.parameter("CHARSET");
    if (!charset.empty() && !equalsIgnoringCase(charset, "UTF-8")) {
        property.value = toUtf8(bytes, charset);
    } else if (isValidUtf8(bytes)) {
        property.value = std::move(bytes);
    } else {
        property.value = toUtf8(bytes, "");  // Latin-1 bytes in a file that says nothing
    }
    return property;
}

// Physical lines, each without its line break (CRLF, LF or a lone CR).
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        if (at_ >= text_.size()) return false;
        size_t end = at_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
        line = text_.substr(at_, end - at_);
        if (end < text_.size() && text_[end] == '\r') ++end;
        if (end < text_.size() && text_[end] == '\n') ++end;
        at_ = end;
        return true;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

bool VCardProperty::hasType(std::string_view type) const {
    for (const auto& parameter : parameters) {
        if (parameter.name != "TYPE") continue;
        for (const auto& value : parameter.values) {
            if (equalsIgnoringCase(trimmed(value), type)) return true;
        }
    }
    return false;
}

std::string VCardProperty::parameter(std::string_view wanted) const {
    for (const auto& parameter : parameters) {
        if (parameter.name == wanted && !parameter.values.empty()) return parameter.values.front();
    }
    return "";
}

bool forEachVCard(std::string_view text, const std::function<bool(VCard&)>& visit,
                  const VCardPropertyFilter& keep) {
    std::optional<VCard> card;  // the one being read
    LineCursor cursor(text);
    std::string logical;
    std::string_view physical;
    int depth = 0;  // 1 inside a card, more inside a card nested in it (2.1 AGENT)
    bool more = cursor.next(physical);
    while (more) {
        logical.assign(physical);
        more = cursor.next(physical);
        std::optional<bool> quotedPrintable;  // worked out once, when a line ends in "="
        auto continuesQuotedPrintable = [&] {
            if (logical.empty() || logical.back() != '=') return false;
            if (!quotedPrintable) quotedPrintable = headSaysQuotedPrintable(logical);
            return *quotedPrintable;
        };
        // Folded lines go on after one space or tab; quoted-printable values after a final "=".
        while (more) {
            if (!physical.empty() && (physical.front() == ' ' || physical.front() == '\t')) {
                logical.append(physical.substr(1));
            } else if (continuesQuotedPrintable()) {
                logical.pop_back();
                logical.append(physical);
            } else {
                break;
            }
            more = cursor.next(physical);
        }
        std::string_view line = trimmed(logical);
        if (line.empty()) continue;
        const size_t colon = headEnd(line);
        if (colon != std::string_view::npos) {
            std::string_view name = trimmed(line.substr(0, colon));
            std::string_view value = trimmed(line.substr(colon + 1));
            if (equalsIgnoringCase(name, "BEGIN") && equalsIgnoringCase(value, "VCARD")) {
                if (depth == 0) card.emplace();
                ++depth;
                continue;
            }
            if (equalsIgnoringCase(name, "END") && equalsIgnoringCase(value, "VCARD")) {
                if (depth > 0 && --depth == 0) {
                    if (!visit(*card)) return false;
                    card.reset();
                }
                continue;
            }
        }
        if (depth != 1) continue;
        if (auto property = parseLine(line, keep)) card->properties.push_back(std::move(*property));
    }
    return !card || visit(*card);
}

std::vector<VCard> readVCards(std::string_view text) {
    std::vector<VCard> cards;
    forEachVCard(text, [&](VCard& card) {
        cards.push_back(std::move(card));
        return true;
    });
    return cards;
}

std::string unescapeVCardText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out += next == 'n' || next == 'N' ? '\n' : next;
        } else if (value[i] == '\r') {
            // a line break decoded from quoted-printable: CRLF or CR alone is one line feed
            if (i + 1 >= value.size() || value[i + 1] != '\n') out += '\n';
        } else {
            out += value[i];
        }
    }
    return out;
}

std::vector<std::string> splitVCardValue(std::string_view value, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] == '\\') {
            i += 2;
        } else if (value[i] == separator) {
            parts.push_back(unescapeVCardText(value.substr(start, i - start)));
            start = ++i;
        } else {
            ++i;
        }
    }
    parts.push_back(unescapeVCardText(value.substr(std::min(start, value.size()))));
    return parts;
}

}  // namespace olvex::platform
