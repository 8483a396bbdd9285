#include "frame/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/write_all.h"

namespace olvex {
namespace {

// The binary subtype that marks a number kept as its text; JSON text never holds binary values.
constexpr std::uint64_t kNumberTextSubtype = 0x4E54;  // "NT"

// The UTF-8 sequence at `i`: its length and whether it is well-formed. An ill-formed one has
// the length of its maximal subpart (the longest prefix of some valid sequence, at least one
// byte), so each becomes exactly one U+FFFD.
struct Utf8Step {
    size_t length;
    bool valid;
};

Utf8Step utf8Step(const std::string& s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) return {1, true};
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {1, false};
    }
    size_t k = 1;
    while (k < len && i + k < s.size()) {
        unsigned char b = byte(i + k);
        bool ok = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
        if (!ok) break;
        ++k;
    }
    return {k, k == len};
}

void writeString(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        Utf8Step step = utf8Step(s, i);
        if (!step.valid) {
            out += "\xEF\xBF\xBD";
            i += step.length;
            continue;
        }
        if (step.length > 1) {
            out.append(s, i, step.length);
            i += step.length;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

void writeDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";  // not produced by any record; keeps the document valid
        return;
    }
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        out += std::to_string(static_cast<int64_t>(d));
        return;
    }
    char buf[32];
    auto result = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, result.ptr);
}

void writeValue(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
        case Json::value_t::number_float: writeDouble(out, v.get<double>()); break;
        case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : v) {
                if (!first) out += ',';
                first = false;
                writeValue(out, item);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            // The object map is ordered by key bytes, which is the ascending order we print.
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ',';
                first = false;
                writeString(out, key);
                out += ':';
                writeValue(out, item);
            }
            out += '}';
            break;
        }
        case Json::value_t::binary: {
            const Json::binary_t& bytes = v.get_binary();
            if (bytes.has_subtype() && bytes.subtype() == kNumberTextSubtype) {
                out.append(bytes.begin(), bytes.end());
            } else {
                out += "null";
            }
            break;
        }
        case Json::value_t::discarded: out += "null"; break;
    }
}

}  // namespace

std::string toJsonText(const Json& value) {
    std::string out;
    writeValue(out, value);
    return out;
}

std::optional<Json> parseJson(std::string_view text) {
    // The parser takes a NUL byte for the end of its input and would ignore what follows.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

Json numberText(std::string_view text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()),
                        kNumberTextSubtype);
}

bool writeJsonLine(int fd, const Json& value) {
    return support::writeAll(fd, toJsonText(value)) && support::writeAll(fd, "\n");
}

}  // namespace olvex
