#include "toolserver/message_reader.h"

#include <vector>

namespace olvex {
namespace {

// Builds the document from the parser's events, as its own DOM reader does, except for the
// id: the parser hands over a number's text only for one it reads as a double (a fraction, an
// exponent, or an integer beyond 64 bits), and an id of that kind keeps its text. The integer
// events carry exact values already.
class MessageBuilder final : public nlohmann::json_sax<Json> {
public:
    Json take() { return std::move(root_); }

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        return put(atTopLevelId() ? numberText(text) : Json(value));
    }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t&) override { return false; }  // JSON text has no binary values
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool atTopLevelId() const {
        return open_.size() == 1 && open_.back()->is_object() && key_ == "id";
    }
    // Places a value in the innermost open array or object (or as the document).
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& member = parent[key_];
        member = std::move(value);  // a repeated key keeps its last value, as the DOM reader does
        return &member;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Json*> open_;  // the open arrays and objects, outermost first
    std::string key_;
};

}  // namespace

std::optional<Json> readJsonRpcMessage(std::string_view text) {
    // The parser takes a NUL byte for the end of its input and would ignore what follows.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    MessageBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true)) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace olvex
